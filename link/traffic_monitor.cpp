#include "link/traffic_monitor.h"

#include <cerrno>
#include <cstdio>

#include "link/crc16.h"
#include "link/exchange.h"
#include "link/line_bytes.h"
#include "platform/hex.h"

namespace namelor {

namespace {

using namespace linebytes;

// A pause longer than this between bytes of one direction starts a new burst.
constexpr Nanos kBurstGap = std::chrono::milliseconds(300);

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  std::uint8_t s = 0;
  for (std::uint8_t b : bytes) s = static_cast<std::uint8_t>(s + b);
  return s;
}

CrcMode ModeOf(const LinkSettings& settings) {
  return settings.Crc == 1 || settings.Crc == 2 ? static_cast<CrcMode>(settings.Crc) : CrcMode::CrcOff;
}

// Function 5 to address 64/7 or 64/8: the password writes.
bool IsPasswordWrite(std::span<const std::uint8_t> command) {
  return command.size() >= 5 && command[0] == 5 && command[1] == 64 && (command[2] == 7 || command[2] == 8);
}

std::string FunctionName(std::uint8_t f) {
  switch (f) {
    case 1: return "чтение";
    case 2: return "чтение блока";
    case 3: return "чтение части блока";
    case 5: return "запись";
    case 8: return "перезапуск";
    case 9: return "останов";
    case 11: return "освобождение";
    case 15: return "копирование в буфер";
    default: return "функция";
  }
}

// The data bytes an answer to the command carries.
std::size_t ExpectedData(std::span<const std::uint8_t> command) {
  if (command.empty()) return 0;
  switch (command[0]) {
    case 1: return kReadStatusData;
    case 2: return kReadBlock128Data;
    case 3: return kReadBlock64Data;
    default: return 0;
  }
}

// "функция 2 (чтение блока) 01 00 80" with the parameters, masked ones as "**".
std::string DescribeCommand(std::span<const std::uint8_t> command, const std::vector<bool>& masked,
                            std::size_t offset) {
  if (command.empty()) return "без команды";
  std::string s = "функция " + std::to_string(command[0]) + " (" + FunctionName(command[0]) + ")";
  if (command.size() > 1) {
    s += ",";
    for (std::size_t i = 1; i < command.size(); ++i)
      s += " " + (masked[offset + i] ? std::string("**") : Hex2(command[i]));
  }
  return s;
}

// One FT1.2 frame at the start of `bytes`: its parts and the verdict of its
// checksum or CRC under the CRC mode, in the order the exchange checks them.
struct Ft12Parse {
  bool ok = false;
  bool fixed = false;
  std::size_t bodyStart = 0, bodyLength = 0, total = 0;
  std::size_t dataLength = 0;  // user data without C, A and a CRC in the data
  std::size_t crcInData = 0;   // index of the CRC low byte, when the data carry one
  ExchangeStatus check = ExchangeStatus::Ok;  // Ok, CrcError, ChecksumError or BadEndByte
  std::string verdict;
};

Ft12Parse ParseFt12(std::span<const std::uint8_t> b, CrcMode mode) {
  Ft12Parse p;
  if (b.empty()) return p;
  if (b[0] == kFixedStart) {
    p.fixed = true;
    p.bodyStart = 1;
    p.bodyLength = mode == CrcMode::CrcInData ? 8 : 6;
  } else if (b[0] == kVariableStart && b.size() >= 4 && b[3] == kVariableStart && b[1] == b[2]) {
    p.bodyStart = 4;
    p.bodyLength = b[1];
  } else {
    return p;
  }
  p.total = p.bodyStart + p.bodyLength + 2;
  if (b.size() < p.total || p.bodyLength < 2) return p;
  auto body = b.subspan(p.bodyStart, p.bodyLength);
  auto trailer = b.subspan(p.bodyStart + p.bodyLength, 2);
  p.dataLength = p.bodyLength - 2;
  if (mode == CrcMode::CrcInsteadOfChecksum) {
    std::vector<std::uint8_t> checked(body.begin(), body.end());
    checked.insert(checked.end(), trailer.begin(), trailer.end());
    const bool crcOk = Crc16(checked.data(), checked.size()) == 0;
    p.verdict = crcOk ? "CRC верна" : "CRC неверна";
    if (!crcOk) p.check = ExchangeStatus::CrcError;
  } else {
    const bool sumOk = trailer[0] == Sum(body);
    const bool endOk = trailer[1] == kEndByte;
    if (mode == CrcMode::CrcInData && p.dataLength >= 2) {
      const bool crcOk = Crc16(body.data(), body.size()) == 0;
      p.dataLength -= 2;
      p.crcInData = p.bodyStart + p.bodyLength - 2;
      p.verdict = crcOk ? "CRC верна, " : "CRC неверна, ";
      if (!crcOk) p.check = ExchangeStatus::CrcError;
    }
    p.verdict += sumOk ? "КС верна" : "КС неверна";
    if (!endOk) p.verdict += ", неверный конечный байт";
    if (p.check == ExchangeStatus::Ok && !sumOk) p.check = ExchangeStatus::ChecksumError;
    if (p.check == ExchangeStatus::Ok && !endOk) p.check = ExchangeStatus::BadEndByte;
  }
  p.ok = true;
  return p;
}

}  // namespace

