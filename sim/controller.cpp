/*
 * Simulates the controller's end of the serial line: Receive takes one character with its time and
 * returns the transmissions it causes, each stamped with when it is due. The character goes to the
 * loader parser while loader_ is set, otherwise to the traditional or FT1.2 parser. Complete
 * requests of both protocols meet in Handle, whose Response each protocol wraps in its own
 * framing. Buffer code 0x55 switches to the loader, and the loader's finish command switches back.
 * Callers have to pass times that do not run backwards, since frame gaps and delayed mode changes
 * are measured with them.
 */
#include "sim/controller.h"

#include <algorithm>
#include <cstdio>

#include "link/crc16.h"

namespace namelor {

namespace {

// The simulator spells the protocol's bytes, codes and times itself, not from link/, on purpose: an independent check of the program.
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kReady = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kFtAck = 0xA2;     // single character: a request without data carried out
constexpr std::uint8_t kFtRefuse = 0xE5;  // single character: a request not served or refused
constexpr std::uint8_t kFtStartFixed = 0x10;
constexpr std::uint8_t kFtStartVariable = 0x68;
constexpr std::uint8_t kFtEnd = 0x16;
constexpr std::uint8_t kFtRequestControl = 0x40;
constexpr std::uint8_t kFtAnswerControl = 0x00;
constexpr std::size_t kMaxRequestBytes = 139;

// Loader answers.
constexpr std::uint8_t kLoaderOk = 0x00;
constexpr std::uint8_t kLoaderBadChecksum = 0xFF;      // acknowledgement of a frame that does not add up to 0
constexpr std::uint8_t kLoaderUnknownCommand = 0xFE;   // acknowledgement of a command it does not take here
constexpr std::uint8_t kExecNoJumper = 0x62;
constexpr std::uint8_t kExecSequence = 0x01;   // data before the base model's preparing command 0x44
constexpr std::uint8_t kExecAddress = 0x02;    // address or page byte outside the names area
constexpr std::uint8_t kExecFrameHeader = 0x04;  // base model: data frame not starting with 0x44

// Request functions and the number of command bytes (function included).
std::optional<std::size_t> RequestLength(std::uint8_t function) {
  // Both protocols compare this length with what arrived before they call Handle. That is why
  // Handle can index c[1] to c[4] without checking bounds; a new function there needs an entry
  // here with its full length.
  switch (function) {
    case 1: return 3;   // read a word: address hi, lo
    case 2: return 4;   // read 128 bytes: hi, lo, 0x80
    case 3: return 4;   // read 64 bytes: hi, lo, x
    case 5: return 5;   // write a word: address hi, lo, data hi, lo
    case 8: return 1;   // restart
    case 9: return 1;   // stop
    case 11: return 1;  // release
    case 15: return 2;  // reprogramming buffer: code
    default: return std::nullopt;
  }
}

// The sum modulo 256. The traditional protocol and the loader append a byte that brings it to 0,
// whereas FT1.2 sends the sum itself, so the callers compare it differently.
std::uint8_t Sum(const std::uint8_t* bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

std::uint8_t ModeBits(ControllerRunMode mode) {
  switch (mode) {
    case ControllerRunMode::Running: return 0x00;
    case ControllerRunMode::Stopped: return 0x08;
    case ControllerRunMode::Restarting: return 0x10;
  }
  return 0x00;
}

const char* HandledName(Handled h) {
  switch (h) {
    case Handled::AddressProbe: return "AddressProbe";
    case Handled::Enq: return "Enq";
    case Handled::ReadVersion: return "ReadVersion";
    case Handled::ReadModelMark: return "ReadModelMark";
    case Handled::ReadStatus: return "ReadStatus";
    case Handled::WritePasswordComplement: return "WritePasswordComplement";
    case Handled::WritePassword: return "WritePassword";
    case Handled::Restart: return "Restart";
    case Handled::Stop: return "Stop";
    case Handled::Release: return "Release";
    case Handled::Buffer: return "Buffer";
    case Handled::ReadBlock128: return "ReadBlock128";
    case Handled::ReadBlock64: return "ReadBlock64";
    case Handled::UnknownRequest: return "UnknownRequest";
    case Handled::BadFrame: return "BadFrame";
    case Handled::ReprogCommand: return "ReprogCommand";
    case Handled::ReprogData: return "ReprogData";
    case Handled::ReprogExecution: return "ReprogExecution";
  }
  return "?";
}

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Rejected: return "rejected";
    case Outcome::Faulted: return "faulted";
  }
  return "?";
}

}  // namespace

NamesAreaLayout NamesAreaFor(DeviceModel model) {
  NamesAreaLayout l;
  const auto counts = ModelLayoutFor(static_cast<std::uint8_t>(model)).value_or(ModelLayout{});
  // The area is counted in 128-byte transfer blocks, the extra ones included: 16 + 4 blocks give
  // 2560 bytes for Model10Minimal, 32 + 4 give 4608 for Model17.
  l.size = static_cast<std::size_t>(counts.TransferBlocks()) * 128;
  switch (model) {
    case DeviceModel::Model10Base:
      l.address = 0xC000;
      // Data frames of this model carry an offset from the start of the area, while reads name the
      // absolute address: offset 0x0040 is memory 0xC040.
      l.writeAddress = 0x0000;
      // One header byte, two offset bytes, 64 data bytes and a checksum. The other models send
      // 131: the high address byte, a page byte, 128 data bytes and a checksum.
      l.readFunction = 2;
      l.dataFrameSize = 68;
      l.finishCommand = 0x7C;
      break;
    case DeviceModel::Model10Minimal:
      l.address = 0x9000;
      l.writeAddress = 0x9000;
      l.readFunction = 3;
      // The page byte picks one half of a 256-byte page: with high address byte 0x90, 0x0F means
      // 0x9000 and 0x1F means 0x9080. Execute refuses any other value.
      l.pageLow = 0x0F;
      l.pageHigh = 0x1F;
      l.dataFrameSize = 131;
      l.finishCommand = 0xCC;
      break;
    case DeviceModel::Model10Extensible:
    case DeviceModel::Model17:
      l.address = 0x8000;
      l.writeAddress = 0x8000;
      l.readFunction = 3;
      l.pageLow = 0x08;
      l.pageHigh = 0x18;
      l.dataFrameSize = 131;
      l.finishCommand = 0xCC;
      break;
  }
  return l;
}

