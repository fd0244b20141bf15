#include "link/exchange.h"

#include <algorithm>
#include <chrono>

#include "link/answer_wait.h"
#include "link/answers.h"
#include "link/crc16.h"
#include "link/line_bytes.h"

namespace namelor {

namespace {

using namespace linebytes;

constexpr std::uint8_t kRequestControl = 0x40;

// The longest wait for an FT1.2 answer's body before reading it (the body
// bytes are read one at a time, each under its own time-out).
constexpr std::chrono::milliseconds kLongestBodyWait(100);

bool RequestUsable(const RequestDescriptor& request, std::span<std::uint8_t> reply, std::size_t expected) {
  return request.Count() <= kMaxCommandBytes && reply.size() >= expected;
}

// The time `count` characters take on the line at a baud index, in whole
// seconds rounded up (the read time-outs the exchange sets are whole seconds).
std::chrono::seconds WireSeconds(std::size_t count, std::uint8_t baudIndex) {
  return std::chrono::ceil<std::chrono::seconds>(WireTime(count, BaudRateFor(baudIndex)));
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

RequestDescriptor ReadVersion() { return RequestDescriptor::Of({kFnRead, 64, 30}); }
RequestDescriptor ReadModelMark() { return RequestDescriptor::Of({kFnRead, 65, 30}); }
RequestDescriptor ReadStatus() { return RequestDescriptor::Of({kFnRead, 64, 0}); }
RequestDescriptor WritePasswordComplement(std::uint8_t hi, std::uint8_t lo) {
  return RequestDescriptor::Of({kFnWrite, kPasswordPage, kPasswordComplementCell, static_cast<std::uint8_t>(~hi),
                                static_cast<std::uint8_t>(~lo)});
}
RequestDescriptor WritePassword(std::uint8_t hi, std::uint8_t lo) {
  return RequestDescriptor::Of({kFnWrite, kPasswordPage, kPasswordCell, hi, lo});
}
RequestDescriptor RestartController() { return RequestDescriptor::Of({kFnRestart}); }
RequestDescriptor StopController() { return RequestDescriptor::Of({kFnStop}); }
RequestDescriptor ReleaseController() { return RequestDescriptor::Of({kFnRelease}); }
RequestDescriptor CopyToBuffer(std::uint8_t x) { return RequestDescriptor::Of({kFnCopyToBuffer, x}); }
RequestDescriptor ReadBlock128(std::uint8_t hi, std::uint8_t lo) {
  return RequestDescriptor::Of({kFnReadBlock, hi, lo, 0x80});
}
RequestDescriptor ReadBlock64(std::uint8_t hi, std::uint8_t lo, std::uint8_t x) {
  return RequestDescriptor::Of({kFnReadPart, hi, lo, x});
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
  const CrcMode mode = CrcModeOf(crcMode);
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

namespace {

// ENQ, then the controller's ready byte 0x04; anything else (the echo of ENQ
// on a two-wire line) is passed over. Ok once the ready byte has come.
ExchangeStatus AwaitReady(SerialPort& port) {
  port.LineToTransmit();
  const bool enqSent = port.PortWrite(&kEnq, 1);
  port.LineToReceive();
  if (!enqSent) return ExchangeStatus::WriteFailed;
  std::uint8_t b = 0;
  for (Deadline handshake(port.GetClock(), 2 * kLinkTimeUnit); !handshake.Expired();) {
    if (port.PortRead(&b, 1) == 0) return ExchangeStatus::NoStartAck;
    if (b == kReady) return ExchangeStatus::Ok;
  }
  return ExchangeStatus::NoAck;
}

// The frame, 2 ms after the ready byte, and the controller's verdict on it;
// a two-wire line returns the frame before the verdict. `sentAt`: when the
// frame started.
ExchangeStatus SendFrame(SerialPort& port, const std::vector<std::uint8_t>& frame, Nanos& sentAt) {
  using namespace std::chrono_literals;
  Clock& clock = port.GetClock();
  clock.SleepFor(2ms);
  port.LineToTransmit();
  port.PurgeInput();
  sentAt = clock.Now();
  const bool frameSent = port.PortWrite(frame.data(), frame.size());
  port.LineToReceive();
  if (!frameSent) return ExchangeStatus::WriteFailed;

  std::size_t echo = port.Settings().link() == LinkType::CurrentLoopTwoWire ? frame.size() : 0;
  std::uint8_t b = 0;
  for (Deadline acknowledge(clock, 2 * kLinkTimeUnit); !port.Gone() && !acknowledge.Expired();) {
    if (port.PortRead(&b, 1) == 0) continue;
    if (echo > 0) {
      --echo;
      continue;
    }
    if (auto verdict = TraditionalReplyOf(b)) return *verdict;
  }
  return ExchangeStatus::NoAck;
}

// The data and their checksum after the acknowledgement, no count byte.
ExchangeStatus ReceiveData(SerialPort& port, Nanos sentAt, std::size_t frameSize, std::span<std::uint8_t> reply,
                           std::size_t expected) {
  using namespace std::chrono_literals;
  // 4 s, or longer when the answer cannot cross the line in 4 s (a 128-byte
  // block takes 4.7 s at 300 baud).
  const std::chrono::milliseconds timeout =
      std::max<std::chrono::seconds>(4s, WireSeconds(expected + 1, port.Settings().BaudIndex) + 1s);
  // The frame, ACK, the data and their checksum cross the line one after
  // the other; the time waited for them counts against the time-out.
  const auto waited = AwaitCharacters(port, sentAt, frameSize + 1 + expected + 1, timeout);
  port.SetReadTimeout(timeout - waited);
  std::vector<std::uint8_t> answer(expected + 1);
  const std::size_t got = port.PortRead(answer.data(), answer.size());
  std::copy_n(answer.begin(), std::min(got, reply.size()), reply.begin());
  return CheckTraditionalData(std::span<const std::uint8_t>(answer).first(got), expected);
}

}  // namespace

ExchangeStatus ExchangeTraditional(SerialPort& port, RequestDescriptor& request,
                                   std::span<std::uint8_t> reply, std::size_t expected) {
  using namespace std::chrono_literals;
  if (!RequestUsable(request, reply, expected)) return ExchangeStatus::BadRequest;
  const std::vector<std::uint8_t> frame = PrepareTraditionalFrame(request);
  port.SetReadTimeout(1s);
  Nanos sentAt{};
  ExchangeStatus result = AwaitReady(port);
  if (result == ExchangeStatus::Ok) result = SendFrame(port, frame, sentAt);
  if (result == ExchangeStatus::Ok && expected > 0) result = ReceiveData(port, sentAt, frame.size(), reply, expected);
  port.Hooks().PollStop();
  port.LineToTransmit();
  return result;
}

namespace {

// An answer that came after its time-out may still be arriving: waits until
// the line is quiet for a few character times (at most one unit), so that
// its bytes are not taken as the answer to the next request.
void DrainStrayBytes(SerialPort& port) {
  using namespace std::chrono_literals;
  const auto quiet = std::max<std::chrono::milliseconds>(
      5ms, std::chrono::ceil<std::chrono::milliseconds>(WireTime(3, BaudRateFor(port.Settings().BaudIndex))));
  port.SetReadTimeout(quiet);
  std::uint8_t stray = 0;
  for (Deadline bound(port.GetClock(), kLinkTimeUnit); port.PortRead(&stray, 1) == 1 && !bound.Expired();) {
  }
  port.SetReadTimeout(1s);
}

// The start of the answer: a single character, 0x10, or 0x68 L L 0x68.
Ft12Start ReadStart(SerialPort& port, CrcMode mode) {
  std::uint8_t start[4] = {};
  if (port.PortRead(start, 1) == 0) return Ft12Start{};  // NoStartAck
  const std::size_t length = Ft12StartLength(start[0]);
  const std::size_t got = 1 + (length > 1 ? port.PortRead(start + 1, length - 1) : 0);
  return ReadFt12Start(std::span<const std::uint8_t>(start, got), mode);
}

// The body: all bytes announced, or as many as come in time. The data beyond
// the expected count are received and checked but not stored. The last of
// the answer's characters is the `toLast`-th on the line from `sentAt`: they
// are waited for before the first read (at most 100 ms), and that wait counts
// against the first byte's time-out. A controller that stops in the middle
// of the body is therefore noticed at most that wait late.
std::size_t ReadBody(SerialPort& port, std::size_t bodyLength, std::span<std::uint8_t> body,
                     std::span<std::uint8_t> reply, std::size_t expected, Nanos sentAt, std::size_t toLast) {
  using namespace std::chrono_literals;
  const LinkSettings& settings = port.Settings();
  const std::chrono::seconds t = settings.BaudIndex <= 1 ? 5s : 2s;
  port.SetReadTimeout(t);
  // t link units, or longer when the body cannot arrive in that time at a
  // low rate (a 64-byte answer in CrcInData, or a 128-byte block, at 300 baud).
  const Nanos bound = std::max<Nanos>(t.count() * kLinkTimeUnit,
                                      WireSeconds(bodyLength, settings.BaudIndex) + kLinkTimeUnit);
  std::size_t index = 0;
  std::uint8_t b = 0;
  Deadline deadline(port.GetClock(), bound);
  const std::chrono::milliseconds waited =
      bodyLength > 0 ? AwaitCharacters(port, sentAt, toLast, std::min<std::chrono::milliseconds>(t, kLongestBodyWait)) : 0ms;
  if (waited > 0ms) port.SetReadTimeout(t - waited);
  for (bool first = true; index < bodyLength && !port.Gone() && !deadline.Expired(); first = false) {
    const std::size_t got = port.PortRead(&b, 1);
    if (first && waited > 0ms) port.SetReadTimeout(t);
    if (got == 0) continue;
    body[index] = b;
    if (index >= 2 && index - 2 < expected) reply[index - 2] = b;
    ++index;
  }
  return index;
}

}  // namespace

ExchangeStatus ExchangeFt12(SerialPort& port, RequestDescriptor& request,
                            std::span<std::uint8_t> reply, std::size_t expected) {
  using namespace std::chrono_literals;
  if (!RequestUsable(request, reply, expected)) return ExchangeStatus::BadRequest;
  const LinkSettings& settings = port.Settings();
  const CrcMode mode = settings.crc();
  const Ft12Frame frame = BuildFt12Frame(request, settings.NetworkNumber, settings.Crc);

  port.SetReadTimeout(1s);
  port.PurgeInput();
  // After two sound answers in a row no late answer can be on its way.
  const int soundBefore = port.SoundAnswersInARow();
  if (soundBefore < 2) DrainStrayBytes(port);
  port.LineToTransmit();
  const Nanos sentAt = port.GetClock().Now();
  if (!port.PortWrite(frame.start) || !port.PortWrite(frame.body) || !port.PortWrite(frame.trailer))
    return ExchangeStatus::WriteFailed;
  port.LineToReceive();
  port.SetReadTimeout(1s);

  const std::size_t frameLength = frame.start.size() + frame.body.size() + frame.trailer.size();
  if (settings.link() == LinkType::CurrentLoopTwoWire) {
    // The line's echo of the frame.
    std::uint8_t b = 0;
    Deadline bound(port.GetClock(), kLinkTimeUnit);
    for (std::size_t dropped = 0; dropped < frameLength && !bound.Expired(); ++dropped)
      if (port.PortRead(&b, 1) == 0) break;
  }

  const Ft12Start start = ReadStart(port, mode);
  if (start.status != ExchangeStatus::Ok) return start.status;

  // The request, the answer's start, its body and trailer cross the line one
  // after the other.
  const std::size_t toLast = frameLength + start.length + start.bodyLength + 2;
  std::array<std::uint8_t, 256> bodyBytes{};  // a body is at most 255 bytes
  const std::size_t received = ReadBody(port, start.bodyLength, bodyBytes, reply, expected, sentAt, toLast);
  const std::span<const std::uint8_t> body(bodyBytes.data(), received);
  // A wrong field does not stop the reading of the body, but the trailer is not read.
  const ExchangeStatus fields = CheckFt12Fields(body, start.bodyLength, settings.NetworkNumber);
  if (fields != ExchangeStatus::Ok) return fields;

  std::uint8_t trailer[2] = {};
  if (port.PortRead(trailer, 2) < 2) return ExchangeStatus::IncompleteData;
  const ExchangeStatus result =
      Ft12BodyStatus(CheckFt12Trailer(body, trailer, mode), received, start.bodyLength, expected);
  if (result == ExchangeStatus::Ok) port.SetSoundAnswersInARow(soundBefore + 1);
  return result;
}

}  // namespace namelor
