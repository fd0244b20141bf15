// namelor-cli's read and write commands run in-process on virtual time
// against the controller model behind a faulty line (the number and rate
// given, the password when there is one). Also the longest waits the link
// layer and the transfer procedures allow, from which each fault case's time
// bound is made.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "cli/session.h"
#include "names/list_files.h"
#include "sim/line_faults.h"
#include "tests/cli_process.h"
#include "tests/cli_samples.h"
#include "tests/rig_line.h"
#include "tests/rig_session.h"
#include "transfer/reprog.h"

namespace namelor::faults {

using namespace std::chrono_literals;

// ---- the longest waits, step by step
// A traditional request: the start handshake (2 units, its last read 1 s),
// 2 ms, the acknowledgement (2 units, its last read 1 s), the data (4 s).
constexpr Nanos kTradRequestMax = 2 * kLinkTimeUnit + 1s + 2ms + 2 * kLinkTimeUnit + 1s + 4s;
// An FT1.2 request: the echo (1 unit and a read), the first byte (1 s), the
// header (1 s), the body (2 units, its last read 2 s), the trailer (2 s).
constexpr Nanos kFt12RequestMax = kLinkTimeUnit + 1s + 1s + 1s + 2 * kLinkTimeUnit + 2s + 2s;
constexpr Nanos kRequestMax = std::max(kTradRequestMax, kFt12RequestMax);
// A reprogramming command: five attempts of three reads of 2 s, and between
// them a quiet line (at most 256 bytes at 9600 baud, then the quiet time) and 15 ms.
constexpr Nanos kReprogMax = 5 * 3 * 2s + 4 * (WireTime(256, 9600) + kReprogQuiet + 15ms);
// A wait for a mode: 17 units, its last poll and the 100 ms pause.
constexpr Nanos kModeWaitMax = 17 * kLinkTimeUnit + kRequestMax + 100ms;
// The wire time of the longest frame and its answer at 9600 baud.
constexpr Nanos kFrameWire = (140 + 140) * 11 * 1'000'000'000LL / 9600 * 1ns;

struct LinkConfig {
  DeviceModel model = DeviceModel::Model17;
  ExchangeProtocol protocol = ExchangeProtocol::Traditional;
  CrcMode crc = CrcMode::CrcOff;
  std::uint8_t net = 0;
  bool twoWire = false;
  std::optional<std::uint16_t> password;
  int baudIndex = 5;  // 9600
  LinkType link = LinkType::Rs232;  // the link type stored (a two-wire loop: twoWire)
  bool loader = false;  // a write in loader mode to a controller powered up in its loader
};

std::string Describe(const LinkConfig& c);

// What one run of a command left.
struct RunOutcome {
  int result = 0;
  int exitCode = -1;  // namelor-cli's
  std::uint8_t selected = 255;
  Nanos took{0};
  std::vector<std::string> shown;  // every text shown, in order, "kind: text"
  bool listFileKept = true;        // the write's list file byte for byte
  bool outputWritten = false;      // the read's list file exists
  std::string output;              // its bytes
  std::vector<std::uint8_t> namesArea;  // the controller's names area afterwards
  std::string writeImage;               // the list file's image, built here from the file itself
  std::string controllerList;           // the read's expected list file bytes
  std::vector<AnswerRecord> answers;
  std::vector<EntryRecord> entries;
  std::size_t hostChars = 0;
  bool Shows(const std::string& fragment) const {
    for (const auto& s : shown)
      if (s.find(fragment) != std::string::npos) return true;
    return false;
  }
};

// One run of namelor-cli's read or write (its own session code, as the
// program runs it) on the simulated line with a virtual clock: the list files
// in a temporary folder, the settings of the configuration given, the key
// question answered No, the overwrite question Yes and the restart question
// as the case asks.
class CommandRig final {
 public:
  CommandRig(const LinkConfig& config, bool write, bool restartYes = false);
  ~CommandRig();

  FaultyLink& Link() { return *rig_.faulty; }
  RunOutcome Run();

 private:
  LinkConfig config_;
  bool write_;
  bool restartYes_;
  clitest::TempDir dir_;
  std::string listPath_, outPath_;
  std::string listBytes_;
  testing::RigLine rig_;  // the controller behind the faulty line; the session opens the rig's device
  cli::EffectiveSettings settings_;
  std::string controllerList_;
};

}  // namespace namelor::faults
