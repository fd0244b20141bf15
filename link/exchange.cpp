#include "link/exchange.h"

#include <algorithm>

#include "link/answer_wait.h"
#include "link/crc16.h"
#include "link/line_bytes.h"

namespace namelor {

namespace {
// Whole seconds, rounded up, that count characters of 11 bits take at the
// rate of a baud index.
int WireSeconds(std::size_t count, std::uint8_t baudIndex) {
  const long long bits = 11LL * static_cast<long long>(count);
  const long long baud = BaudRateFor(baudIndex);
  return static_cast<int>((bits + baud - 1) / baud);
}
}  // namespace

namespace {

using namespace linebytes;

constexpr std::uint8_t kRequestControl = 0x40;

// The longest wait for an FT1.2 answer's body before reading it (the body
// bytes are read one at a time, each under its own time-out).
constexpr std::chrono::milliseconds kLongestBodyWait(100);

bool RequestUsable(const RequestDescriptor& request, std::span<std::uint8_t> reply, std::size_t expected) {
  return request.Count() <= kMaxCommandBytes && reply.size() >= expected;
}

CrcMode EffectiveCrcMode(std::uint8_t stored) {
  if (stored == static_cast<std::uint8_t>(CrcMode::CrcInData)) return CrcMode::CrcInData;
  if (stored == static_cast<std::uint8_t>(CrcMode::CrcInsteadOfChecksum)) return CrcMode::CrcInsteadOfChecksum;
  return CrcMode::CrcOff;
}

}  // namespace

std::span<const std::uint8_t> RequestDescriptor::Command() const {
  if (Count() > kMaxCommandBytes) return {};
  return {bytes.data() + 1, Count()};
}

RequestDescriptor RequestDescriptor::Of(std::span<const std::uint8_t> command) {
  RequestDescriptor r;
  // A descriptor of more than 139 command bytes keeps its count, so that the
  // exchanges refuse it instead of sending a cut request.
  r.bytes[0] = static_cast<std::uint8_t>(std::min<std::size_t>(command.size(), 255));
  std::copy_n(command.begin(), std::min(command.size(), kMaxCommandBytes), r.bytes.begin() + 1);
  return r;
}

RequestDescriptor RequestDescriptor::Of(std::initializer_list<std::uint8_t> command) {
  return Of(std::span<const std::uint8_t>(command.begin(), command.size()));
}

RequestDescriptor ReadVersion() { return RequestDescriptor::Of({1, 64, 30}); }
RequestDescriptor ReadModelMark() { return RequestDescriptor::Of({1, 65, 30}); }
RequestDescriptor ReadStatus() { return RequestDescriptor::Of({1, 64, 0}); }
RequestDescriptor WritePasswordComplement(std::uint8_t hi, std::uint8_t lo) {
  return RequestDescriptor::Of({5, 64, 7, static_cast<std::uint8_t>(~hi), static_cast<std::uint8_t>(~lo)});
}
RequestDescriptor WritePassword(std::uint8_t hi, std::uint8_t lo) {
  return RequestDescriptor::Of({5, 64, 8, hi, lo});
}
RequestDescriptor RestartController() { return RequestDescriptor::Of({8}); }
RequestDescriptor StopController() { return RequestDescriptor::Of({9}); }
RequestDescriptor ReleaseController() { return RequestDescriptor::Of({11}); }
RequestDescriptor CopyToBuffer(std::uint8_t x) { return RequestDescriptor::Of({15, x}); }
RequestDescriptor ReadBlock128(std::uint8_t hi, std::uint8_t lo) { return RequestDescriptor::Of({2, hi, lo, 0x80}); }
RequestDescriptor ReadBlock64(std::uint8_t hi, std::uint8_t lo, std::uint8_t x) {
  return RequestDescriptor::Of({3, hi, lo, x});
}

std::string StatusText(int code) {
  if (code >= 0 && code < static_cast<int>(StatusTexts.size())) return StatusTexts[static_cast<std::size_t>(code)];
  switch (code) {
    case kListRead: return "список имен прочитан";
    case 8: return "ошибка записи в порт";
    case kListWritten: return "список имен записан";
    case 11: return "несовп CRC приема";
    case 12: return "нет подтв. команды";
    case 13: return "несовп КС команды";
    case 14: return "нет подтв. выполнения";
    case 15: return "ошибка выполнения";
    case 16: return "записанный список не подтвержден";
    case 18: return "несовп комплекта";
    case 30: return "неверное поле управления";
    case 31: return "неверный адрес ответа";
    case 33: return "несовп длины кадра";
    case 34: return "неверный старт. байт";
    case 35: return "неверный конечный байт";
    case 36: return "несовп КС кадра";
    case 37: return "ответ A2";
    case 38: return "ответ E5";
    case 39: return "неверный запрос";
    case 40: return "устройство порта отключено";
    default: return "ошибка " + std::to_string(code);
  }
}

std::vector<std::uint8_t> PrepareTraditionalFrame(RequestDescriptor& request) {
  const std::size_t n = request.Count();
  if (n > kMaxCommandBytes) return {};
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i <= n; ++i) sum = static_cast<std::uint8_t>(sum + request.bytes[i]);
  request.bytes[n + 1] = static_cast<std::uint8_t>(0 - sum);
  return {request.bytes.begin(), request.bytes.begin() + static_cast<std::ptrdiff_t>(n + 2)};
}