std::string HexWithMask(std::span<const std::uint8_t> bytes, const std::vector<bool>& masked) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += i < masked.size() && masked[i] ? std::string("**") : Hex2(bytes[i]);
  }
  return s;
}

Nanos TrafficMonitor::CharTime() const {
  // 11 bits a character at the most.
  return std::chrono::nanoseconds(11'000'000'000LL / BaudRateFor(settings_.BaudIndex));
}

void TrafficMonitor::OnBytes(TapDirection direction, std::span<const std::uint8_t> bytes, Nanos at) {
  if (!origin_) origin_ = at;
  if (bytes.empty()) {
    // A read that timed out: the burst is over.
    CloseBurst();
    if (direction == TapDirection::FromDevice && !silenceShown_ && sent_ != Sent::Nothing) {
      silenceShown_ = true;
      Emit(Stamp(at) + "  <-  (нет ответа)");
    }
    return;
  }
  silenceShown_ = false;
  // The bytes of a read were on the way for about their own length before it returned.
  Nanos began = at;
  if (direction == TapDirection::FromDevice) began -= CharTime() * static_cast<long>(bytes.size());
  if (open_ && (open_->direction != direction || began - open_->last > kBurstGap)) CloseBurst();
  if (!open_) open_ = Burst{direction, at, at, {}};
  open_->bytes.insert(open_->bytes.end(), bytes.begin(), bytes.end());
  open_->last = at;
}

void TrafficMonitor::Note(const std::string& text, Nanos at) {
  CloseBurst();
  if (!origin_) origin_ = at;
  Emit(Stamp(at) + "  ==  " + text);
}

void TrafficMonitor::Flush() { CloseBurst(); }

void TrafficMonitor::Clear() {
  lines_.clear();
  open_.reset();
  origin_.reset();
  silenceShown_ = false;
}

FileResult TrafficMonitor::Save(const std::string& path) {
  CloseBurst();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return FileResult::Failure(errno);
  for (const std::string& line : lines_) {
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF) {
      int err = errno;
      std::fclose(f);
      return FileResult::Failure(err);
    }
  }
  if (std::fclose(f) != 0) return FileResult::Failure(errno);
  return {};
}

void TrafficMonitor::Emit(std::string line) {
  lines_.push_back(line);
  if (sink_) sink_(lines_.back());
}

std::string TrafficMonitor::Stamp(Nanos at) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_.value_or(at)).count();
  if (ms < 0) ms = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6lld.%03lld", ms / 1000, ms % 1000);
  return buf;
}

