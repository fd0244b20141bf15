/*
 * Collects the bytes seen on a line into bursts and writes each as a timestamped line of
 * hexadecimal, with a decoding in Russian where one applies. OnBytes only extends or closes the
 * open burst; the decoding happens in CloseBurst, once a change of direction, a pause, an empty
 * read, Note, Flush or Save ends the burst. DecodeOutgoing records what was sent, and
 * DecodeIncoming relies on that record to tell an echo from an answer, so bursts must be decoded
 * in the order they came. The private methods take no lock and expect the public method that
 * called them to hold it.
 */
#include "link/traffic_monitor.h"

#include <cerrno>
#include <cstdio>

#include "link/answers.h"
#include "link/exchange.h"
#include "link/line_bytes.h"
#include "platform/hex.h"

namespace namelor {

namespace {

using namespace linebytes;

// A pause longer than this between bytes of one direction starts a new burst.
constexpr Nanos kBurstGap = std::chrono::milliseconds(300);

// Adds modulo 256: F0 + 20 gives 10. A block that includes its own checksum is right when the
// result is zero.
std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  std::uint8_t s = 0;
  for (std::uint8_t b : bytes) s = static_cast<std::uint8_t>(s + b);
  return s;
}

// Function 5 to address 64/7 or 64/8: the password writes.
bool IsPasswordWrite(std::span<const std::uint8_t> command) {
  // The size test comes first because the callers may pass a command shorter than the page, cell
  // and two password bytes.
  return command.size() >= 5 && command[0] == kFnWrite && command[1] == kPasswordPage &&
         (command[2] == kPasswordComplementCell || command[2] == kPasswordCell);
}

std::string FunctionName(std::uint8_t f) {
  switch (f) {
    case kFnRead: return "чтение";
    case kFnReadBlock: return "чтение блока";
    case kFnReadPart: return "чтение части блока";
    case kFnWrite: return "запись";
    case kFnRestart: return "перезапуск";
    case kFnStop: return "останов";
    case kFnRelease: return "освобождение";
    case kFnCopyToBuffer: return "копирование в буфер";
    default: return "функция";
  }
}

// The data bytes an answer to the command carries.
std::size_t ExpectedData(std::span<const std::uint8_t> command) {
  // Writes and unlisted functions expect no data. That zero is what later lets a bare ACK or A2
  // count as a complete, successful answer.
  if (command.empty()) return 0;
  switch (command[0]) {
    case kFnRead: return kReadStatusData;
    case kFnReadBlock: return kReadBlock128Data;
    case kFnReadPart: return kReadBlock64Data;
    default: return 0;
  }
}

// "функция 2 (чтение блока) 01 00 80" with the parameters, masked ones as "**".
std::string DescribeCommand(std::span<const std::uint8_t> command, const std::vector<bool>& masked,
                            std::size_t offset) {
  // `offset` is the index of the command's function byte within the whole burst, since `masked`
  // covers the burst and not the command. The mask must be filled before this call, or the
  // parameters would be printed in clear. For 05 40 07 and two masked bytes the text is "функция 5
  // (запись), 40 07 ** **".
  if (command.empty()) return "без команды";
  std::string s = "функция " + std::to_string(command[0]) + " (" + FunctionName(command[0]) + ")";
  if (command.size() > 1) {
    s += ",";
    for (std::size_t i = 1; i < command.size(); ++i)
      s += " " + (masked[offset + i] ? std::string("**") : Hex2(command[i]));
  }
  return s;
}

// "КС верна", "CRC верна, КС неверна", ... for the checks of a frame.
std::string Verdict(const Ft12Checks& c) {
  // Stays empty if neither check was made; the end byte is mentioned only along with the checksum.
  std::string s;
  if (c.crcChecked) s += c.crcOk ? "CRC верна" : "CRC неверна";
  if (c.sumChecked) {
    if (!s.empty()) s += ", ";
    s += c.sumOk ? "КС верна" : "КС неверна";
    if (!c.endOk) s += ", неверный конечный байт";
  }
  return s;
}

// "FT1.2 фикс.: C=40 A=07 L=6" of a frame whose start was read.
std::string Ft12Head(std::span<const std::uint8_t> b, const Ft12Reading& r) {
  // Reads the first two body bytes, so callers must first make sure that bodyReceived is at least
  // 2.
  return std::string("FT1.2 ") + (r.start.fixed ? "фикс." : "перем.") + ": C=" + Hex2(b[r.bodyStart]) +
         " A=" + Hex2(b[r.bodyStart + 1]) + " L=" + std::to_string(r.start.bodyLength);
}

// A single character that can be a whole answer in the protocol of the settings.
bool IsSingleAnswer(const LinkSettings& settings, std::uint8_t b) {
  if (settings.protocol() == ExchangeProtocol::Ft12) return b == kSingleA2 || b == kSingleE5;
  return TraditionalReplyOf(b).has_value();
}

}  // namespace