std::vector<std::uint8_t> Ft12Frame::Bytes() const {
  std::vector<std::uint8_t> all(start);
  all.insert(all.end(), body.begin(), body.end());
  all.insert(all.end(), trailer.begin(), trailer.end());
  return all;
}

Ft12Frame BuildFt12Frame(const RequestDescriptor& request, std::uint8_t network, std::uint8_t crcMode) {
  const CrcMode mode = EffectiveCrcMode(crcMode);
  auto command = request.Command();
  Ft12Frame f;
  f.body = {kRequestControl, network};
  f.body.insert(f.body.end(), command.begin(), command.end());
  const bool fixed = command.size() <= 4;
  if (fixed) f.body.resize(2 + 4, 0);  // four data bytes in all
  if (mode == CrcMode::CrcInData) {
    std::uint16_t crc = Crc16(f.body.data(), f.body.size());
    f.body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.body.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  if (fixed) {
    f.start = {kFixedStart};
  } else {
    auto length = static_cast<std::uint8_t>(f.body.size());  // N + 2, or N + 4 with the CRC
    f.start = {kVariableStart, length, length, kVariableStart};
  }
  if (mode == CrcMode::CrcInsteadOfChecksum) {
    std::uint16_t crc = Crc16(f.body.data(), f.body.size());
    f.trailer = {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
  } else {
    std::uint8_t sum = 0;
    for (std::uint8_t b : f.body) sum = static_cast<std::uint8_t>(sum + b);
    f.trailer = {sum, kEndByte};
  }
  return f;
}

ExchangeStatus ExchangeRequest(SerialPort& port, RequestDescriptor& request,
                               std::span<std::uint8_t> reply, std::size_t expected) {
  if (port.Gone()) return ExchangeStatus::DeviceGone;
  ExchangeStatus status;
  if (port.Settings().protocol() == ExchangeProtocol::Traditional) {
    status = ExchangeTraditional(port, request, reply, expected);
  } else {
    status = ExchangeFt12(port, request, reply, expected);
    if (expected == 0 && status == ExchangeStatus::SingleCharA2) status = ExchangeStatus::Ok;
  }
  return port.Gone() ? ExchangeStatus::DeviceGone : status;
}

ExchangeStatus ExchangeTraditional(SerialPort& port, RequestDescriptor& request,
                                   std::span<std::uint8_t> reply, std::size_t expected) {
  if (!RequestUsable(request, reply, expected)) return ExchangeStatus::BadRequest;
  Clock& clock = port.GetClock();
  const LinkSettings& settings = port.Settings();

  const std::vector<std::uint8_t> frame = PrepareTraditionalFrame(request);
  ExchangeStatus result = ExchangeStatus::NoAck;
  std::uint8_t b = 0;

  port.SetReadTimeout(1);
  port.LineToTransmit();
  const bool enqSent = port.PortWrite(&kEnq, 1);
  port.LineToReceive();
  if (!enqSent) result = ExchangeStatus::WriteFailed;

  // Start handshake: the controller answers ENQ with 0x04; anything else (the
  // echo of ENQ on a two-wire line) is passed over.
  bool ready = false;
  Nanos start = clock.Now();
  while (enqSent && LinkUnitsSince(clock, start) < 2) {
    if (port.PortRead(&b, 1) == 0) {
      result = ExchangeStatus::NoStartAck;
      break;
    }
    if (b == kReady) {
      ready = true;
      break;
    }
  }

  if (ready) {
    clock.SleepFor(std::chrono::milliseconds(2));
    port.LineToTransmit();
    port.PurgeInput();
    const Nanos sentAt = clock.Now();
    const bool frameSent = port.PortWrite(frame.data(), frame.size());
    port.LineToReceive();

    // A two-wire line returns the frame before the controller's answer.
    std::size_t echo = settings.link() == LinkType::CurrentLoopTwoWire ? frame.size() : 0;
    result = frameSent ? ExchangeStatus::NoAck : ExchangeStatus::WriteFailed;
    start = clock.Now();
    while (frameSent && !port.Gone() && LinkUnitsSince(clock, start) < 2) {
      if (port.PortRead(&b, 1) == 0) continue;
      if (echo > 0) {
        --echo;
        continue;
      }
      if (b == kAck) {
        result = ExchangeStatus::Ok;
        break;
      }
      if (b == kNak) {
        result = ExchangeStatus::SendChecksumRejected;
        break;
      }
    }

    if (result == ExchangeStatus::Ok && expected > 0) {
      // The data and their checksum, no count byte.
      // 4 s, or longer when the answer cannot cross the line in 4 s (a
      // 128-byte block takes 4.7 s at 300 baud).
      const std::chrono::milliseconds timeout(1000LL * std::max(4, WireSeconds(expected + 1, settings.BaudIndex) + 1));
      // The frame, ACK, the data and their checksum cross the line one after
      // the other; the time waited for them counts against the time-out.
      const auto waited = AwaitCharacters(port, sentAt, frame.size() + 1 + expected + 1, timeout);
      port.SetReadTimeoutMs(static_cast<int>((timeout - waited).count()));
      std::vector<std::uint8_t> answer(expected + 1);
      std::size_t got = port.PortRead(answer.data(), answer.size());
      std::copy_n(answer.begin(), std::min(got, reply.size()), reply.begin());
      if (got < answer.size()) {
        result = ExchangeStatus::IncompleteData;
      } else {
        std::uint8_t sum = 0;
        for (std::uint8_t v : answer) sum = static_cast<std::uint8_t>(sum + v);
        if (sum != 0) result = ExchangeStatus::ReplyChecksumError;
      }
    }
  }

  port.Hooks().ProcessMessages();
  port.LineToTransmit();
  return result;
}

ExchangeStatus ExchangeFt12(SerialPort& port, RequestDescriptor& request,
                            std::span<std::uint8_t> reply, std::size_t expected) {
  if (!RequestUsable(request, reply, expected)) return ExchangeStatus::BadRequest;
  Clock& clock = port.GetClock();
  const LinkSettings& settings = port.Settings();
  const CrcMode mode = EffectiveCrcMode(settings.Crc);
  const std::uint8_t network = settings.NetworkNumber;

  const Ft12Frame frame = BuildFt12Frame(request, network, settings.Crc);

  port.SetReadTimeout(1);
  port.PurgeInput();
  // An answer that came after its time-out may still be arriving: wait until
  // the line is quiet for a few character times (at most one unit), so that
  // its bytes are not taken as the answer to this request. After two sound
  // answers in a row none can be on its way.
  const int soundBefore = port.SoundAnswersInARow();
  if (soundBefore < 2) {
    const int quietMs = std::max(5, static_cast<int>((3 * 11 * 1000 + BaudRateFor(settings.BaudIndex) - 1) /
                                                     BaudRateFor(settings.BaudIndex)));
    port.SetReadTimeoutMs(quietMs);
    const Nanos quietStart = clock.Now();
    std::uint8_t stray = 0;
    while (port.PortRead(&stray, 1) == 1 && LinkUnitsSince(clock, quietStart) < 1) {
    }
    port.SetReadTimeout(1);
  }
  port.LineToTransmit();
  const Nanos sentAt = clock.Now();
  if (!port.PortWrite(frame.start) || !port.PortWrite(frame.body) || !port.PortWrite(frame.trailer))
    return ExchangeStatus::WriteFailed;
  port.LineToReceive();
  port.SetReadTimeout(1);

  std::uint8_t b = 0;
  const std::size_t frameLength = frame.start.size() + frame.body.size() + frame.trailer.size();
  if (settings.link() == LinkType::CurrentLoopTwoWire) {
    Nanos start = clock.Now();
    for (std::size_t dropped = 0; dropped < frameLength && LinkUnitsSince(clock, start) < 1; ++dropped)
      if (port.PortRead(&b, 1) == 0) break;
  }

  if (port.PortRead(&b, 1) == 0) return ExchangeStatus::NoStartAck;
  std::size_t bodyLength = 0;
  std::size_t startLength = 1;
  switch (b) {
    case kSingleA2: return ExchangeStatus::SingleCharA2;
    case kSingleE5: return ExchangeStatus::SingleCharE5;
    case kFixedStart: bodyLength = mode == CrcMode::CrcInData ? 8 : 6; break;
    case kVariableStart: {
      startLength = 4;
      std::uint8_t header[3] = {};
      if (port.PortRead(header, 3) < 3) return ExchangeStatus::NoReceiveAck;
      if (header[2] != kVariableStart) return ExchangeStatus::BadStartByte;
      if (header[0] != header[1]) return ExchangeStatus::LengthMismatch;
      bodyLength = header[0];
      break;
    }
    default: return ExchangeStatus::NoStartAck;
  }

  // Body: C must be 0x00, A the network number; data beyond the expected
  // count are received and checked but not stored. A mismatch does not stop
  // the reading of the body.
  const int t = settings.BaudIndex <= 1 ? 5 : 2;
  const std::chrono::milliseconds perByte(1000LL * t);
  port.SetReadTimeout(t);
  // The body may take longer than t units to arrive at a low rate (a
  // 64-byte answer in CrcInData, or a 128-byte block, at 300 baud).
  const double bodyUnits =
      std::max<double>(t, static_cast<double>(WireSeconds(bodyLength, settings.BaudIndex)) /
                                  (static_cast<double>(kLinkTimeUnit.count()) / 1e9) + 1.0);
  std::array<std::uint8_t, 256> body{};  // a body is at most 255 bytes
  std::uint8_t sum = 0;
  std::size_t index = 0;
  ExchangeStatus fieldError = ExchangeStatus::Ok;
  Nanos start = clock.Now();
  // The request, the answer's start, its body and trailer cross the line one
  // after the other. The time waited for them counts against the first byte's
  // time-out. A controller that stops in the middle of the body is noticed
  // at most the wait (100 ms) late.
  const auto waited = AwaitCharacters(port, sentAt, frameLength + startLength + bodyLength + 2,
                                      std::min(perByte, kLongestBodyWait));
  if (waited.count() > 0) port.SetReadTimeoutMs(static_cast<int>((perByte - waited).count()));
  for (bool first = true; index < bodyLength && !port.Gone() && LinkUnitsSince(clock, start) < bodyUnits;
       first = false) {
    const std::size_t got = port.PortRead(&b, 1);
    if (first && waited.count() > 0) port.SetReadTimeout(t);
    if (got == 0) continue;
    sum = static_cast<std::uint8_t>(sum + b);
    body[index] = b;
    if (index == 0 && b != 0x00) fieldError = ExchangeStatus::BadControlField;
    if (index == 1 && b != network) fieldError = ExchangeStatus::BadAddress;  // stands over a bad C
    if (index >= 2 && index - 2 < expected) reply[index - 2] = b;
    ++index;
  }
  // A variable answer too short to carry C and A has neither right.
  if (fieldError == ExchangeStatus::Ok && bodyLength < 2)
    fieldError = bodyLength == 0 ? ExchangeStatus::BadControlField : ExchangeStatus::BadAddress;
  if (fieldError != ExchangeStatus::Ok) return fieldError;  // the trailer is not read

  std::uint8_t trailer[2] = {};
  if (port.PortRead(trailer, 2) < 2) return ExchangeStatus::IncompleteData;

  ExchangeStatus result = ExchangeStatus::Ok;
  if (mode == CrcMode::CrcInsteadOfChecksum) {
    std::array<std::uint8_t, 258> checked{};
    std::copy_n(body.begin(), index, checked.begin());
    checked[index] = trailer[0];
    checked[index + 1] = trailer[1];
    if (Crc16(checked.data(), index + 2) != 0) result = ExchangeStatus::CrcError;
  } else {
    if (mode == CrcMode::CrcInData && Crc16(body.data(), index) != 0) result = ExchangeStatus::CrcError;
    else if (trailer[0] != sum) result = ExchangeStatus::ChecksumError;
    else if (trailer[1] != kEndByte) result = ExchangeStatus::BadEndByte;
  }
  // An answer that checks out but carries fewer data than were asked for
  // would leave part of the reply buffer stale.
  if (result == ExchangeStatus::Ok && (index < bodyLength || index - 2 < expected))
    result = ExchangeStatus::IncompleteData;
  if (result == ExchangeStatus::Ok) port.SetSoundAnswersInARow(soundBefore + 1);
  return result;
}

}  // namespace namelor