// The fourth command byte of a 64-byte read, which Handle requires to match exactly. It depends on
// the protocol for Model10Minimal alone.
std::uint8_t ReadBlock64LastByte(DeviceModel model, ExchangeProtocol protocol) {
  if (model == DeviceModel::Model10Minimal)
    return protocol == ExchangeProtocol::Traditional ? 0x0F : 0xFF;
  return 0xF8;
}

// Gives one line per entry, with the argument and address added for the kinds where they tell
// something, as in "ReprogData done 70 @C040 -> 00". An entry without an answer byte has no arrow.
std::string ToString(const LogEntry& e) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "%s %s", HandledName(e.what), OutcomeName(e.outcome));
  std::string s(buf, static_cast<std::size_t>(n));
  switch (e.what) {
    case Handled::Buffer:
    case Handled::ReprogCommand:
    case Handled::ReprogExecution:
    case Handled::UnknownRequest:
      std::snprintf(buf, sizeof buf, " %02X", e.arg);
      s += buf;
      break;
    case Handled::ReprogData:
      std::snprintf(buf, sizeof buf, " %02X @%04X", e.arg, e.address);
      s += buf;
      break;
    case Handled::ReadBlock128:
    case Handled::ReadBlock64:
      std::snprintf(buf, sizeof buf, " @%04X", e.address);
      s += buf;
      break;
    default: break;
  }
  if (e.answer) {
    std::snprintf(buf, sizeof buf, " -> %02X", *e.answer);
    s += buf;
  }
  return s;
}

std::string FormatTraffic(const TrafficRecord& r, Nanos origin) {
  char buf[48];
  double secs = static_cast<double>((r.at - origin).count()) / 1e9;
  std::snprintf(buf, sizeof buf, "%12.6f %s", secs, r.fromHost ? "RX" : "TX");
  std::string s = buf;
  for (std::size_t i = 0; i < r.bytes.size(); ++i) {
    // Flagged bytes are masked in the text only; the record still holds their values. Where the
    // flags are fewer than the bytes, the remaining bytes are printed.
    if (i < r.secret.size() && r.secret[i]) {
      s += " **";
    } else {
      std::snprintf(buf, sizeof buf, " %02X", r.bytes[i]);
      s += buf;
    }
  }
  return s;
}

Controller::Controller(ControllerConfig config) : config_(std::move(config)) {
  layout_ = NamesAreaFor(config_.model);
  memory_.fill(config_.memoryFill);
  mode_ = config_.initialMode;
  keyMissing_ = config_.keyMissing;
  keyMissingReads_ = config_.keyMissingReads;
  loader_ = config_.startInLoader;
  // The loader is entered with the controller stopped, so a start in the loader overrides the
  // configured initial mode.
  if (loader_) mode_ = ControllerRunMode::Stopped;
  rxPending_.fromHost = true;
}

// ---------------------------------------------------------------- state

void Controller::Settle(Nanos at) {
  // A restart or stop takes effect after a delay, but no timer runs here. The change is stored
  // with its due time and applied when the next character arrives at or after it.
  if (pendingMode_ && at >= pendingMode_->first) {
    mode_ = pendingMode_->second;
    pendingMode_.reset();
  }
}

ControllerRunMode Controller::Mode(Nanos at) const {
  // Answers for the given moment without applying the change, so a caller can look at the mode
  // between characters and leave the state as it was.
  if (pendingMode_ && at >= pendingMode_->first) return pendingMode_->second;
  return mode_;
}

void Controller::SetMode(ControllerRunMode mode) {
  mode_ = mode;
  pendingMode_.reset();
}

void Controller::SetKeyMissing(bool missing, int forReads) {
  // With forReads above 0 the condition clears itself after that many status reads; with 0 or less
  // it stays until it is set again.
  keyMissing_ = missing;
  keyMissingReads_ = forReads;
}

std::vector<std::uint8_t> Controller::ReadMemory(std::uint16_t address, std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  // Addresses wrap at 64 KB: a read of 64 bytes at 0xFFE0 continues at 0x0000 after 32 bytes.
  for (std::size_t i = 0; i < count; ++i) out[i] = memory_[(address + i) & 0xFFFF];
  return out;
}

void Controller::WriteMemory(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) memory_[(address + i) & 0xFFFF] = bytes[i];
}

std::vector<std::uint8_t> Controller::NamesArea() const {
  return ReadMemory(layout_.address, layout_.size);
}

void Controller::SetNamesArea(const std::vector<std::uint8_t>& image) {
  // An image longer than the area is cut to fit, and a shorter one leaves the tail of the area as
  // it was.
  std::vector<std::uint8_t> part(image.begin(),
                                 image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), layout_.size)));
  WriteMemory(layout_.address, part);
}

// ---------------------------------------------------------------- plumbing