// A mask shorter than the bytes is allowed: bytes beyond its end are printed in clear.
std::string HexWithMask(std::span<const std::uint8_t> bytes, const std::vector<bool>& masked) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += i < masked.size() && masked[i] ? std::string("**") : Hex2(bytes[i]);
  }
  return s;
}

Nanos TrafficMonitor::CharTime() const { return CharacterTime(BaudRateFor(settings_.BaudIndex)); }

// Groups by direction and time only and does not look at the content, so one frame delivered in
// several reads still ends up on one line.
void TrafficMonitor::OnBytes(TapDirection direction, std::span<const std::uint8_t> bytes, Nanos at) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!origin_) origin_ = at;
  if (bytes.empty()) {
    // A read that timed out: the burst is over.
    // Only a request still unanswered makes it a missing answer: the empty
    // read of FT1.2's wait for a quiet line follows an answered one.
    CloseBurst();
    // Tested after CloseBurst because decoding the open request is what sets awaiting_. Tested
    // before it, a timeout right after the first request would go unreported.
    if (direction == TapDirection::FromDevice && awaiting_) {
      awaiting_ = false;
      Emit(Stamp(at) + "  <-  (нет ответа)");
    }
    return;
  }
  // The bytes of a read were on the way for about their own length before it returned.
  Nanos began = at;
  // Without this a long read would look like a pause. With 1 ms per character, 100 bytes returned
  // at 1000 ms began at about 900 ms; if the last byte before them came at 650 ms, the gap is 250
  // ms and the burst continues, while 350 ms would have split it.
  if (direction == TapDirection::FromDevice) began -= CharTime() * static_cast<long>(bytes.size());
  if (open_ && (open_->direction != direction || began - open_->last > kBurstGap)) CloseBurst();
  if (!open_) open_ = Burst{direction, at, at, {}};
  open_->bytes.insert(open_->bytes.end(), bytes.begin(), bytes.end());
  open_->last = at;
}

void TrafficMonitor::Note(const std::string& text, Nanos at) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The open burst is written first so that the note stands after the traffic it follows.
  CloseBurst();
  if (!origin_) origin_ = at;
  Emit(Stamp(at) + "  ==  " + text);
}

void TrafficMonitor::Flush() {
  const std::lock_guard<std::mutex> lock(mutex_);
  CloseBurst();
}

// The open burst is thrown away undecoded. What is known of the last decoded outgoing burst stays,
// so an answer that arrives after clearing is still read against that request.
void TrafficMonitor::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  open_.reset();
  origin_.reset();
  awaiting_ = false;
}

FileResult TrafficMonitor::Save(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  CloseBurst();
  // Binary mode keeps the line ends as plain '\n' on every platform.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return FileResult::Failure(errno);
  for (const std::string& line : lines_) {
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF) {
      // Saved before fclose, which may itself change errno.
      int err = errno;
      std::fclose(f);
      return FileResult::Failure(err);
    }
  }
  // Buffered output may reach the disk only here, so a full disk can show up as a failed close
  // after every write succeeded.
  if (std::fclose(f) != 0) return FileResult::Failure(errno);
  return {};
}

// The line is stored before the sink sees it, and the sink gets a reference to the stored copy,
// which it must not keep because the vector may reallocate.
void TrafficMonitor::Emit(std::string line) {
  lines_.push_back(line);
  if (sink_) sink_(lines_.back());
}

std::string TrafficMonitor::Stamp(Nanos at) {
  // 12345 ms after the origin prints as 12.345. A time before the origin is shown as zero, since a
  // negative remainder would spoil the format.
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_.value_or(at)).count();
  if (ms < 0) ms = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6lld.%03lld", ms / 1000, ms % 1000);
  return buf;
}

