// The traditional and FT1.2 answer handling: ExchangeRequest against a far
// side that answers from the input, for the system's requests and for
// arbitrary ones, with any stored protocol, CRC mode, link type, network
// number and baud index, any expected count and reply buffers a little
// shorter or longer than that count.
//
// Input: protocol, CRC mode, link type, network number, baud index (stored
// bytes as they are); request selector, two parameters; expected count
// (0xFF: the request's own); reply room and echo flag; for an arbitrary
// request its command bytes; then the answer script (ScriptedDevice).
#pragma once

#include <array>
#include <set>

#include "fuzz/targets/scripted_device.h"
#include "link/exchange.h"
#include "link/serial_port.h"

namespace namelor::fuzz {

struct ExchangeCase {
  LinkSettings settings;
  RequestDescriptor request;
  std::size_t expected = 0;
  std::size_t replySize = 0;
  bool echo = false;
};

struct ExchangeOutcome {
  ExchangeStatus status = ExchangeStatus::Ok;
  std::vector<std::uint8_t> buffer;  // reply room followed by the guard bytes
  Nanos elapsed{0};
  int writes = 0;
  std::vector<std::uint8_t> written;
};

constexpr std::size_t kReplyGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

inline ExchangeCase ReadExchangeCase(InputReader& in) {
  ExchangeCase c;
  c.settings.Protocol = in.Byte();
  c.settings.Crc = in.Byte();
  c.settings.Link = in.Byte();
  c.settings.NetworkNumber = in.Byte();
  c.settings.BaudIndex = in.Byte();
  const std::uint8_t selector = in.Byte();
  const std::uint8_t p1 = in.Byte();
  const std::uint8_t p2 = in.Byte();
  const std::uint8_t expected = in.Byte();
  const std::uint8_t room = in.Byte();
  std::size_t natural = 0;
  switch (selector % 16) {
    case 0: c.request = ReadVersion(); natural = kReadVersionData; break;
    case 1: c.request = ReadModelMark(); natural = kReadModelMarkData; break;
    case 2: c.request = ReadStatus(); natural = kReadStatusData; break;
    case 3: c.request = WritePasswordComplement(p1, p2); break;
    case 4: c.request = WritePassword(p1, p2); break;
    case 5: c.request = RestartController(); break;
    case 6: c.request = StopController(); break;
    case 7: c.request = ReleaseController(); break;
    case 8: c.request = CopyToBuffer(p1); break;
    case 9: c.request = ReadBlock128(p1, p2); natural = kReadBlock128Data; break;
    case 10: c.request = ReadBlock64(p1, p2, 0x40); natural = kReadBlock64Data; break;
    default: {
      // Any count byte, also one above 139; the command bytes from the input.
      c.request.bytes[0] = p1;
      const auto command = in.Take(std::min<std::size_t>(p1, kMaxCommandBytes));
      std::copy(command.begin(), command.end(), c.request.bytes.begin() + 1);
      break;
    }
  }
  c.expected = expected == 0xFF ? natural : expected;
  // One byte short of the expected count, exact, with room for the checksum, or one more.
  c.replySize = c.expected + room % 4;
  c.replySize = c.replySize == 0 ? 0 : c.replySize - 1;
  c.echo = (room & 0x80) != 0;
  return c;
}

inline ExchangeOutcome RunExchangeOnce(const ExchangeCase& c, const std::uint8_t* script,
                                       std::size_t scriptSize, std::uint8_t fill) {
  VirtualClock clock;
  InputReader answers(script, scriptSize);
  ScriptedDevice device(clock, answers, c.echo);
  PortAddressTable table = kDefaultPortAddresses;
  UiHooks hooks;
  SerialPort port(device, clock, c.settings, table, hooks, NoEnvironment);
  ExchangeOutcome out;
  out.buffer.assign(c.replySize, fill);
  out.buffer.resize(c.replySize + kReplyGuard, kGuardByte);
  if (!port.OpenPort("Com1", c.settings.BaudIndex, 0)) return out;
  RequestDescriptor request = c.request;
  const Nanos start = clock.Now();
  out.status = ExchangeRequest(port, request, std::span<std::uint8_t>(out.buffer.data(), c.replySize),
                               c.expected);
  out.elapsed = clock.Now() - start;
  out.writes = device.Writes();
  out.written = device.Written();
  return out;
}

inline void RunExchange(const std::uint8_t* data, std::size_t size, Report& report) {
  InputReader in(data, size);
  const ExchangeCase c = ReadExchangeCase(in);
  const auto script = in.Rest();
  const bool ft12 = c.settings.protocol() == ExchangeProtocol::Ft12;
  const bool unusable = c.request.Count() > kMaxCommandBytes || c.replySize < c.expected;

  const ExchangeOutcome a = RunExchangeOnce(c, script.data(), script.size(), 0x00);
  const ExchangeOutcome b = RunExchangeOnce(c, script.data(), script.size(), 0xFF);
  const int code = Code(a.status);
  const std::string at = std::string(ft12 ? "FT1.2" : "traditional") + ", expected " +
                         std::to_string(c.expected) + ", reply room " + std::to_string(c.replySize) +
                         ", status " + std::to_string(code) + ": ";

  static const std::set<int> kTraditional = {0, 1, 3, 4, 5, 6, 39};
  static const std::set<int> kFt12 = {0, 1, 2, 5, 8, 11, 30, 31, 33, 34, 35, 36, 37, 38, 39};
  report.Check((ft12 ? kFt12 : kTraditional).count(code) == 1, at + "not a status of this protocol");
  report.Check(!(ft12 && c.expected == 0 && a.status == ExchangeStatus::SingleCharA2),
               at + "a single 0xA2 to a request without data is not success");
  report.Check(a.status == b.status, at + "another status with another reply buffer");
  report.Check(unusable == (a.status == ExchangeStatus::BadRequest), at + "unusable request not refused");
  if (a.status == ExchangeStatus::BadRequest)
    report.Check(a.writes == 0, at + "a refused request was sent");

  // Nothing beyond the expected data, and in the traditional protocol its
  // checksum byte, is written into the reply buffer; nothing beyond its room.
  const std::size_t limit = ft12 ? c.expected : c.expected + 1;
  for (const ExchangeOutcome* o : {&a, &b}) {
    const std::uint8_t fill = o == &a ? 0x00 : 0xFF;
    for (std::size_t i = 0; i < o->buffer.size(); ++i) {
      if (i >= c.replySize)
        report.Check(o->buffer[i] == kGuardByte, at + "written past the reply buffer at " + std::to_string(i));
      else if (i >= limit)
        report.Check(o->buffer[i] == fill, at + "written past the expected data at " + std::to_string(i));
    }
  }
  // Success means the whole expected data came from the answer.
  if (a.status == ExchangeStatus::Ok && !unusable) {
    report.Check(std::equal(a.buffer.begin(), a.buffer.begin() + static_cast<std::ptrdiff_t>(c.expected),
                            b.buffer.begin()),
                 at + "success with reply bytes left from before");
    if (!ft12 && c.expected > 0 && c.replySize > c.expected) {
      unsigned sum = 0;
      for (std::size_t i = 0; i <= c.expected; ++i) sum += a.buffer[i];
      report.Check((sum & 0xFF) == 0, at + "success with an answer that does not sum to 0");
    }
  }

  // Every wait is bounded: traditional 2 units + 1 s for each of the two
  // handshakes and 4 s for the data; FT1.2 1 unit + 1 s for the echo, 1 s for
  // the start, 1 s for the header, T units + T s for the body and T s for the
  // trailer (T = 5 at 300 and 600 baud, else 2). A little is added for the
  // pauses of the line control.
  // An answer's data (traditional) or body (FT1.2) is also given the time its
  // bytes need on the line plus 1 s (one unit), and FT1.2 first waits at most
  // one unit for a quiet line.
  using std::chrono::milliseconds;
  const Nanos unit = kLinkTimeUnit;
  const int t = c.settings.BaudIndex <= 1 ? 5 : 2;
  const long long baud = BaudRateFor(c.settings.BaudIndex);
  // Whole seconds the bytes need, rounded up, plus 1 s.
  auto wire = [&](long long bytes) { return milliseconds(((11 * bytes + baud - 1) / baud + 1) * 1000); };
  const Nanos dataWait = std::max<Nanos>(milliseconds(4000), wire(static_cast<long long>(c.expected) + 1));
  const Nanos body = std::max<Nanos>(unit * t, wire(255) + unit);
  const Nanos bound = ft12 ? unit + unit + milliseconds(1000) * 3 + body + milliseconds(1000) * (2 * t)
                           : (unit * 2 + milliseconds(1000)) * 2 + dataWait;
  report.Check(a.elapsed <= bound + milliseconds(50),
               at + "took " + std::to_string(a.elapsed.count() / 1000000) + " ms");

  // What was sent is the request's frame.
  if (!unusable) {
    RequestDescriptor copy = c.request;
    std::vector<std::uint8_t> frame;
    if (ft12) {
      frame = BuildFt12Frame(copy, c.settings.NetworkNumber, c.settings.Crc).Bytes();
    } else {
      frame = {0x05};
      if (a.writes > 1) {
        const auto body = PrepareTraditionalFrame(copy);
        frame.insert(frame.end(), body.begin(), body.end());
      }
    }
    report.Check(a.written == frame, at + "sent " + HexOf(a.written) + ", the frame is " + HexOf(frame));
  }
}

}  // namespace namelor::fuzz
