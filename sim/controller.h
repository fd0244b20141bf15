// A model of the ЛОРИМ controller's serial side: the traditional request
// protocol, FT1.2 frames, the address character, the state bytes, the
// password, stop/restart/release, the reprogramming buffer, block reads of its
// memory and the reprogramming (loader) protocol that writes the names area.
//
// The model runs on no clock of its own: every character comes in with the
// time it arrived, and every answer goes out as a Transmission with the time it
// is due. Timed behaviour (a change of mode, the gap that ends a broken frame)
// is worked out from those times. The in-process line binding (sim_binding.h)
// and the pseudo-terminal server (pty_server.h) both drive this one class.
//
// Answers at a glance:
//   traditional  ENQ 05 -> 04; frame N,cmd..,CS -> 06 [data.. CS] or 15
//   FT1.2        request C=40 -> answer C=00, A=its number, data; 0xA2 for a
//                request without data; 0xE5 for a request it does not serve
//                or refuses; silence for a broken frame or another address
//   address      its address character (ninth bit 1) -> the same byte back
//   loader       K,(256-K) -> 00; data frame -> 00; execution byte 00 or error
//
// Line rules
// - Network number 0: every character is heard. 1..127 under the traditional
//   protocol: only after its address character (ninth bit 1, or even parity
//   with evenOddParity) equal to its number, which it echoes; an address
//   character of another number deselects it, and so does the release
//   request. Data characters (ninth bit 0) reach it only while it is
//   selected. Under FT1.2 the ninth bit is ignored and the frame's address
//   field selects. In the loader every character is heard.
// - A pause longer than frameGap inside a frame (or between 0x04 and the
//   frame) drops what came so far.
// - Answers come replyDelay after the last character of what they answer.
//
// Requests (function, parameters) and what refuses them
//   1 40 1E version (high byte first)  1 41 1E set mark: the version for the
//   model 10 base set, else model number and its complement  1 40 00 state S0
//   (0x80 key missing), S1 (0x00 running, 0x08 stopped, 0x10 restarting)
//   5 40 07 complement of the password  5 40 08 the password: access is
//   granted when the complement came first and both match
//   9 stop: acknowledged always; carried out (stopped after stopDelay) only
//   without a password or with access  8 restart: restarting for
//   restartDelay, then running; ends access and the buffer
//   11 release: deselects; ends access
//   15 22 copy into the buffer  15 00 end of the buffer  15 55 start
//   writing: refused unless 0x22 came (and no 0x00 since) and it is not
//   running; then the loader protocol is spoken
//   2 hi lo 80 (base model only), 3 hi lo x (other models only, x as
//   ReadBlock64LastByte): memory from hi:lo; while a password is set and not
//   given the frame is acknowledged but no data follow (FT1.2: 0xE5)
// A refused or unknown request: NAK (traditional), 0xE5 (FT1.2). A refused
// stop is the exception: acknowledged, the mode stays.
//
// Loader (after 15 55, or from power-up with startInLoader)
//   command frame K,(256-K): not adding up to 0 -> 0xFF; a command the model
//   does not take -> 0xFE; else 0x00. Base model: 44 (execution byte),
//   70 + 68-byte frame (execution byte), 7C (finishes). Other models:
//   70 + 131-byte frame (execution byte), CC (finishes), 00 (model 17 only).
//   Data frame not adding up to 0 -> 0xFF, nothing written.
//   Execution byte: 0x62 without the programming jumper; 0x01 base model data
//   before its 44; 0x04 base frame not starting with 0x44; 0x02 address or
//   page byte outside the names area (or base address not a multiple of 64);
//   else 0x00 and the 64/128 bytes are in memory at once.
//   The finishing command leaves the loader; the controller stays stopped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "settings/link_settings.h"