void TrafficMonitor::CloseBurst() {
  if (!open_) return;
  Burst burst = std::move(*open_);
  open_.reset();
  std::vector<bool> masked(burst.bytes.size(), false);
  std::string decoded = burst.direction == TapDirection::ToDevice ? DecodeOutgoing(burst.bytes, masked)
                                                                   : DecodeIncoming(burst.bytes, masked);
  std::string line = Stamp(burst.start) + (burst.direction == TapDirection::ToDevice ? "  ->  " : "  <-  ") +
                     HexWithMask(burst.bytes, masked);
  if (!decoded.empty()) line += "  |  " + decoded;
  Emit(std::move(line));
}

std::string TrafficMonitor::DecodeOutgoing(const std::vector<std::uint8_t>& b, std::vector<bool>& masked) {
  lastOut_ = b;
  std::string text;
  if (b.size() == 1 && b[0] == kEnq) {
    sent_ = Sent::Enq;
    text = "ENQ";
  } else if (b.size() == 2 && b[0] != 0 && static_cast<std::uint8_t>(b[0] + b[1]) == 0) {
    sent_ = Sent::ReprogCommand;
    reprogReplies_ = 0;
    text = "команда репрограммации K=" + Hex2(b[0]) + " (" + Hex2(b[1]) + " = 256-K)";
  } else if (settings_.protocol() == ExchangeProtocol::Ft12 &&
             (b[0] == kFixedStart || b[0] == kVariableStart)) {
    const CrcMode mode = ModeOf(settings_);
    Ft12Parse p = ParseFt12(b, mode);
    if (!p.ok) {
      text = "неполный кадр FT1.2";
    } else {
      std::span<const std::uint8_t> command(b.data() + p.bodyStart + 2, p.dataLength);
      if (IsPasswordWrite(command)) {
        // The password and everything that sums or checks over it.
        masked[p.bodyStart + 2 + 3] = masked[p.bodyStart + 2 + 4] = true;
        if (p.crcInData) masked[p.crcInData] = masked[p.crcInData + 1] = true;
        masked[p.bodyStart + p.bodyLength] = true;
        if (mode == CrcMode::CrcInsteadOfChecksum) masked[p.bodyStart + p.bodyLength + 1] = true;
      }
      text = std::string("FT1.2 ") + (p.fixed ? "фикс." : "перем.") + ": C=" + Hex2(b[p.bodyStart]) +
             " A=" + Hex2(b[p.bodyStart + 1]) + " L=" + std::to_string(p.bodyLength) + ", " +
             DescribeCommand(command, masked, p.bodyStart + 2) + ", " + p.verdict;
      sent_ = Sent::Request;
      expected_ = ExpectedData(command);
      if (p.total < b.size()) text += ", лишние байты: " + std::to_string(b.size() - p.total);
    }
  } else if (b.size() >= 3 && b.size() == static_cast<std::size_t>(b[0]) + 2) {
    const std::size_t n = b[0];
    std::span<const std::uint8_t> command(b.data() + 1, n);
    if (IsPasswordWrite(command)) masked[4] = masked[5] = masked[6] = true;
    const bool ok = Sum(std::span<const std::uint8_t>(b.data() + 1, n + 1)) == 0;
    text = "запрос: N=" + std::to_string(n) + ", " + DescribeCommand(command, masked, 1) +
           (ok ? ", КС верна" : ", КС неверна");
    sent_ = Sent::Request;
    expected_ = ExpectedData(command);
  } else if (sent_ == Sent::ReprogCommand || sent_ == Sent::ReprogData) {
    sent_ = Sent::ReprogData;
    reprogReplies_ = 0;
    text = "кадр данных репрограммации, " + std::to_string(b.size()) + " байт";
  }
  lastOutMask_ = masked;
  return text;
}

std::string TrafficMonitor::DecodeAnswer(std::span<const std::uint8_t> data) {
  // The data and their checksum, no count byte.
  std::string s = "ответ: " + std::to_string(data.empty() ? 0 : data.size() - 1) + " байт данных и КС";
  ExchangeStatus status;
  if (data.size() < expected_ + 1) status = ExchangeStatus::IncompleteData;
  else status = Sum(data.first(expected_ + 1)) == 0 ? ExchangeStatus::Ok : ExchangeStatus::ReplyChecksumError;
  if (data.size() >= expected_ + 1) s += Sum(data.first(expected_ + 1)) == 0 ? ", КС верна" : ", КС неверна";
  return s + " => " + StatusText(status);
}