bool Controller::Silent() const {
  // The count is of requests already taken: with 2, the third request goes unanswered, and with 0
  // nothing is answered from the start. A negative value turns this limit off.
  return faults_.silent || (faults_.silentAfterRequests >= 0 && requests_ >= faults_.silentAfterRequests);
}

bool Controller::AtRest() const {
  // An empty frame_ alone does not mean rest. After an answered ENQ, or a loader command that
  // announces data, the parser is still waiting for a frame, and a long pause must end that wait
  // too.
  if (!frame_.empty()) return false;
  if (loader_) return loaderState_ == LoaderState::Command;
  if (config_.protocol == ExchangeProtocol::Traditional) return trad_ == TradState::Idle;
  return ft_ == FtState::Idle;
}

void Controller::ResetParsers() {
  frame_.clear();
  trad_ = TradState::Idle;
  ft_ = FtState::Idle;
  loaderState_ = LoaderState::Command;
}

// Tells whether the byte about to be parsed belongs to a password write, so it has to be asked
// before the parser takes that byte. In the traditional protocol the frame starts 05 05 40 08, and
// everything after those four bytes is flagged, the checksum included because it is computed from
// the password. In FT1.2 the command starts at index 6, behind four header bytes, the control byte
// and the station address.
bool Controller::NextByteSecret() const {
  if (loader_) return false;
  const auto& f = frame_;
  auto pw = [](std::uint8_t fn, std::uint8_t hi, std::uint8_t lo) {
    return fn == 5 && hi == 0x40 && (lo == 0x07 || lo == 0x08);
  };
  if (config_.protocol == ExchangeProtocol::Traditional)
    return trad_ == TradState::InFrame && f.size() >= 4 && pw(f[1], f[2], f[3]);
  return ft_ == FtState::Body && f.size() >= 9 && f[0] == kFtStartVariable && pw(f[6], f[7], f[8]);
}

void Controller::FlushRx() {
  // Received bytes are gathered so that the tap sees a whole frame as one record, stamped with the
  // time of its first byte. The fromHost flag set in the constructor outlives the clearing.
  if (rxPending_.bytes.empty()) return;
  if (tap_) tap_(rxPending_);
  rxPending_.bytes.clear();
  rxPending_.secret.clear();
}

void Controller::Emit(std::vector<Transmission>& out, Nanos at, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // What was received goes to the tap before the answer it caused, which keeps the traffic in
  // order even though the answer carries a later time.
  FlushRx();
  if (tap_) tap_(TrafficRecord{at, false, bytes, std::vector<bool>(bytes.size(), false)});
  out.push_back(Transmission{at, std::move(bytes)});
}

void Controller::Note(Nanos at, Handled what, Outcome outcome, std::uint8_t arg, std::uint16_t address,
                      std::optional<std::uint8_t> answer) {
  log_.push_back(LogEntry{at, what, outcome, arg, address, answer});
}

// Spends one use of a counted fault. A counter at 0 or below is left alone and reports false.
bool Controller::TakeCounter(int& counter) {
  if (counter > 0) {
    --counter;
    return true;
  }
  return false;
}

bool Controller::TakeRejectFault() {
  // requests_ has already been raised for the current request, so the numbers in this list start
  // at 1. A match here does not use up rejectNext.
  if (std::find(faults_.rejectRequests.begin(), faults_.rejectRequests.end(), requests_) !=
      faults_.rejectRequests.end())
    return true;
  return TakeCounter(faults_.rejectNext);
}

std::vector<Transmission> Controller::Receive(std::uint8_t value, std::optional<bool> ninth, Nanos at) {
  std::vector<Transmission> out;
  if (rxPending_.bytes.empty()) rxPending_.at = at;
  if (Silent()) {
    // The byte is recorded but not parsed, and lastRx_ stays as it was, so a silent controller has
    // no reaction beyond the traffic record.
    rxPending_.bytes.push_back(value);
    rxPending_.secret.push_back(false);
    FlushRx();
    return out;
  }
  Settle(at);
  // A pause inside a frame ends it: what came so far is dropped.
  if (heardAny_ && !AtRest() && at - lastRx_ > config_.frameGap) {
    // Logged at the time of the last byte heard, when the frame broke off. A wait that had not yet
    // received a frame byte is ended without an entry.
    if (!frame_.empty()) Note(lastRx_, Handled::BadFrame, Outcome::Rejected);
    ResetParsers();
    FlushRx();
    rxPending_.at = at;
  }
  lastRx_ = at;
  heardAny_ = true;
  rxPending_.bytes.push_back(value);
  rxPending_.secret.push_back(NextByteSecret());

  if (loader_)
    LoaderChar(value, at, out);
  else if (config_.protocol == ExchangeProtocol::Traditional)
    TraditionalChar(value, ninth, at, out);
  else
    Ft12Char(value, at, out);

  // Bytes that belong to no open frame, such as a stray byte or the last byte of a frame without
  // an answer, are reported at once. Inside a frame they keep gathering.
  if (frame_.empty()) FlushRx();
  return out;
}

// ---------------------------------------------------------------- traditional protocol