namespace namelor {

// The controller's operating mode as reported in bits 3-4 of state byte S1.
enum class ControllerRunMode : std::uint8_t { Running = 0, Stopped = 1, Restarting = 2 };

// Where a model keeps its names area and how the host reaches it.
struct NamesAreaLayout {
  std::uint16_t address = 0;       // memory address of the first byte (block reads)
  std::size_t size = 0;            // bytes: 128 per block transferred
  std::uint16_t writeAddress = 0;  // reprogramming address of the first byte
  std::uint8_t readFunction = 3;   // 2: 128-byte reads, 3: 64-byte reads
  std::uint8_t pageLow = 0;        // page byte of a data frame for low address 0x00 (paged models)
  std::uint8_t pageHigh = 0;       // page byte for low address 0x80
  std::size_t dataFrameSize = 0;   // bytes of one reprogramming data frame
  std::uint8_t finishCommand = 0;  // the command that ends a write and leaves the loader
};
NamesAreaLayout NamesAreaFor(DeviceModel model);
// The last byte of a 64-byte read request the model takes (paged models).
std::uint8_t ReadBlock64LastByte(DeviceModel model, ExchangeProtocol protocol);

struct ControllerConfig {
  DeviceModel model = DeviceModel::Model10Extensible;
  std::uint8_t networkNumber = 0;  // 0: no network addressing; 1..127
  int baud = 9600;                 // the one rate it listens and answers at
  ExchangeProtocol protocol = ExchangeProtocol::Traditional;
  CrcMode crc = CrcMode::CrcOff;   // FT1.2 only
  // Address bit carried as parity: even parity = address character, odd =
  // data character (instead of mark = address, space = data).
  bool evenOddParity = false;
  std::uint16_t version = 0x0523;  // sent high byte first
  std::optional<std::uint16_t> password;  // none: stop is never refused for it
  bool keyMissing = false;         // bit 7 of S0
  int keyMissingReads = -1;        // with keyMissing: the key "arrives" after this many status reads; -1 never
  ControllerRunMode initialMode = ControllerRunMode::Running;
  bool startInLoader = false;      // powered up in its loader (the host's loader mode)
  bool jumperInstalled = true;     // programming jumper; without it every execution byte is 0x62
  bool readsNeedPassword = true;   // block reads refused while a password is set and not given
  Nanos replyDelay = std::chrono::milliseconds(3);    // from the last character heard to the answer
  Nanos executeDelay = std::chrono::milliseconds(20); // from an acknowledgement to the execution byte
  Nanos stopDelay = std::chrono::milliseconds(2000);  // running -> stopped after a stop request
  Nanos restartDelay = std::chrono::milliseconds(3000);  // restarting -> running
  Nanos frameGap = std::chrono::milliseconds(500);    // a longer pause inside a frame drops the frame
  std::uint8_t memoryFill = 0xFF;  // memory contents at power-up
};

// A fault of the reprogramming protocol, applied to the next `count`
// reprogramming commands that reach `stage` (and carry byte `command`, when given).
struct ReprogFault {
  enum class Stage : std::uint8_t { CommandAck, DataAck, Execution };
  Stage stage = Stage::Execution;
  std::optional<std::uint8_t> value;  // byte sent instead; nullopt: nothing is sent.
                                      // Any non-zero byte, and silence, mean the command is not carried out;
                                      // 0x00 is the normal answer.
  int count = 1;                      // -1: for good
  std::optional<std::uint8_t> command;
};

// Fault hooks. Counters count down as they are used.
struct ControllerFaults {
  bool silent = false;               // hears nothing, answers nothing
  int silentAfterRequests = -1;      // silent once this many request frames have been received
  int ignoreEnq = 0;                 // the next n ENQs get no 0x04
  std::vector<int> rejectRequests;   // ordinals (from 1) of request frames rejected as if their checksum were wrong
  int rejectNext = 0;                // the next n request frames are rejected so
  int badAnswerChecksum = 0;         // the next n data answers carry a wrong checksum (or CRC)
  int truncateAnswer = 0;            // the next n answers lose their last byte
  Nanos extraDelay{0};               // added to every answer's delay
  bool refuseStop = false;           // stop requests are taken but the mode stays
  std::optional<std::uint8_t> forcedS1;  // S1 reported as this byte
  std::vector<ReprogFault> reprog;
  int keepBlock = 0;                 // 1..: data for this 128-byte block of the names area are
                                     // acknowledged and "carried out", but the memory keeps its bytes
  int loseFinishAck = 0;             // the next n finishing commands are carried out, their
                                     // acknowledgement is not sent
};

struct Transmission {
  Nanos at{0};  // when the first character starts to go out
  std::vector<std::uint8_t> bytes;
};

// What the controller made of the traffic, one entry per handled unit.
enum class Handled : std::uint8_t {
  AddressProbe,          // its address character, echoed
  Enq,                   // ENQ answered with 0x04 (or ignored by a fault)
  ReadVersion,
  ReadModelMark,
  ReadStatus,
  WritePasswordComplement,
  WritePassword,
  Restart,
  Stop,
  Release,
  Buffer,                // arg: the buffer code
  ReadBlock128,          // address: the block address
  ReadBlock64,
  UnknownRequest,        // a sound frame with a request it does not serve
  BadFrame,              // wrong checksum, CRC or shape, or a frame cut short
  ReprogCommand,         // arg: K; answer: the acknowledgement
  ReprogData,            // arg: K; address: memory address written (when known); answer: the acknowledgement
  ReprogExecution,       // arg: K; answer: the execution byte
};

enum class Outcome : std::uint8_t {
  Done,      // carried out and answered
  Refused,   // understood, not carried out (password, mode, sequence, parameters)
  Rejected,  // the frame failed its checksum/CRC/shape, or a fault rejected it
  Faulted,   // a fault hook changed or suppressed the answer
};

struct LogEntry {
  Nanos at{0};
  Handled what = Handled::BadFrame;
  Outcome outcome = Outcome::Done;
  std::uint8_t arg = 0;
  std::uint16_t address = 0;
  std::optional<std::uint8_t> answer;  // the byte sent back (acks, execution), when one was
};
std::string ToString(const LogEntry& entry);

// Raw traffic for a log: bytes heard (grouped by frame) and answers sent.
// Password bytes and the checksum/CRC that would reveal them are marked secret.
struct TrafficRecord {
  Nanos at{0};
  bool fromHost = true;
  std::vector<std::uint8_t> bytes;
  std::vector<bool> secret;
};
// "  12.345678 RX 05 05 40 07 ** ** **" with time from `origin`.
std::string FormatTraffic(const TrafficRecord& record, Nanos origin = Nanos(0));

class Controller {
 public:
  explicit Controller(ControllerConfig config);

