// A bare host for the controller simulator's tests: it builds request frames
// byte by byte from their layouts and reads the answers raw, over the
// in-process line or a pseudo-terminal. It knows nothing of the program's own
// link layer on purpose. SimOnLineTest puts the simulator and this host on
// the two ends of the tests' rig's line.
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/crc16.h"
#include "link/sim_line.h"
#include "settings/link_settings.h"
#include "sim/sim_binding.h"
#include "tests/rig_line.h"

namespace namelor::simtest {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

inline std::uint8_t SumOf(const Bytes& b, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  unsigned s = 0;
  for (std::size_t i = from; i < b.size() && i < to; ++i) s += b[i];
  return static_cast<std::uint8_t>(s);
}

// Traditional request frame: N, command bytes, CS with CS = -(sum of the command bytes).
inline Bytes TradFrame(const Bytes& command) {
  Bytes f{static_cast<std::uint8_t>(command.size())};
  f.insert(f.end(), command.begin(), command.end());
  f.push_back(static_cast<std::uint8_t>(0x100 - SumOf(command)));
  return f;
}

// FT1.2 request frame: fixed (N <= 4, padded to four data bytes) or variable, C = 0x40.
inline Bytes Ft12Frame(std::uint8_t net, const Bytes& command, CrcMode crc) {
  Bytes body{0x40, net};
  body.insert(body.end(), command.begin(), command.end());
  const bool fixed = command.size() <= 4;
  if (fixed) body.resize(6, 0x00);
  if (crc == CrcMode::CrcInData) {
    std::uint16_t c = Crc16(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(c));
    body.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  Bytes f;
  if (fixed) {
    f = {0x10};
  } else {
    auto l = static_cast<std::uint8_t>(body.size());
    f = {0x68, l, l, 0x68};
  }
  f.insert(f.end(), body.begin(), body.end());
  if (crc == CrcMode::CrcInsteadOfChecksum) {
    std::uint16_t c = Crc16(body.data(), body.size());
    f.push_back(static_cast<std::uint8_t>(c));
    f.push_back(static_cast<std::uint8_t>(c >> 8));
  } else {
    f.push_back(SumOf(body));
    f.push_back(0x16);
  }
  return f;
}

// The raw line as the tests' host sees it.
class RawPort {
 public:
  virtual ~RawPort() = default;
  // address: send as address characters (ninth bit 1) where the line carries one.
  virtual void Send(const Bytes& bytes, bool address = false) = 0;
  virtual Bytes Read(std::size_t count, milliseconds timeout) = 0;
  virtual void Sleep(milliseconds d) = 0;
  virtual void Purge() = 0;
};

// The in-process line. With a network number, characters go out with mark
// (address) or space (data) parity; without, 8N2.
class SimLinePort final : public RawPort {
 public:
  SimLinePort(VirtualClock& clock, SimLine& line, int baud, bool addressed)
      : clock_(clock), line_(line), baud_(baud), addressed_(addressed) {
    line_.Open("sim", nullptr);
  }
  void SetBaud(int baud) { baud_ = baud; }
  void Send(const Bytes& bytes, bool address = false) override {
    CharFormat f{baud_, Parity::None, 2};
    if (addressed_) f = CharFormat{baud_, address ? Parity::Mark : Parity::Space, 1};
    line_.SetFormat(f, /*drainFirst=*/true);
    line_.Write(bytes.data(), bytes.size());
  }
  Bytes Read(std::size_t count, milliseconds timeout) override {
    line_.SetReadTimeout(timeout);
    Bytes b(count);
    b.resize(line_.Read(b.data(), count));
    return b;
  }
  void Sleep(milliseconds d) override {
    clock_.SleepFor(d);
    line_.Pump();
  }
  void Purge() override { line_.PurgeInput(); }

 private:
  VirtualClock& clock_;
  SimLine& line_;
  int baud_;
  bool addressed_;
};

// A pseudo-terminal (or any tty) opened by path, raw, at a rate (the
// simulator's default unless told).
class TtyPort final : public RawPort {
 public:
  explicit TtyPort(int fd, speed_t speed = B9600) : fd_(fd) {
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      cfsetspeed(&t, speed);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  void Send(const Bytes& bytes, bool = false) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  Bytes Read(std::size_t count, milliseconds timeout) override {
    Bytes b;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (b.size() < count) {
      auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      std::uint8_t buf[256];
      ssize_t n = read(fd_, buf, std::min(sizeof buf, count - b.size()));
      if (n > 0) b.insert(b.end(), buf, buf + n);
    }
    return b;
  }
  void Sleep(milliseconds d) override { std::this_thread::sleep_for(d); }
  void Purge() override { tcflush(fd_, TCIFLUSH); }

 private:
  int fd_;
};

// ---------------------------------------------------------------- exchanges

struct TradReply {
  bool ready = false;                // 0x04 came after ENQ
  std::optional<std::uint8_t> ack;   // 0x06 or 0x15 (or nothing)
  Bytes data;                        // the data bytes, without the checksum
  bool complete = false;             // all data and the checksum arrived
  bool sumOk = false;                // data + checksum add up to 0
};

inline TradReply TradRequest(RawPort& port, const Bytes& command, std::size_t expected) {
  TradReply r;
  port.Send({0x05});
  Bytes ready = port.Read(1, milliseconds(1000));
  r.ready = ready.size() == 1 && ready[0] == 0x04;
  if (!r.ready) return r;
  port.Send(TradFrame(command));
  Bytes ack = port.Read(1, milliseconds(1000));
  if (!ack.empty()) r.ack = ack[0];
  if (r.ack != 0x06 || expected == 0) {
    r.complete = r.sumOk = r.ack == 0x06;
    return r;
  }
  Bytes data = port.Read(expected + 1, milliseconds(4000));
  r.complete = data.size() == expected + 1;
  r.sumOk = r.complete && SumOf(data) == 0;
  if (!data.empty()) r.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(expected, data.size())));
  return r;
}

struct FtReply {
  bool none = false;                  // nothing came
  std::optional<std::uint8_t> single; // 0xA2 or 0xE5
  bool fixed = false;                 // fixed-length frame answer
  std::uint8_t control = 0xFF, address = 0xFF;
  Bytes data;                         // the data bytes (CRC bytes of CrcInData left out)
  Bytes raw;                          // every byte received
  bool trailerOk = false;             // checksum/end byte/CRC as the mode wants
};

inline FtReply ReadFtAnswer(RawPort& port, CrcMode crc) {
  FtReply r;
  Bytes first = port.Read(1, milliseconds(1000));
  if (first.empty()) {
    r.none = true;
    return r;
  }
  r.raw = first;
  std::size_t bodyLength = 0;
  if (first[0] == 0xA2 || first[0] == 0xE5) {
    r.single = first[0];
    return r;
  }
  if (first[0] == 0x10) {
    r.fixed = true;
    bodyLength = crc == CrcMode::CrcInData ? 8 : 6;
  } else if (first[0] == 0x68) {
    Bytes h = port.Read(3, milliseconds(1000));
    r.raw.insert(r.raw.end(), h.begin(), h.end());
    if (h.size() != 3 || h[0] != h[1] || h[2] != 0x68) return r;
    bodyLength = h[0];
  } else {
    return r;
  }
  Bytes rest = port.Read(bodyLength + 2, milliseconds(2000));
  r.raw.insert(r.raw.end(), rest.begin(), rest.end());
  if (rest.size() != bodyLength + 2) return r;
  Bytes body(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(bodyLength));
  r.control = body[0];
  r.address = body[1];
  std::size_t dataEnd = bodyLength - (crc == CrcMode::CrcInData ? 2 : 0);
  r.data.assign(body.begin() + 2, body.begin() + static_cast<std::ptrdiff_t>(dataEnd));
  switch (crc) {
    case CrcMode::CrcOff: r.trailerOk = rest[bodyLength] == SumOf(body) && rest[bodyLength + 1] == 0x16; break;
    case CrcMode::CrcInData:
      r.trailerOk = Crc16(body.data(), body.size()) == 0 && rest[bodyLength] == SumOf(body) &&
                    rest[bodyLength + 1] == 0x16;
      break;
    case CrcMode::CrcInsteadOfChecksum: r.trailerOk = Crc16(rest.data(), rest.size()) == 0; break;
  }
  return r;
}

inline FtReply FtRequest(RawPort& port, std::uint8_t net, CrcMode crc, const Bytes& command) {
  port.Purge();
  port.Send(Ft12Frame(net, command, crc), true);
  return ReadFtAnswer(port, crc);
}

// One request in either protocol; ok when it was acknowledged and, if data is
// expected, the data arrived sound.
struct Link {
  RawPort& port;
  ExchangeProtocol protocol = ExchangeProtocol::Traditional;
  CrcMode crc = CrcMode::CrcOff;
  std::uint8_t net = 0;

