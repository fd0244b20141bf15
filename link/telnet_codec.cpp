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
  return 0;
}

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
    case kPurgeData: return "PURGE-DATA";
    default: return "COM-PORT-OPTION " + std::to_string(command);
  }
}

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
  const std::uint8_t c[1] = {command};
  AppendEscaped(out, c);
  AppendEscaped(out, value);
  out.insert(out.end(), {kIac, kSe});
}

std::vector<std::uint8_t> BaudValue(std::uint32_t baud) {
  return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

void Decoder::Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data, std::vector<Event>& events) {
  const std::size_t start = data.size();
  for (std::uint8_t b : in) {
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          data.push_back(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(b);
          state_ = State::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == kSb) {
          state_ = State::SubOption;
        } else {
          state_ = State::Data;  // NOP, GA and the other one-byte commands carry nothing here
        }
        break;
      case State::Verb: {
        Event e;
        e.kind = Event::Kind::Verb;
        e.verb = verb_;
        e.option = b;
        e.dataBefore = data.size() - start;
        events.push_back(std::move(e));
        state_ = State::Data;
        break;
      }
      case State::SubOption:
        sub_ = Event{};
        sub_.kind = Event::Kind::Sub;
        sub_.verb = kSb;
        sub_.option = b;
        state_ = State::Sub;
        break;
      case State::Sub:
        if (b == kIac)
          state_ = State::SubIac;
        else
          sub_.payload.push_back(b);
        break;
      case State::SubIac:
        if (b == kIac) {
          sub_.payload.push_back(b);
          state_ = State::Sub;
        } else {
          // IAC SE ends it (any other command also ends a malformed one).
          sub_.dataBefore = data.size() - start;
          events.push_back(std::move(sub_));
          sub_ = Event{};
          state_ = State::Data;
        }
        break;
    }
  }
}

}  // namespace namelor::telnet
