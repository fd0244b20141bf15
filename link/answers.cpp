/*
 * Judges answer bytes without touching a port, so a status depends on the arguments alone. For
 * FT1.2 the stages have a fixed order: the start gives the body length, the fields are judged
 * next, and only then does the trailer's result count towards the status. ReadFt12Answer runs
 * these stages over one buffer; a caller that reads piece by piece must keep the same order,
 * because later stages rely on what earlier ones refused.
 */
#include "link/answers.h"

#include "link/crc16.h"
#include "link/line_bytes.h"

namespace namelor {

using namespace linebytes;

namespace {
std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  std::uint8_t s = 0;
  for (std::uint8_t b : bytes) s = static_cast<std::uint8_t>(s + b);
  return s;
}
}  // namespace

std::optional<ExchangeStatus> TraditionalReplyOf(std::uint8_t b) {
  if (b == kAck) return ExchangeStatus::Ok;
  if (b == kNak) return ExchangeStatus::SendChecksumRejected;
  return std::nullopt;
}

ExchangeStatus CheckTraditionalData(std::span<const std::uint8_t> answer, std::size_t expected) {
  if (answer.size() < expected + 1) return ExchangeStatus::IncompleteData;
  // The sum wraps at 256: data 0x10 0x20 with checksum 0xD0 add up to 0x100, which leaves 0. Bytes
  // past the checksum are ignored.
  return Sum(answer.first(expected + 1)) == 0 ? ExchangeStatus::Ok : ExchangeStatus::ReplyChecksumError;
}

std::size_t Ft12StartLength(std::uint8_t first) { return first == kVariableStart ? 4 : 1; }

Ft12Start ReadFt12Start(std::span<const std::uint8_t> start, CrcMode mode) {
  Ft12Start s;
  if (start.empty()) return s;
  switch (start[0]) {
    case kSingleA2: s.status = ExchangeStatus::SingleCharA2; s.length = 1; return s;
    case kSingleE5: s.status = ExchangeStatus::SingleCharE5; s.length = 1; return s;
    case kFixedStart:
      s.status = ExchangeStatus::Ok;
      s.fixed = true;
      s.length = 1;
      s.bodyLength = mode == CrcMode::CrcInData ? 8 : 6;  // C, A, four data (and the CRC)
      return s;
    case kVariableStart:
      if (start.size() < 4) {
        s.status = ExchangeStatus::NoReceiveAck;
        return s;
      }
      s.length = 4;
      // The repeated 0x68 is tested before the two lengths, so a frame wrong in both gives
      // BadStartByte. The body length is filled in even then, and counts only when the status is
      // Ok.
      if (start[3] != kVariableStart) s.status = ExchangeStatus::BadStartByte;
      else if (start[1] != start[2]) s.status = ExchangeStatus::LengthMismatch;
      else s.status = ExchangeStatus::Ok;
      s.bodyLength = start[1];
      return s;
    default: return s;
  }
}

ExchangeStatus CheckFt12Fields(std::span<const std::uint8_t> body, std::size_t bodyLength, std::uint8_t network) {
  // An empty body with an announced length of 2 or more passes here; the missing bytes come out
  // later as IncompleteData.
  if (body.size() >= 2 && body[1] != network) return ExchangeStatus::BadAddress;
  if (!body.empty() && body[0] != 0x00) return ExchangeStatus::BadControlField;
  if (bodyLength == 0) return ExchangeStatus::BadControlField;
  if (bodyLength == 1) return ExchangeStatus::BadAddress;
  return ExchangeStatus::Ok;
}

Ft12Checks CheckFt12Trailer(std::span<const std::uint8_t> body, std::span<const std::uint8_t> trailer, CrcMode mode) {
  Ft12Checks c;
  c.dataLength = body.size() >= 2 ? body.size() - 2 : 0;
  // With under two trailer bytes the status stays Ok though nothing was checked, so callers test
  // for the trailer first.
  if (trailer.size() < 2) return c;
  if (mode == CrcMode::CrcInsteadOfChecksum) {
    // The CRC over the body and itself leaves 0.
    std::vector<std::uint8_t> checked(body.begin(), body.end());
    checked.insert(checked.end(), trailer.begin(), trailer.begin() + 2);
    c.crcChecked = true;
    c.crcOk = Crc16(checked.data(), checked.size()) == 0;
    if (!c.crcOk) c.status = ExchangeStatus::CrcError;
    return c;
  }
  if (mode == CrcMode::CrcInData) {
    c.crcChecked = true;
    c.crcOk = Crc16(body.data(), body.size()) == 0;
    // A fixed frame's body of 8 gives 6 without C and A, then 4 without the CRC.
    if (c.dataLength >= 2) c.dataLength -= 2;
  }
  c.sumChecked = true;
  c.sumOk = trailer[0] == Sum(body);
  c.endOk = trailer[1] == kEndByte;
  if (c.crcChecked && !c.crcOk) c.status = ExchangeStatus::CrcError;
  else if (!c.sumOk) c.status = ExchangeStatus::ChecksumError;
  else if (!c.endOk) c.status = ExchangeStatus::BadEndByte;
  return c;
}

// Call only after CheckFt12Fields gave Ok: it refuses an announced length under 2, and the
// short-body test comes first, so the unsigned `bodyReceived - 2` cannot wrap.
ExchangeStatus Ft12BodyStatus(const Ft12Checks& checks, std::size_t bodyReceived, std::size_t bodyLength,
                              std::size_t expected) {
  if (checks.status != ExchangeStatus::Ok) return checks.status;
  // An answer that checks out but carries fewer data than were asked for
  // would leave part of the reply buffer stale.
  if (bodyReceived < bodyLength || bodyReceived - 2 < expected) return ExchangeStatus::IncompleteData;
  return ExchangeStatus::Ok;
}

Ft12Reading ReadFt12Answer(std::span<const std::uint8_t> bytes, CrcMode mode, std::uint8_t network,
                           std::size_t expected) {
  Ft12Reading r;
  if (bytes.empty()) return r;
  r.start = ReadFt12Start(bytes.first(std::min(bytes.size(), Ft12StartLength(bytes[0]))), mode);
  r.status = r.start.status;
  r.total = r.start.length;
  if (r.status != ExchangeStatus::Ok) return r;
  r.bodyStart = r.start.length;
  // An Ok start has all its bytes in the buffer, so the subtraction cannot wrap.
  r.bodyReceived = std::min(r.start.bodyLength, bytes.size() - r.bodyStart);
  auto body = bytes.subspan(r.bodyStart, r.bodyReceived);
  auto trailer = bytes.subspan(r.bodyStart + r.bodyReceived);
  r.trailerPresent = trailer.size() >= 2;
  r.total = r.bodyStart + r.bodyReceived + std::min<std::size_t>(trailer.size(), 2);
  r.checks = CheckFt12Trailer(body, trailer, mode);
  r.status = CheckFt12Fields(body, r.start.bodyLength, network);
  if (r.status != ExchangeStatus::Ok) return r;  // the exchange reads no trailer then
  if (!r.trailerPresent) {
    r.status = ExchangeStatus::IncompleteData;
    return r;
  }
  r.status = Ft12BodyStatus(r.checks, r.bodyReceived, r.start.bodyLength, expected);
  return r;
}

}  // namespace namelor