std::string TrafficMonitor::DecodeIncoming(const std::vector<std::uint8_t>& b, std::vector<bool>& masked) {
  // A two-wire line returns what was sent before the answer.
  if (!lastOut_.empty() && b.size() >= lastOut_.size() &&
      std::equal(lastOut_.begin(), lastOut_.end(), b.begin())) {
    for (std::size_t i = 0; i < lastOutMask_.size(); ++i) masked[i] = lastOutMask_[i];
    std::vector<std::uint8_t> rest(b.begin() + static_cast<std::ptrdiff_t>(lastOut_.size()), b.end());
    std::string text = "эхо";
    if (!rest.empty()) {
      std::vector<std::uint8_t> saved = lastOut_;
      lastOut_.clear();
      std::vector<bool> restMask(rest.size(), false);
      std::string more = DecodeIncoming(rest, restMask);
      for (std::size_t i = 0; i < restMask.size(); ++i) masked[saved.size() + i] = restMask[i];
      if (!more.empty()) text += "; " + more;
      lastOut_ = saved;
    }
    return text;
  }

  if (sent_ == Sent::ReprogCommand || sent_ == Sent::ReprogData) {
    std::string text;
    for (std::uint8_t v : b) {
      if (!text.empty()) text += "; ";
      if (reprogReplies_++ == 0)
        text += v == 0 ? "подтверждение: принято"
                       : "подтверждение " + Hex2(v) + ": " + StatusText(13);
      else
        text += v == 0 ? "выполнено" : "ошибка выполнения " + Hex2(v);
    }
    return text;
  }

  if (settings_.protocol() == ExchangeProtocol::Ft12) {
    if (b.size() == 1 && b[0] == kSingleA2)
      return expected_ == 0 ? "одиночный символ A2 => OK" : "одиночный символ A2 => " + StatusText(37);
    if (b.size() == 1 && b[0] == kSingleE5) return "одиночный символ E5 => " + StatusText(38);
    if (b[0] == kFixedStart || b[0] == kVariableStart) {
      Ft12Parse p = ParseFt12(b, ModeOf(settings_));
      if (!p.ok) return "неполный кадр FT1.2 => " + StatusText(ExchangeStatus::IncompleteData);
      const std::uint8_t c = b[p.bodyStart], a = b[p.bodyStart + 1];
      std::string text = std::string("FT1.2 ") + (p.fixed ? "фикс." : "перем.") + ": C=" + Hex2(c) +
                         " A=" + Hex2(a) + " L=" + std::to_string(p.bodyLength) + ", данные " +
                         std::to_string(p.dataLength) + " байт, " + p.verdict;
      ExchangeStatus status = ExchangeStatus::Ok;
      if (c != 0x00) status = ExchangeStatus::BadControlField;
      if (a != settings_.NetworkNumber) status = ExchangeStatus::BadAddress;
      if (status == ExchangeStatus::Ok) status = p.check;
      if (status == ExchangeStatus::Ok && p.dataLength < expected_) status = ExchangeStatus::IncompleteData;
      if (p.total < b.size()) text += ", лишние байты: " + std::to_string(b.size() - p.total);
      return text + " => " + StatusText(status);
    }
    return {};
  }

  if (b.size() == 1 && b[0] == kReady) return "готов (ответ на ENQ)";
  if (b[0] == kNak) return "NAK => " + StatusText(ExchangeStatus::SendChecksumRejected);
  if (b[0] == kAck) {
    if (b.size() == 1 && expected_ == 0) return "ACK => OK";
    if (b.size() == 1) return "ACK";
    return "ACK; " + DecodeAnswer(std::span<const std::uint8_t>(b).subspan(1));
  }
  if (sent_ == Sent::Request && b.size() > 1) return DecodeAnswer(b);
  return {};
}

}  // namespace namelor