  bool Request(const Bytes& command, std::size_t expected, Bytes* data = nullptr) {
    if (protocol == ExchangeProtocol::Traditional) {
      TradReply r = TradRequest(port, command, expected);
      if (data) *data = r.data;
      return r.ack == 0x06 && (expected == 0 || r.sumOk);
    }
    FtReply r = FtRequest(port, net, crc, command);
    if (expected == 0) return r.single == 0xA2;
    if (data) *data = r.data;
    return !r.single && !r.none && r.trailerOk && r.control == 0x00 && r.address == net && r.data.size() >= expected;
  }
  bool Probe() {
    port.Send({net}, true);
    Bytes echo = port.Read(1, milliseconds(100));
    return echo.size() == 1 && echo[0] == net;
  }
  std::optional<Bytes> Status() {
    Bytes d;
    if (!Request({0x01, 0x40, 0x00}, 2, &d)) return std::nullopt;
    return Bytes(d.begin(), d.begin() + 2);
  }
};

struct ReprogReply {
  std::optional<std::uint8_t> commandAck, dataAck, exec;
};

// One attempt of a reprogramming command: K,(256-K); the data frame; the execution byte.
inline ReprogReply Reprog(RawPort& port, std::uint8_t k, const Bytes* frame, bool confirm) {
  ReprogReply r;
  port.Purge();
  port.Send({k, static_cast<std::uint8_t>(0x100 - k)});
  Bytes b = port.Read(1, milliseconds(2000));
  if (b.empty()) return r;
  r.commandAck = b[0];
  if (b[0] != 0x00) return r;
  if (frame) {
    port.Send(*frame);
    b = port.Read(1, milliseconds(2000));
    if (b.empty()) return r;
    r.dataAck = b[0];
    if (b[0] != 0x00) return r;
  }
  if (confirm) {
    b = port.Read(1, milliseconds(2000));
    if (!b.empty()) r.exec = b[0];
  }
  return r;
}

inline bool ReprogOk(const ReprogReply& r, bool withData, bool confirm) {
  return r.commandAck == 0x00 && (!withData || r.dataAck == 0x00) && (!confirm || r.exec == 0x00);
}

// The names area of each model as the transfers address it.
struct ModelCase {
  DeviceModel model;
  const char* name;
  std::uint16_t readAddress;
  std::uint8_t readFunction;  // 2: 128 bytes, 3: 64 bytes
  std::uint8_t lastByteTrad, lastByteFt;
  std::uint16_t writeAddress;
  std::uint8_t pageLow, pageHigh;
  int blocks;
};

inline const ModelCase kModels[] = {
    {DeviceModel::Model10Base, "Model10Base", 0xC000, 2, 0x80, 0x80, 0x0000, 0, 0, 32},
    {DeviceModel::Model10Minimal, "Model10Minimal", 0x9000, 3, 0x0F, 0xFF, 0x9000, 0x0F, 0x1F, 20},
    {DeviceModel::Model10Extensible, "Model10Extensible", 0x8000, 3, 0xF8, 0xF8, 0x8000, 0x08, 0x18, 32},
    {DeviceModel::Model17, "Model17", 0x8000, 3, 0xF8, 0xF8, 0x8000, 0x08, 0x18, 36},
};

// Some image of `size` bytes with no two blocks alike.
inline Bytes TestImage(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  std::uint32_t x = 0x9E3779B9u ^ seed;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

// The 68-byte data frame of the base model: 0x44, address, 64 bytes, checksum.
inline Bytes BaseDataFrame(std::uint16_t address, const Bytes& image, std::size_t offset) {
  Bytes f{0x44, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
  f.insert(f.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
           image.begin() + static_cast<std::ptrdiff_t>(offset + 64));
  f.push_back(static_cast<std::uint8_t>(0x100 - SumOf(f)));
  return f;
}

// The 131-byte data frame of the paged models: address high, page byte, 128 bytes, checksum.
inline Bytes PagedDataFrame(std::uint8_t high, std::uint8_t page, const Bytes& image, std::size_t offset) {
  Bytes f{high, page};
  f.insert(f.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
           image.begin() + static_cast<std::ptrdiff_t>(offset + 128));
  f.push_back(static_cast<std::uint8_t>(0x100 - SumOf(f)));
  return f;
}

// Writes `image` into the names area the way the write procedures do: stop
// with the password, the buffer requests, the reprogramming commands, the
// finishing command. Returns "" or the step that failed. `bufferPause` is the
// program's wait after the buffer requests; the simulator needs none.
inline std::string WriteNames(Link& link, const ModelCase& m, const Bytes& image,
                              std::optional<std::uint16_t> password, bool model17TwoWire = false,
                              milliseconds bufferPause = milliseconds(1000)) {
  RawPort& port = link.port;
  if (link.net != 0 && link.protocol == ExchangeProtocol::Traditional && !link.Probe()) return "address probe";
  if (password) {
    const std::uint8_t hi = static_cast<std::uint8_t>(*password >> 8), lo = static_cast<std::uint8_t>(*password);
    if (!link.Request({0x05, 0x40, 0x07, static_cast<std::uint8_t>(~hi), static_cast<std::uint8_t>(~lo)}, 0))
      return "password complement";
    if (!link.Request({0x05, 0x40, 0x08, hi, lo}, 0)) return "password";
  }
  if (!link.Request({0x09}, 0)) return "stop";
  bool stopped = false;
  for (int i = 0; i < 170 && !stopped; ++i) {
    auto s = link.Status();
    stopped = s && ((*s)[1] & 0x18) == 0x08;
    if (!stopped) port.Sleep(milliseconds(100));
  }
  if (!stopped) return "wait for stop";
  if (!link.Request({0x0F, 0x22}, 0)) return "buffer 22";
  port.Sleep(bufferPause);
  if (!link.Request({0x0F, 0x55}, 0)) return "buffer 55";
  const std::size_t size = static_cast<std::size_t>(m.blocks) * 128;
  if (m.model == DeviceModel::Model10Base) {
    port.Sleep(bufferPause);
    if (!ReprogOk(Reprog(port, 0x44, nullptr, true), false, true)) return "command 44";
    for (std::size_t off = 0; off < size; off += 64) {
      Bytes f = BaseDataFrame(static_cast<std::uint16_t>(m.writeAddress + off), image, off);
      if (!ReprogOk(Reprog(port, 0x70, &f, true), true, true)) return "frame " + std::to_string(off);
    }
    if (!ReprogOk(Reprog(port, 0x7C, nullptr, false), false, false)) return "command 7C";
    if (!link.Request({0x0F, 0x00}, 0)) return "buffer 00";
  } else {
    if (model17TwoWire && !ReprogOk(Reprog(port, 0x00, nullptr, false), false, false)) return "command 00";
    for (std::size_t off = 0; off < size; off += 128) {
      const std::uint16_t a = static_cast<std::uint16_t>(m.writeAddress + off);
      Bytes f = PagedDataFrame(static_cast<std::uint8_t>(a >> 8), (a & 0x80) ? m.pageHigh : m.pageLow, image, off);
      if (!ReprogOk(Reprog(port, 0x70, &f, true), true, true)) return "frame " + std::to_string(off);
    }
    if (!ReprogOk(Reprog(port, 0xCC, nullptr, false), false, false)) return "command CC";
  }
  return "";
}

// Reads the names area with the model's block reads; nullopt when a read fails.
inline std::optional<Bytes> ReadNames(Link& link, const ModelCase& m) {
  Bytes all;
  const std::size_t size = static_cast<std::size_t>(m.blocks) * 128;
  const std::size_t unit = m.readFunction == 2 ? 128 : 64;
  const std::uint8_t last = m.readFunction == 2 ? 0x80
                            : link.protocol == ExchangeProtocol::Traditional ? m.lastByteTrad
                                                                             : m.lastByteFt;
  for (std::size_t off = 0; off < size; off += unit) {
    const std::uint16_t a = static_cast<std::uint16_t>(m.readAddress + off);
    Bytes d;
    if (!link.Request({m.readFunction, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), last}, unit,
                      &d))
      return std::nullopt;
    d.resize(unit);
    all.insert(all.end(), d.begin(), d.end());
  }
  return all;
}

// The simulator at the far end of the rig's line and the bare host at the
// near end, listening and talking as `Start`'s configuration says: the
// rig's line, without the program's port (the host reads and writes the line
// itself).
class SimOnLineTest : public ::testing::Test {
 protected:
  void Start(ControllerConfig c, bool twoWire = false) {
    link_.reset();
    port_.reset();
    rig_.reset();
    rig_ = std::make_unique<namelor::testing::RigLine>(namelor::testing::OptionsOf(c.model, c, twoWire));
    port_ = std::make_unique<SimLinePort>(rig_->clock, rig_->line, c.baud, c.networkNumber != 0);
    link_ = std::make_unique<Link>(Link{*port_, c.protocol, c.crc, c.networkNumber});
  }
  Controller& Model() { return rig_->Sim(); }
  SimLinePort& Port() { return *port_; }
  // Requests in the protocol, CRC mode and network number of the last Start.
  Link& L() { return *link_; }

  std::unique_ptr<namelor::testing::RigLine> rig_;
  std::unique_ptr<SimLinePort> port_;
  std::unique_ptr<Link> link_;
};

}  // namespace namelor::simtest