void Controller::TraditionalChar(std::uint8_t value, std::optional<bool> ninth, Nanos at,
                                 std::vector<Transmission>& out) {
  const Nanos due = at + config_.replyDelay + faults_.extraDelay;
  const std::uint8_t number = config_.networkNumber;
  if (number != 0) {
    bool isAddress;
    // For the even/odd case, 0x05 has two one bits, so with a ninth bit of 0 the total is even and
    // it is an address; with a ninth bit of 1 it is data.
    if (ninth) {
      // Mark/space: the ninth bit is the address bit. Even/odd: an address
      // character has even parity over its nine bits.
      isAddress = config_.evenOddParity ? ((__builtin_popcount(value) + (*ninth ? 1 : 0)) % 2 == 0) : *ninth;
    } else {
      // No ninth bit on this line: a byte equal to the number, arriving between
      // requests, is the address character; 0x05 while selected stays ENQ.
      isAddress = trad_ == TradState::Idle && value == number && !(value == kEnq && selected_);
    }
    if (isAddress) {
      // An address character starts afresh, so a request that was in progress is dropped even when
      // the same controller is addressed again.
      ResetParsers();
      if (value == number) {
        selected_ = true;
        Note(at, Handled::AddressProbe, Outcome::Done, value, 0, value);
        Emit(out, due, {value});
      } else {
        selected_ = false;  // another controller is addressed
      }
      return;
    }
    // Until its number has been called, a networked controller ignores ENQ and frames alike. With
    // number 0 there is no selection and this whole block is skipped.
    if (!selected_) return;
  }

  switch (trad_) {
    case TradState::Idle:
      if (value != kEnq) return;  // stray bytes between requests are ignored
      if (TakeCounter(faults_.ignoreEnq)) {
        Note(at, Handled::Enq, Outcome::Faulted);
        return;
      }
      Emit(out, due, {kReady});
      trad_ = TradState::AwaitFrame;
      return;
    case TradState::AwaitFrame:
      // The first byte is the count N of command bytes. Refusing 0 here lets TraditionalFrame rely
      // on frame[1] being a command byte.
      if (value == 0 || value > kMaxRequestBytes) {
        Note(at, Handled::BadFrame, Outcome::Rejected, value, 0, kNak);
        Emit(out, due, {kNak});
        trad_ = TradState::Idle;
        return;
      }
      frame_.push_back(value);
      trad_ = TradState::InFrame;
      return;
    case TradState::InFrame:
      frame_.push_back(value);
      // The count byte, N command bytes and the checksum make N + 2. Reading the status is 03 01
      // 40 00 BF: five bytes, with 01 + 40 + 00 + BF = 0x100.
      if (frame_.size() == static_cast<std::size_t>(frame_[0]) + 2) TraditionalFrame(at, out);
      return;
  }
}

void Controller::TraditionalFrame(Nanos at, std::vector<Transmission>& out) {
  const Nanos due = at + config_.replyDelay + faults_.extraDelay;
  // The frame is taken out and the parser returned to idle before the request is handled, because
  // handling may switch to the loader, which has to begin with empty parsers.
  std::vector<std::uint8_t> frame = std::move(frame_);
  frame_.clear();
  trad_ = TradState::Idle;
  // Counted before the checksum is looked at, so a damaged frame is also a request here. FT1.2
  // counts a frame once it has proved sound and addressed to this station.
  ++requests_;
  const std::size_t n = frame[0];
  if (TakeRejectFault()) {
    Note(at, Handled::BadFrame, Outcome::Faulted, frame[1], 0, kNak);
    Emit(out, due, {kNak});
    return;
  }
  // N is sent but not summed: command bytes + CS add up to 0.
  if (Sum(frame.data() + 1, n + 1) != 0) {
    Note(at, Handled::BadFrame, Outcome::Rejected, frame[1], 0, kNak);
    Emit(out, due, {kNak});
    return;
  }
  std::vector<std::uint8_t> command(frame.begin() + 1, frame.begin() + 1 + static_cast<std::ptrdiff_t>(n));
  auto length = RequestLength(command[0]);
  Response r;
  if (!length || *length != command.size()) {
    Note(at, Handled::UnknownRequest, Outcome::Refused, command[0]);
    r.reply = Reply::Refuse;
  } else {
    r = Handle(command, at);
  }

  std::vector<std::uint8_t> answer;
  switch (r.reply) {
    case Reply::Data: {
      answer.push_back(kAck);
      answer.insert(answer.end(), r.data.begin(), r.data.end());
      // Brings the data bytes to a sum of 0, leaving the leading ACK out: status 00 08 gets F8, so
      // the line carries 06 00 08 F8.
      std::uint8_t cs = static_cast<std::uint8_t>(0x100 - Sum(r.data.data(), r.data.size()));
      if (TakeCounter(faults_.badAnswerChecksum)) cs = static_cast<std::uint8_t>(cs + 1);
      answer.push_back(cs);
      break;
    }
    case Reply::NoData:
    // A withheld read is acknowledged but brings no data, so on this protocol the missing bytes
    // are what the host can notice. FT1.2 sends the refusal character instead.
    case Reply::Withhold: answer.push_back(kAck); break;
    case Reply::Refuse: answer.push_back(kNak); break;
  }
  // An answer of one byte becomes empty, and Emit then sends nothing at all.
  if (TakeCounter(faults_.truncateAnswer)) answer.pop_back();
  Emit(out, due, std::move(answer));
}

// ---------------------------------------------------------------- FT1.2

