/*
 * Builds the byte sequences of Telnet commands and serial-port options, and takes a received
 * stream apart again. The Append functions add to the caller's buffer, and a sub-negotiation's
 * payload goes through AppendEscaped so that a 255 in it cannot read as the start of a command.
 * Decoder::Feed is a state machine that takes one byte per step, except for runs of plain data,
 * and hands the byte after IAC to Command. Its position, pending verb, option and partial payload
 * live in members, so one decoder must see the bytes of a single stream in order.
 */
#include "link/telnet_codec.h"

namespace namelor::telnet {

std::uint8_t ParityCode(Parity parity) {
  switch (parity) {
    case Parity::None: return 1;
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
  }
  // Reached only by a value cast into Parity from outside its enumerators.
  return 0;
}

// Leaves `parity` untouched when the code is unknown, so a caller must look at the result before
// using it.
bool ParityFromCode(std::uint8_t code, Parity& parity) {
  switch (code) {
    case 1: parity = Parity::None; return true;
    case 2: parity = Parity::Odd; return true;
    case 3: parity = Parity::Even; return true;
    case 4: parity = Parity::Mark; return true;
    case 5: parity = Parity::Space; return true;
    default: return false;
  }
}

std::string CommandName(std::uint8_t command) {
  switch (command) {
    case kSetBaudRate: return "SET-BAUDRATE";
    case kSetDataSize: return "SET-DATASIZE";
    case kSetParity: return "SET-PARITY";
    case kSetStopSize: return "SET-STOPSIZE";
    case kSetControl: return "SET-CONTROL";
    case kSetLineStateMask: return "SET-LINESTATE-MASK";
    case kSetModemStateMask: return "SET-MODEMSTATE-MASK";
    case kPurgeData: return "PURGE-DATA";
    default: return "COM-PORT-OPTION " + std::to_string(command);
  }
}

// The bytes 01 FF 02 become 01 FF FF 02; the decoder turns the pair back into one byte.
void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

void AppendVerb(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {kIac, verb, option});
}

void AppendComPort(std::vector<std::uint8_t>& out, std::uint8_t command, std::span<const std::uint8_t> value) {
  out.insert(out.end(), {kIac, kSb, kOptComPort});
  // The command byte is escaped like the value, so even a command of 255 would not end the
  // sub-negotiation early.
  const std::uint8_t c[1] = {command};
  AppendEscaped(out, c);
  AppendEscaped(out, value);
  out.insert(out.end(), {kIac, kSe});
}

// For example, 9600 is 0x2580 and gives 00 00 25 80. The bytes are not escaped here; AppendComPort
// does that.
std::vector<std::uint8_t> BaudValue(std::uint32_t baud) {
  return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

namespace {

// Extends the last event if it is already data, so a doubled IAC in the middle of a run does not
// split it. The last event may come from an earlier Feed if the caller passes the same vector
// again.
void AppendData(std::vector<Event>& events, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (events.empty() || events.back().kind != Event::Kind::Data) events.push_back(Event{});
  auto& run = events.back().bytes;
  run.insert(run.end(), bytes.begin(), bytes.end());
}

bool IsVerb(std::uint8_t b) { return b == kWill || b == kWont || b == kDo || b == kDont; }

}  // namespace

// Counts the loss and empties the buffer but leaves state_ alone: the caller must choose the next
// state.
void Decoder::Drop() {
  sub_.clear();
  sub_.shrink_to_fit();
  ++dropped_;
}

// The byte after IAC, outside a sub-negotiation (or one that ends it).
void Decoder::Command(std::uint8_t b, std::vector<Event>& events) {
  if (b == kIac) {
    const std::uint8_t one[1] = {kIac};
    AppendData(events, one);
    state_ = State::Data;
  } else if (IsVerb(b)) {
    verb_ = b;
    state_ = State::Verb;
  } else if (b == kSb) {
    state_ = State::SubOption;
  } else {
    state_ = State::Data;  // SE, NOP, GA and the other one-byte commands carry nothing here
  }
}

void Decoder::Feed(std::span<const std::uint8_t> in, std::vector<Event>& events) {
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case State::Data: {
        // The run of data up to the next IAC at once.
        std::size_t end = i;
        while (end < in.size() && in[end] != kIac) ++end;
        // The run is empty when the current byte is itself IAC; AppendData then adds no event.
        AppendData(events, in.subspan(i, end - i));
        i = end;
        if (i < in.size()) {
          state_ = State::Iac;
          ++i;
        }
        // i already points past what was consumed, so the increment below the switch must be
        // skipped or a byte would be lost.
        continue;
      }
      case State::Iac:
        Command(b, events);
        break;
      case State::Verb:
        events.push_back(Event{Event::Kind::Verb, verb_, b, {}});
        state_ = State::Data;
        break;
      case State::SubOption:
        if (b == kIac) {
          // IAC SB IAC: no option; the IAC starts the next command.
          ++dropped_;
          state_ = State::Iac;
        } else {
          subOption_ = b;
          sub_.clear();
          state_ = State::Sub;
        }
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() >= kMaxSubnegotiation) {
          // The limit is tested before storing: 64 payload bytes are kept, and the 65th drops them
          // all. Skip then looks for the end of the sub-negotiation without storing anything.
          Drop();
          state_ = State::Skip;
        } else {
          sub_.push_back(b);
        }
        break;
      case State::SubIac:
        if (b == kIac) {
          // A doubled IAC counts as one payload byte, so the limit applies to the undoubled
          // length.
          if (sub_.size() >= kMaxSubnegotiation) {
            Drop();
            state_ = State::Skip;
          } else {
            sub_.push_back(kIac);
            state_ = State::Sub;
          }
        } else if (b == kSe) {
          events.push_back(Event{Event::Kind::Sub, kSb, subOption_, std::move(sub_)});
          // A moved-from vector has an unspecified content; assigning a fresh one makes Held()
          // report zero.
          sub_ = {};
          state_ = State::Data;
        } else {
          // Another command inside: the sub-negotiation is malformed.
          Drop();
          Command(b, events);
        }
        break;
      case State::Skip:
        // IAC pairs are still followed while skipping, so that IAC IAC SE in the discarded payload
        // is not mistaken for its end.
        if (b == kIac) state_ = State::SkipIac;
        break;
      case State::SkipIac:
        if (b == kIac)
          state_ = State::Skip;
        else if (b == kSe)
          state_ = State::Data;
        else
          Command(b, events);
        break;
    }
    ++i;
  }
}

}  // namespace namelor::telnet
