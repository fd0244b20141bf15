// Faults on the in-process line between the host and the controller model:
// an answer of the controller corrupted, cut short by a byte, delayed, lost,
// preceded by stray bytes, or the line cut for good from some answer on; a character of the host
// corrupted or lost on its way. Answers are picked by what they answer (the
// controller's log entry: a status read, the block read at an address, the
// data frame of a reprogramming command...) or by their ordinal; a host
// character by its ordinal. A run without faults records both, so that a
// test can find the ordinals of a phase and replay the same run with a fault,
// which on virtual time goes exactly alike up to the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/sim_line.h"
#include "sim/controller.h"

namespace namelor {

struct AnswerFault {
  enum class Action : std::uint8_t {
    Corrupt,   // the byte at byteIndex XOR mask
    DropByte,  // the byte at byteIndex is lost
    Delay,     // the whole answer comes `delay` later
    Lose,      // the answer is lost
    CutLine,   // this answer and every later one are lost
    Prefix,    // `stray` bytes come on the line right before the answer
  };
  Action action = Action::Lose;
  // Which answers: by ordinal (0 = the controller's first answer), or by
  // what they answer (the fields given must match its log entry). An answer
  // with no log entry of its own (0x04 to ENQ) matches only by ordinal.
  std::optional<std::size_t> ordinal;
  std::optional<Handled> what;
  std::optional<std::uint8_t> arg;
  std::optional<std::uint16_t> address;
  int skip = 0;    // matching answers passed over first
  int count = 1;   // matching answers it then applies to; -1: every one
  int byteIndex = -1;  // Corrupt, DropByte: from the start (0..) or from the end (-1 = last)
  std::uint8_t mask = 0xFF;
  Nanos delay{0};
  std::vector<std::uint8_t> stray = {0x55};
};

struct HostFault {
  std::size_t ordinal = 0;  // the host character (0 = the first the controller could hear)
  bool lose = false;        // lost; else XOR mask
  std::uint8_t mask = 0xFF;
};

// One answer as it was sent (before faults) and what it answered.
struct AnswerRecord {
  std::size_t ordinal = 0;
  std::size_t hostChar = 0;          // ordinal of the host character it answers
  std::optional<LogEntry> entry;     // none: 0x04 to ENQ and other answers without an entry
  std::vector<std::uint8_t> bytes;
  bool faulted = false;
};

// Each log entry of the controller with the host character that caused it.
struct EntryRecord {
  LogEntry entry;
  std::size_t hostChar = 0;
};

class FaultyLink final : public SimPeer {
 public:
  FaultyLink(SimLine& line, ControllerConfig config, bool twoWire = false);
  ~FaultyLink() override;
  FaultyLink(const FaultyLink&) = delete;
  FaultyLink& operator=(const FaultyLink&) = delete;

  Controller& Model() { return model_; }
  void Add(AnswerFault fault) { answerFaults_.push_back(fault); }
  void Add(HostFault fault) { hostFaults_.push_back(fault); }

  const std::vector<AnswerRecord>& Answers() const { return answers_; }
  const std::vector<EntryRecord>& Entries() const { return entries_; }
  std::size_t HostChars() const { return hostChars_; }
  // Bytes that crossed the line either way (after faults), for the wire time.
  std::size_t BytesFromHost() const { return bytesFromHost_; }
  std::size_t BytesToHost() const { return bytesToHost_; }

  void OnChar(SimLine& line, const WireChar& c, Nanos at) override;

 private:
  bool Matches(AnswerFault& f, const AnswerRecord& r);

  SimLine& line_;
  Controller model_;
  std::vector<AnswerFault> answerFaults_;
  std::vector<HostFault> hostFaults_;
  std::vector<AnswerRecord> answers_;
  std::vector<EntryRecord> entries_;
  std::size_t hostChars_ = 0;
  std::size_t bytesFromHost_ = 0, bytesToHost_ = 0;
  bool cut_ = false;
};

}  // namespace namelor