void TrafficMonitor::CloseBurst() {
  if (!open_) return;
  // Taken out of open_ before decoding, so the burst is written once and the next byte starts a
  // new one.
  Burst burst = std::move(*open_);
  open_.reset();
  // Starts with nothing hidden; the decoder marks bytes in it, so decoding must come before
  // HexWithMask builds the line.
  std::vector<bool> masked(burst.bytes.size(), false);
  std::string decoded = burst.direction == TapDirection::ToDevice ? DecodeOutgoing(burst.bytes, masked)
                                                                   : DecodeIncoming(burst.bytes, masked);
  std::string line = Stamp(burst.start) + (burst.direction == TapDirection::ToDevice ? "  ->  " : "  <-  ") +
                     HexWithMask(burst.bytes, masked);
  if (!decoded.empty()) line += "  |  " + decoded;
  Emit(std::move(line));
}

std::string TrafficMonitor::DecodeOutgoing(const std::vector<std::uint8_t>& b, std::vector<bool>& masked) {
  // Kept unmasked, because the echo is compared with the real bytes. The reset below means that
  // any new outgoing burst ends the special handling of an earlier password write.
  lastOut_ = b;
  password_.reset();
  std::string text;
  if (b.size() == 1 && b[0] == kEnq) {
    sent_ = Sent::Enq;
    text = "ENQ";
  } else if (b.size() == 2 && b[0] != 0 && static_cast<std::uint8_t>(b[0] + b[1]) == 0) {
    // The two bytes must add up to 256: 05 FB matches, as 5 + 251 = 256. A count-prefixed request
    // has at least three bytes, so the two forms cannot be confused.
    sent_ = Sent::ReprogCommand;
    reprogReplies_ = 0;
    text = "команда репрограммации K=" + Hex2(b[0]) + " (" + Hex2(b[1]) + " = 256-K)";
  } else if (settings_.protocol() == ExchangeProtocol::Ft12 &&
             (b[0] == kFixedStart || b[0] == kVariableStart)) {
    const CrcMode mode = settings_.crc();
    // The reader for answers serves for requests too. No data is expected and its overall status
    // is ignored; only the start, the lengths and the checks are used.
    const Ft12Reading r = ReadFt12Answer(b, mode, settings_.NetworkNumber, 0);
    if (r.start.status != ExchangeStatus::Ok || !r.trailerPresent || r.bodyReceived < 2) {
      text = "неполный кадр FT1.2";
    } else {
      // The first two body bytes are C and A, so the command begins after them.
      const std::size_t data = r.bodyStart + 2;
      std::span<const std::uint8_t> command(b.data() + data, r.checks.dataLength);
      if (IsPasswordWrite(command)) {
        // The password and everything that sums or checks over it.
        const std::size_t trailer = r.bodyStart + r.bodyReceived;
        // The function, page and cell take the first three command bytes, which puts the password
        // at offsets 3 and 4. The lines below hide the CRC at the end of the body or in place of
        // the checksum, depending on the mode.
        masked[data + 3] = masked[data + 4] = true;
        if (mode == CrcMode::CrcInData) masked[trailer - 2] = masked[trailer - 1] = true;
        masked[trailer] = true;
        if (mode == CrcMode::CrcInsteadOfChecksum) masked[trailer + 1] = true;
      }
      text = Ft12Head(b, r) + ", " + DescribeCommand(command, masked, data) + ", " + Verdict(r.checks);
      sent_ = Sent::Request;
      expected_ = ExpectedData(command);
      // Copied only now that the mask is complete, because the echo will be hidden with this same
      // mask.
      if (IsPasswordWrite(command)) password_ = PasswordWrite{b, masked};
      if (r.total < b.size()) text += ", лишние байты: " + std::to_string(b.size() - r.total);
    }
  } else if (b.size() >= 3 && b.size() == static_cast<std::size_t>(b[0]) + 2) {
    const std::size_t n = b[0];
    std::span<const std::uint8_t> command(b.data() + 1, n);
    // In a frame with N=5, byte 0 is the count, 1 the function, 2 and 3 the address, 4 and 5 the
    // password and 6 the checksum.
    if (IsPasswordWrite(command)) masked[4] = masked[5] = masked[6] = true;
    // Covers the N command bytes and the checksum but not the count byte; a correct frame sums to
    // zero.
    const bool ok = Sum(std::span<const std::uint8_t>(b.data() + 1, n + 1)) == 0;
    text = "запрос: N=" + std::to_string(n) + ", " + DescribeCommand(command, masked, 1) +
           (ok ? ", КС верна" : ", КС неверна");
    sent_ = Sent::Request;
    expected_ = ExpectedData(command);
    if (IsPasswordWrite(command)) password_ = PasswordWrite{b, masked};
  } else if (sent_ == Sent::ReprogCommand || sent_ == Sent::ReprogData) {
    // A burst of no other known form, sent after a reprogramming command, is taken for its data.
    // The reply count restarts so that the next byte heard reads as an acknowledgement again.
    sent_ = Sent::ReprogData;
    reprogReplies_ = 0;
    text = "кадр данных репрограммации, " + std::to_string(b.size()) + " байт";
  }
  if (sent_ != Sent::Nothing) awaiting_ = true;
  lastOutMask_ = masked;
  return text;
}