void Controller::Ft12Char(std::uint8_t value, Nanos at, std::vector<Transmission>& out) {
  const bool crcInData = config_.crc == CrcMode::CrcInData;
  switch (ft_) {
    case FtState::Idle:
      if (value == kFtStartFixed) {
        frame_.push_back(value);
        // A fixed frame has no length field: control byte, station address and four command bytes
        // make 6, and a CRC inside the body adds 2.
        ftBodyLength_ = crcInData ? 8 : 6;
        ft_ = FtState::Body;
      } else if (value == kFtStartVariable) {
        frame_.push_back(value);
        ft_ = FtState::Header;
      }
      return;  // anything else between frames is ignored
    case FtState::Header:
      frame_.push_back(value);
      if (frame_.size() < 4) return;
      // The header is 68 L L 68, with the length sent twice. The smallest body is control, address
      // and a function, 3 bytes, or 5 with the CRC. This bound keeps the later subtraction of the
      // CRC bytes from cutting into the address.
      if (frame_[1] != frame_[2] || frame_[3] != kFtStartVariable || frame_[1] < (crcInData ? 5 : 3)) {
        Note(at, Handled::BadFrame, Outcome::Rejected);
        frame_.clear();
        ft_ = FtState::Idle;
        return;
      }
      ftBodyLength_ = frame_[1];
      ft_ = FtState::Body;
      return;
    case FtState::Body: {
      frame_.push_back(value);
      const std::size_t header = frame_[0] == kFtStartFixed ? 1 : 4;
      // Both trailer forms take two bytes, either checksum and 0x16 or a CRC, so one length test
      // serves all modes. A fixed frame without a CRC in its data is 1 + 6 + 2 = 9 bytes.
      if (frame_.size() == header + ftBodyLength_ + 2) Ft12Frame(at, out);
      return;
    }
  }
}