  // A character has fully arrived at `at`. `ninth` is its ninth bit as on the
  // wire (parity bit, or the first stop bit when there is none); nullopt on a
  // line that carries none (a pseudo-terminal, a plain 8N1 port). Returns the
  // answers it causes, in order.
  std::vector<Transmission> Receive(std::uint8_t value, std::optional<bool> ninth, Nanos at);

  const ControllerConfig& Config() const { return config_; }
  const NamesAreaLayout& Layout() const { return layout_; }

  // --- state ---
  ControllerRunMode Mode(Nanos at) const;
  void SetMode(ControllerRunMode mode);
  bool Selected() const { return selected_; }
  bool InLoader() const { return loader_; }
  bool AccessGranted() const { return access_; }
  bool BufferCopied() const { return bufferCopied_; }
  void SetKeyMissing(bool missing, int forReads = -1);
  bool KeyMissing() const { return keyMissing_; }
  void SetPassword(std::optional<std::uint16_t> password) { config_.password = password; }
  void SetJumperInstalled(bool installed) { config_.jumperInstalled = installed; }
  // Request frames received (the ordinals the faults count).
  int RequestsReceived() const { return requests_; }

  // --- memory: 64 KiB, flat ---
  std::array<std::uint8_t, 65536>& Memory() { return memory_; }
  const std::array<std::uint8_t, 65536>& Memory() const { return memory_; }
  std::vector<std::uint8_t> ReadMemory(std::uint16_t address, std::size_t count) const;
  void WriteMemory(std::uint16_t address, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> NamesArea() const;
  // Puts an image at the start of the names area (at most the area's size).
  void SetNamesArea(const std::vector<std::uint8_t>& image);

  // --- faults, log, traffic ---
  ControllerFaults& Faults() { return faults_; }
  const std::vector<LogEntry>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  void SetTrafficTap(std::function<void(const TrafficRecord&)> tap) { tap_ = std::move(tap); }

 private:
  enum class TradState : std::uint8_t { Idle, AwaitFrame, InFrame };
  enum class FtState : std::uint8_t { Idle, Header, Body };
  enum class LoaderState : std::uint8_t { Command, Data };
  enum class Reply : std::uint8_t { Data, NoData, Refuse, Withhold };
  struct Response {
    Reply reply = Reply::NoData;
    std::vector<std::uint8_t> data;
  };

  void Settle(Nanos at);
  bool Silent() const;
  bool AtRest() const;
  void ResetParsers();
  bool NextByteSecret() const;
  void Emit(std::vector<Transmission>& out, Nanos at, std::vector<std::uint8_t> bytes);
  void FlushRx();
  void Note(Nanos at, Handled what, Outcome outcome, std::uint8_t arg = 0, std::uint16_t address = 0,
            std::optional<std::uint8_t> answer = std::nullopt);
  bool TakeRejectFault();
  bool TakeCounter(int& counter);

  void TraditionalChar(std::uint8_t value, std::optional<bool> ninth, Nanos at,
                       std::vector<Transmission>& out);
  void TraditionalFrame(Nanos at, std::vector<Transmission>& out);
  void Ft12Char(std::uint8_t value, Nanos at, std::vector<Transmission>& out);
  void Ft12Frame(Nanos at, std::vector<Transmission>& out);
  std::vector<std::uint8_t> Ft12Answer(const std::vector<std::uint8_t>& data);
  Response Handle(const std::vector<std::uint8_t>& command, Nanos at);

  void LoaderChar(std::uint8_t value, Nanos at, std::vector<Transmission>& out);
  void LoaderCommand(Nanos at, std::vector<Transmission>& out);
  void LoaderData(Nanos at, std::vector<Transmission>& out);
  void LoaderExecute(Nanos at, std::vector<Transmission>& out);
  std::uint8_t Execute();
  const ReprogFault* TakeReprogFault(ReprogFault::Stage stage, std::uint8_t command);

  ControllerConfig config_;
  NamesAreaLayout layout_;
  std::array<std::uint8_t, 65536> memory_{};

  // mode, with a change that takes effect at a given time
  ControllerRunMode mode_ = ControllerRunMode::Running;
  std::optional<std::pair<Nanos, ControllerRunMode>> pendingMode_;

  bool keyMissing_ = false;
  int keyMissingReads_ = -1;
  bool selected_ = false;
  bool access_ = false;
  std::optional<std::uint16_t> complementWritten_;
  bool bufferCopied_ = false;
  bool loader_ = false;
  bool prepared_ = false;  // base model: command 0x44 carried out in this loader session
  int requests_ = 0;

  Nanos lastRx_{0};
  bool heardAny_ = false;
  TradState trad_ = TradState::Idle;
  FtState ft_ = FtState::Idle;
  std::size_t ftBodyLength_ = 0;
  LoaderState loaderState_ = LoaderState::Command;
  std::uint8_t command_ = 0;       // loader command awaiting its data frame / execution
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> dataFrame_;  // the data frame being carried out

  ControllerFaults faults_;
  std::vector<LogEntry> log_;
  std::function<void(const TrafficRecord&)> tap_;
  TrafficRecord rxPending_;
};

}  // namespace namelor