std::string TrafficMonitor::DecodeAnswer(std::span<const std::uint8_t> data) {
  // The data and their checksum, no count byte.
  std::string s = "ответ: " + std::to_string(data.empty() ? 0 : data.size() - 1) + " байт данных и КС";
  const ExchangeStatus status = CheckTraditionalData(data, expected_);
  // The checksum gets a verdict only once all expected data and the checksum are there. With 4
  // bytes expected, 3 received bytes get only the status text.
  if (data.size() >= expected_ + 1) s += status == ExchangeStatus::Ok ? ", КС верна" : ", КС неверна";
  return s + " => " + StatusText(status);
}

// Follows the echo across bursts: `heard` is the position in the sent frame where this burst
// begins. For a 7-byte frame, a first burst of 4 matching bytes is an incomplete echo; if 5 bytes
// follow, 3 complete the echo and the last 2 are decoded as the answer. awaiting_ stays set while
// only matching echo has come, so a timeout after it is still reported as a missing answer.
std::string TrafficMonitor::DecodeDuringPasswordWrite(const std::vector<std::uint8_t>& b, std::vector<bool>& masked) {
  PasswordWrite& pw = *password_;
  const std::size_t before = pw.heard;
  pw.heard += b.size();
  // The controller's own one-character answer, with no echo before it.
  if (before == 0 && b.size() == 1 && b[0] != pw.sent[0] && IsSingleAnswer(settings_, b[0])) {
    // With the echo given up, later bursts skip the comparison and are hidden whole until the next
    // outgoing burst.
    pw.intact = false;  // whatever follows is no echo to trust
    awaiting_ = false;
    return DecodeAnswerBytes(b, masked);
  }
  // The echo as far as it repeats the frame: masked where the frame was.
  std::size_t i = 0;
  for (; pw.intact && i < b.size() && before + i < pw.sent.size(); ++i) {
    // The differing byte is not counted in i, so the masking at the end of the method starts with
    // it.
    if (b[i] != pw.sent[before + i]) {
      pw.intact = false;
      break;
    }
    masked[i] = pw.mask[before + i];
  }
  // Everything in this burst matched, so there is no answer yet and awaiting_ must not be cleared.
  if (pw.intact && i == b.size()) return before + i < pw.sent.size() ? "эхо, неполное" : "эхо";
  if (pw.intact) {
    // The whole echo, then the answer.
    awaiting_ = false;
    std::vector<std::uint8_t> rest(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
    std::vector<bool> restMask(rest.size(), false);
    std::string more = DecodeAnswerBytes(rest, restMask);
    // restMask is indexed from the start of the answer, so its entries are shifted by the echo's
    // length.
    for (std::size_t k = 0; k < restMask.size(); ++k) masked[i + k] = restMask[k];
    return more.empty() ? "эхо" : "эхо; " + more;
  }
  // An echo cut or garbled, or bytes that cannot be told from one: any of
  // them may carry the password or a sum over it.
  awaiting_ = false;
  // Bytes before i matched the frame and already carry its mask; the rest cannot be matched to a
  // position in it, so they are hidden without choice.
  for (std::size_t k = i; k < b.size(); ++k) masked[k] = true;
  return std::string(i > 0 ? "эхо, искажено; " : "") + "байты скрыты: запись пароля";
}

std::string TrafficMonitor::DecodeIncoming(const std::vector<std::uint8_t>& b, std::vector<bool>& masked) {
  // Must come before the general echo test, which needs the whole echo in one burst, whereas a
  // password's echo has to be hidden even when it arrives in pieces.
  if (password_) return DecodeDuringPasswordWrite(b, masked);
  // A two-wire line returns what was sent before the answer.
  if (!lastOut_.empty() && b.size() >= lastOut_.size() &&
      std::equal(lastOut_.begin(), lastOut_.end(), b.begin())) {
    // The echo repeats the request byte for byte, so it is hidden in the same places.
    for (std::size_t i = 0; i < lastOutMask_.size(); ++i) masked[i] = lastOutMask_[i];
    std::vector<std::uint8_t> rest(b.begin() + static_cast<std::ptrdiff_t>(lastOut_.size()), b.end());
    std::string text = "эхо";
    // An echo alone leaves awaiting_ set; only bytes after it count as an answer.
    if (!rest.empty()) {
      awaiting_ = false;
      std::vector<bool> restMask(rest.size(), false);
      std::string more = DecodeAnswerBytes(rest, restMask);
      for (std::size_t i = 0; i < restMask.size(); ++i) masked[lastOut_.size() + i] = restMask[i];
      if (!more.empty()) text += "; " + more;
    }
    return text;
  }
  awaiting_ = false;
  return DecodeAnswerBytes(b, masked);
}

// Reads the bytes by what was last sent and by the protocol, and returns an empty text if nothing
// fits. `b` must not be empty, since b[0] is read without a test; the callers pass at least one
// byte.
std::string TrafficMonitor::DecodeAnswerBytes(const std::vector<std::uint8_t>& b, std::vector<bool>&) {
  if (sent_ == Sent::ReprogCommand || sent_ == Sent::ReprogData) {
    std::string text;
    for (std::uint8_t v : b) {
      if (!text.empty()) text += "; ";
      // The first byte after a command or data frame is its acknowledgement and later ones report
      // execution, so 00 00 reads as accepted, then done. The count is a member, so the two may
      // arrive in separate bursts.
      if (reprogReplies_++ == 0)
        text += v == 0 ? "подтверждение: принято"
                       : "подтверждение " + Hex2(v) + ": " + StatusText(13);
      else
        text += v == 0 ? "выполнено" : "ошибка выполнения " + Hex2(v);
    }
    return text;
  }

  if (settings_.protocol() == ExchangeProtocol::Ft12) {
    // A2 alone carries no data, so it means success only if the request asked for none.
    if (b.size() == 1 && b[0] == kSingleA2)
      return expected_ == 0 ? "одиночный символ A2 => OK" : "одиночный символ A2 => " + StatusText(37);
    if (b.size() == 1 && b[0] == kSingleE5) return "одиночный символ E5 => " + StatusText(38);
    if (b[0] == kFixedStart || b[0] == kVariableStart) {
      const Ft12Reading r = ReadFt12Answer(b, settings_.crc(), settings_.NetworkNumber, expected_);
      // The same test as for a request: Ft12Head below needs both C and A to have arrived.
      if (r.start.status != ExchangeStatus::Ok || !r.trailerPresent || r.bodyReceived < 2)
        return "неполный кадр FT1.2 => " + StatusText(r.status);
      std::string text = Ft12Head(b, r) + ", данные " + std::to_string(r.checks.dataLength) + " байт, " +
                         Verdict(r.checks);
      if (r.total < b.size()) text += ", лишние байты: " + std::to_string(b.size() - r.total);
      return text + " => " + StatusText(r.status);
    }
    return {};
  }

  if (b.size() == 1 && b[0] == kReady) return "готов (ответ на ENQ)";
  if (b[0] == kNak) return "NAK => " + StatusText(ExchangeStatus::SendChecksumRejected);
  if (b[0] == kAck) {
    if (b.size() == 1 && expected_ == 0) return "ACK => OK";
    // Data were asked for but only the ACK has come in this burst, so no result is given.
    if (b.size() == 1) return "ACK";
    return "ACK; " + DecodeAnswer(std::span<const std::uint8_t>(b).subspan(1));
  }
  // Reached when the answer starts with neither NAK nor ACK: the bytes are then read as data and
  // checksum, but only after a request, which gave expected_ its value.
  if (sent_ == Sent::Request && b.size() > 1) return DecodeAnswer(b);
  return {};
}

}  // namespace namelor