std::vector<std::uint8_t> Controller::Ft12Answer(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> body{kFtAnswerControl, config_.networkNumber};
  body.insert(body.end(), data.begin(), data.end());
  // Up to four data bytes go into a fixed frame padded with zeros, so the two status bytes arrive
  // with two zero bytes behind them. Longer data needs the variable form.
  const bool fixed = data.size() <= 4;
  if (fixed) body.resize(6, 0x00);
  std::uint16_t crc = 0;
  if (config_.crc == CrcMode::CrcInData) {
    crc = Crc16(body.data(), body.size());
    // Low byte first, the order that Ft12Frame relies on when it runs the CRC over a body with its
    // CRC and expects 0.
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  std::vector<std::uint8_t> frame;
  if (fixed) {
    frame.push_back(kFtStartFixed);
  } else {
    // The length covers control and address as well: 64 data bytes give 66, or 68 with the CRC in
    // the data.
    const auto l = static_cast<std::uint8_t>(body.size());
    frame = {kFtStartVariable, l, l, kFtStartVariable};
  }
  frame.insert(frame.end(), body.begin(), body.end());
  if (config_.crc == CrcMode::CrcInsteadOfChecksum) {
    crc = Crc16(body.data(), body.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  } else {
    frame.push_back(Sum(body.data(), body.size()));
    frame.push_back(kFtEnd);
  }
  return frame;
}

void Controller::Ft12Frame(Nanos at, std::vector<Transmission>& out) {
  const Nanos due = at + config_.replyDelay + faults_.extraDelay;
  std::vector<std::uint8_t> frame = std::move(frame_);
  frame_.clear();
  ft_ = FtState::Idle;
  const bool fixed = frame[0] == kFtStartFixed;
  const std::size_t header = fixed ? 1 : 4;
  const std::uint8_t* body = frame.data() + header;
  const std::size_t bodyLength = ftBodyLength_;
  const std::uint8_t* trailer = body + bodyLength;

  bool sound = false;
  switch (config_.crc) {
    case CrcMode::CrcOff: sound = trailer[0] == Sum(body, bodyLength) && trailer[1] == kFtEnd; break;
    case CrcMode::CrcInData:
      sound = Crc16(body, bodyLength) == 0 && trailer[0] == Sum(body, bodyLength) && trailer[1] == kFtEnd;
      break;
    case CrcMode::CrcInsteadOfChecksum: sound = Crc16(body, bodyLength + 2) == 0; break;
  }
  if (!sound) {
    Note(at, Handled::BadFrame, Outcome::Rejected);
    return;  // a broken frame gets no answer
  }
  // A frame for another station is dropped without an answer or a log entry, and it does not count
  // as a request.
  if (body[1] != config_.networkNumber) return;  // for another station
  ++requests_;
  if (TakeRejectFault()) {
    Note(at, Handled::BadFrame, Outcome::Faulted);
    return;
  }

  std::vector<std::uint8_t> answer;
  // A CRC inside the body is not part of the command and is cut off together with control and
  // address.
  const std::size_t dataEnd = bodyLength - (config_.crc == CrcMode::CrcInData ? 2 : 0);
  std::vector<std::uint8_t> command(body + 2, body + dataEnd);
  // A fixed frame holds four command bytes, so shorter commands arrive padded and a minimum length
  // suffices: stop comes as 09 00 00 00. Writing a word needs five and therefore the variable
  // form, where the length has to match exactly.
  std::optional<std::size_t> length = command.empty() ? std::nullopt : RequestLength(command[0]);
  if (body[0] != kFtRequestControl) {
    Note(at, Handled::UnknownRequest, Outcome::Refused, body[0]);
    answer.push_back(kFtRefuse);
  } else if (!length || (fixed ? *length > command.size() : *length != command.size())) {
    Note(at, Handled::UnknownRequest, Outcome::Refused, command.empty() ? 0 : command[0]);
    answer.push_back(kFtRefuse);
  } else {
    command.resize(*length);  // a fixed frame pads the command with zero bytes
    Response r = Handle(command, at);
    switch (r.reply) {
      case Reply::Data:
        answer = Ft12Answer(r.data);
        // The second byte from the end is the checksum, or the low CRC byte when a CRC takes the
        // checksum's place. A CRC inside the data stays correct, so then the checksum alone fails.
        if (TakeCounter(faults_.badAnswerChecksum)) {
          if (config_.crc == CrcMode::CrcInsteadOfChecksum)
            answer[answer.size() - 2] ^= 0x01;
          else
            answer[answer.size() - 2] = static_cast<std::uint8_t>(answer[answer.size() - 2] + 1);
        }
        break;
      case Reply::NoData: answer.push_back(kFtAck); break;
      case Reply::Withhold:
      case Reply::Refuse: answer.push_back(kFtRefuse); break;
    }
  }
  if (TakeCounter(faults_.truncateAnswer)) answer.pop_back();
  Emit(out, due, std::move(answer));
}

// ---------------------------------------------------------------- requests

Controller::Response Controller::Handle(const std::vector<std::uint8_t>& c, Nanos at) {
  Response r;
  const std::uint8_t function = c[0];
  // Applies to the block reads below. Version, model mark and status are answered without the
  // password.
  const bool guarded = config_.readsNeedPassword && config_.password && !access_;
  switch (function) {
    case 1: {
      const std::uint16_t address = static_cast<std::uint16_t>(c[1] << 8 | c[2]);
      if (address == 0x401E) {
        Note(at, Handled::ReadVersion, Outcome::Done);
        r.data = {static_cast<std::uint8_t>(config_.version >> 8), static_cast<std::uint8_t>(config_.version)};
      } else if (address == 0x411E) {
        Note(at, Handled::ReadModelMark, Outcome::Done);
        if (config_.model == DeviceModel::Model10Base) {
          r.data = {static_cast<std::uint8_t>(config_.version >> 8), static_cast<std::uint8_t>(config_.version)};
        } else {
          const auto m = static_cast<std::uint8_t>(config_.model);
          // The model and its complement, so Model17 answers 03 FC, a pair that ModelOfMark
          // accepts. A base controller repeats its version instead.
          r.data = {m, static_cast<std::uint8_t>(~m)};
        }
      } else if (address == 0x4000) {
        Note(at, Handled::ReadStatus, Outcome::Done);
        const std::uint8_t s0 = keyMissing_ ? 0x80 : 0x00;
        const std::uint8_t s1 = faults_.forcedS1.value_or(ModeBits(Mode(at)));
        // The bit for this answer was taken above, so the read that uses up the count still
        // reports the missing key and the next one does not.
        if (keyMissing_ && keyMissingReads_ > 0 && --keyMissingReads_ == 0) keyMissing_ = false;
        r.data = {s0, s1};
      } else {
        Note(at, Handled::UnknownRequest, Outcome::Refused, function, address);
        r.reply = Reply::Refuse;
        return r;
      }
      r.reply = Reply::Data;
      return r;
    }
    case 5: {
      const std::uint16_t address = static_cast<std::uint16_t>(c[1] << 8 | c[2]);
      const std::uint16_t value = static_cast<std::uint16_t>(c[3] << 8 | c[4]);
      if (address == 0x4007) {
        complementWritten_ = value;
        Note(at, Handled::WritePasswordComplement, Outcome::Done);
      } else if (address == 0x4008) {
        // Access needs the complement first, then the password itself.
        if (config_.password)
          access_ = complementWritten_ && *complementWritten_ == static_cast<std::uint16_t>(~value) &&
                    value == *config_.password;
        else
          access_ = true;
        // The complement serves one attempt, so a new try has to write both words again. A wrong
        // password is acknowledged like a right one; the difference shows in the log and in what
        // the controller then allows.
        complementWritten_.reset();
        Note(at, Handled::WritePassword, access_ ? Outcome::Done : Outcome::Refused);
      } else {
        Note(at, Handled::UnknownRequest, Outcome::Refused, function, address);
        r.reply = Reply::Refuse;
        return r;
      }
      r.reply = Reply::NoData;
      return r;
    }
    case 8:
      mode_ = ControllerRunMode::Restarting;
      // Replaces a stop that was still pending, so the controller ends up running. Access and the
      // buffer state are dropped with the restart.
      pendingMode_ = std::make_pair(at + config_.restartDelay, ControllerRunMode::Running);
      access_ = false;
      complementWritten_.reset();
      bufferCopied_ = false;
      Note(at, Handled::Restart, Outcome::Done);
      r.reply = Reply::NoData;
      return r;
    case 9:
      r.reply = Reply::NoData;  // a refused stop is acknowledged all the same: the mode tells
      if (faults_.refuseStop) {
        Note(at, Handled::Stop, Outcome::Faulted);
      } else if (config_.password && !access_) {
        Note(at, Handled::Stop, Outcome::Refused);
      } else {
        Note(at, Handled::Stop, Outcome::Done);
        const bool stopPending = pendingMode_ && pendingMode_->second == ControllerRunMode::Stopped;
        // A repeated stop leaves the first due time alone, so a host that keeps asking does not
        // postpone it. A pending return to running after a restart is replaced.
        if (Mode(at) != ControllerRunMode::Stopped && !stopPending)
          pendingMode_ = std::make_pair(at + config_.stopDelay, ControllerRunMode::Stopped);
      }
      return r;
    case 11:
      // After a release on a networked line, the controller has to be addressed again before it
      // hears another ENQ.
      if (config_.networkNumber != 0 && config_.protocol == ExchangeProtocol::Traditional) selected_ = false;
      access_ = false;
      complementWritten_.reset();
      Note(at, Handled::Release, Outcome::Done);
      r.reply = Reply::NoData;
      return r;
    case 15: {
      const std::uint8_t code = c[1];
      r.reply = Reply::NoData;
      if (code == 0x22) {
        bufferCopied_ = true;
        Note(at, Handled::Buffer, Outcome::Done, code);
      } else if (code == 0x00) {
        bufferCopied_ = false;
        Note(at, Handled::Buffer, Outcome::Done, code);
      } else if (code == 0x55 && bufferCopied_ && Mode(at) != ControllerRunMode::Running) {
        // Writing starts: from the next byte on the loader protocol is spoken.
        Note(at, Handled::Buffer, Outcome::Done, code);
        // A mode change still pending from before is dropped, or it could set the controller
        // running in the middle of the write. The answer to this request still goes out in the
        // request protocol, since the caller has yet to frame it.
        mode_ = ControllerRunMode::Stopped;
        pendingMode_.reset();
        loader_ = true;
        prepared_ = false;
        ResetParsers();
      } else {
        Note(at, Handled::Buffer, Outcome::Refused, code);
        r.reply = Reply::Refuse;
      }
      return r;
    }
    case 2:
    case 3: {
      const std::uint16_t address = static_cast<std::uint16_t>(c[1] << 8 | c[2]);
      const Handled what = function == 2 ? Handled::ReadBlock128 : Handled::ReadBlock64;
      const std::uint8_t last = function == 2 ? 0x80 : ReadBlock64LastByte(config_.model, config_.protocol);
      // Each model serves one of the two block reads and refuses the other. This comes before the
      // password check, so a request in the wrong form is refused with or without access.
      if (function != layout_.readFunction || c[3] != last) {
        Note(at, what, Outcome::Refused, c[3], address);
        r.reply = Reply::Refuse;
      } else if (guarded) {
        Note(at, what, Outcome::Refused, c[3], address);
        r.reply = Reply::Withhold;
      } else {
        Note(at, what, Outcome::Done, c[3], address);
        r.reply = Reply::Data;
        // The address is not held to the names area, so a block anywhere in memory can be read.
        r.data = ReadMemory(address, function == 2 ? 128 : 64);
      }
      return r;
    }
    default:
      Note(at, Handled::UnknownRequest, Outcome::Refused, function);
      r.reply = Reply::Refuse;
      return r;
  }
}

// ---------------------------------------------------------------- loader (reprogramming protocol)

const ReprogFault* Controller::TakeReprogFault(ReprogFault::Stage stage, std::uint8_t command) {
  // The first entry in list order that fits the stage and command is used. An entry without a
  // command fits all of them, so a specific one has to stand before it to take effect first.
  for (auto& f : faults_.reprog) {
    if (f.stage != stage || f.count == 0) continue;
    if (f.command && *f.command != command) continue;
    // A positive count is spent by one and the entry is passed over once it reaches 0; a negative
    // count lasts for good.
    if (f.count > 0) --f.count;
    return &f;
  }
  return nullptr;
}

void Controller::LoaderChar(std::uint8_t value, Nanos at, std::vector<Transmission>& out) {
  frame_.push_back(value);
  if (loaderState_ == LoaderState::Command) {
    // A loader command is two bytes that add up to 0 modulo 256, such as 70 90. There is no start
    // byte, so the parser keeps its place by counting, and a pause puts it back in step.
    if (frame_.size() == 2) LoaderCommand(at, out);
  } else if (frame_.size() == layout_.dataFrameSize) {
    LoaderData(at, out);
  }
}

void Controller::LoaderCommand(Nanos at, std::vector<Transmission>& out) {
  const Nanos due = at + config_.replyDelay + faults_.extraDelay;
  const std::uint8_t k = frame_[0];
  const bool sound = static_cast<std::uint8_t>(frame_[0] + frame_[1]) == 0;
  frame_.clear();
  if (!sound) {
    Note(at, Handled::ReprogCommand, Outcome::Rejected, k, 0, kLoaderBadChecksum);
    Emit(out, due, {kLoaderBadChecksum});
    return;
  }
  // A fault without a value means silence: the step is logged but nothing is sent. An entry with
  // value 0x00 spends its count and lets the command go on as normal.
  if (const ReprogFault* f = TakeReprogFault(ReprogFault::Stage::CommandAck, k); f && f->value != kLoaderOk) {
    Note(at, Handled::ReprogCommand, Outcome::Faulted, k, 0, f->value);
    if (f->value) Emit(out, due, {*f->value});
    return;
  }
  const bool base = config_.model == DeviceModel::Model10Base;
  bool known = false, withData = false, confirm = false;
  if (base) {
    known = k == 0x44 || k == 0x70 || k == 0x7C;
    withData = k == 0x70;
    confirm = k == 0x44 || k == 0x70;
  } else {
    known = k == 0x70 || k == 0xCC || (k == 0x00 && config_.model == DeviceModel::Model17);
    withData = k == 0x70;
    confirm = k == 0x70;
  }
  if (!known) {
    Note(at, Handled::ReprogCommand, Outcome::Refused, k, 0, kLoaderUnknownCommand);
    Emit(out, due, {kLoaderUnknownCommand});
    return;
  }
  Note(at, Handled::ReprogCommand, Outcome::Done, k, 0, kLoaderOk);
  // The counter is spent on the finish command alone. The command is still carried out, so the
  // host misses the acknowledgement while the controller has already left the loader.
  if (!(k == layout_.finishCommand && TakeCounter(faults_.loseFinishAck))) Emit(out, due, {kLoaderOk});
  command_ = k;
  if (withData) {
    loaderState_ = LoaderState::Data;
    return;
  }
  if (confirm) {
    // The preparing command 0x44 has no data frame, so it gets its second answer directly: the
    // acknowledgement at due and the result executeDelay later. For 0x70 the result follows the
    // data.
    LoaderExecute(due, out);
    return;
  }
  if (k == layout_.finishCommand) {
    // The write is finished: back to the request protocol, still stopped.
    loader_ = false;
    prepared_ = false;
    mode_ = ControllerRunMode::Stopped;
    pendingMode_.reset();
    ResetParsers();
  }
}

void Controller::LoaderData(Nanos at, std::vector<Transmission>& out) {
  const Nanos due = at + config_.replyDelay + faults_.extraDelay;
  std::vector<std::uint8_t> data = std::move(frame_);
  frame_.clear();
  // Back to waiting for a command whatever becomes of this frame, so after a rejected one the host
  // has to send 0x70 again before repeating the data.
  loaderState_ = LoaderState::Command;
  const bool sound = Sum(data.data(), data.size()) == 0;
  // The memory address the frame names, for the log.
  std::uint16_t address = 0;
  if (config_.model == DeviceModel::Model10Base) {
    address = static_cast<std::uint16_t>(layout_.address + (data[1] << 8 | data[2]));
  } else {
    // Any page byte but pageHigh is logged as the lower half, even one that Execute will refuse.
    const std::uint8_t low = data[1] == layout_.pageHigh ? 0x80 : 0x00;
    address = static_cast<std::uint16_t>(data[0] << 8 | low);
  }
  // Looked up before the checksum, so a damaged frame can spend a data fault too. For commands the
  // checksum comes first.
  if (const ReprogFault* f = TakeReprogFault(ReprogFault::Stage::DataAck, command_); f && f->value != kLoaderOk) {
    Note(at, Handled::ReprogData, Outcome::Faulted, command_, address, f->value);
    if (f->value) Emit(out, due, {*f->value});
    return;
  }
  if (!sound) {
    Note(at, Handled::ReprogData, Outcome::Rejected, command_, address, kLoaderBadChecksum);
    Emit(out, due, {kLoaderBadChecksum});
    return;
  }
  Note(at, Handled::ReprogData, Outcome::Done, command_, address, kLoaderOk);
  Emit(out, due, {kLoaderOk});
  // Stored once the frame has passed its checks, so Execute works on the complete 68 or 131 bytes
  // that its fixed indices need.
  dataFrame_ = std::move(data);
  LoaderExecute(due, out);
}

void Controller::LoaderExecute(Nanos ackDue, std::vector<Transmission>& out) {
  // Counted from the acknowledgement, not from the received byte: the result is due replyDelay,
  // extraDelay and executeDelay after the last character.
  const Nanos due = ackDue + config_.executeDelay;
  if (const ReprogFault* f = TakeReprogFault(ReprogFault::Stage::Execution, command_); f && f->value != kLoaderOk) {
    Note(due, Handled::ReprogExecution, Outcome::Faulted, command_, 0, f->value);
    if (f->value) Emit(out, due, {*f->value});
    return;
  }
  // Checked before Execute, so without the jumper no memory changes and the preparing command does
  // not take hold either.
  if (!config_.jumperInstalled) {
    Note(due, Handled::ReprogExecution, Outcome::Refused, command_, 0, kExecNoJumper);
    Emit(out, due, {kExecNoJumper});
    return;
  }
  const std::uint8_t result = Execute();
  Note(due, Handled::ReprogExecution, result == kLoaderOk ? Outcome::Done : Outcome::Refused, command_, 0, result);
  Emit(out, due, {result});
}

std::uint8_t Controller::Execute() {
  const std::vector<std::uint8_t>& f = dataFrame_;
  if (config_.model == DeviceModel::Model10Base) {
    if (command_ == 0x44) {
      prepared_ = true;
      return kLoaderOk;
    }
    // 0x70: 0x44, address hi, lo, 64 bytes, checksum
    if (!prepared_) return kExecSequence;
    if (f[0] != 0x44) return kExecFrameHeader;
    const std::size_t offset = static_cast<std::size_t>(f[1] << 8 | f[2]);
    // Blocks start on multiples of 64 and have to end inside the area: with 4096 bytes the last
    // offset taken is 0x0FC0.
    if (offset % 0x40 != 0 || offset + 64 > layout_.size) return kExecAddress;
    // Blocks are numbered from 1 in units of 128 bytes, so both 64-byte halves of one are kept:
    // offsets 0x0080 and 0x00C0 are block 2. Success is reported although memory stays unchanged,
    // and reading back is what reveals it.
    if (faults_.keepBlock == static_cast<int>(offset / 128) + 1) return kLoaderOk;
    WriteMemory(static_cast<std::uint16_t>(layout_.address + offset), std::vector<std::uint8_t>(f.begin() + 3, f.begin() + 67));
    return kLoaderOk;
  }
  // 0x70: address hi, page byte, 128 bytes, checksum
  std::uint8_t low;
  if (f[1] == layout_.pageLow)
    low = 0x00;
  else if (f[1] == layout_.pageHigh)
    low = 0x80;
  else
    return kExecAddress;
  const std::size_t address = static_cast<std::size_t>(f[0] << 8 | low);
  // The whole block has to lie inside the area. For Model10Minimal, 2560 bytes from 0x9000, the
  // last address taken is 0x9980.
  if (address < layout_.writeAddress || address + 128 > layout_.writeAddress + layout_.size) return kExecAddress;
  if (faults_.keepBlock == static_cast<int>((address - layout_.writeAddress) / 128) + 1) return kLoaderOk;
  WriteMemory(static_cast<std::uint16_t>(layout_.address + (address - layout_.writeAddress)),
              std::vector<std::uint8_t>(f.begin() + 2, f.begin() + 130));
  return kLoaderOk;
}

}  // namespace namelor
