// A serial device as the link layer sees it: raw bytes, a character format,
// a total read time-out and the modem control lines. Implemented by the
// termios backend for real ports and by the simulated line for tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/tls_session.h"

namespace namelor {

class UiHooks;

enum class Parity : std::uint8_t { None, Mark, Space, Even, Odd };

struct CharFormat {
  int baud = 9600;
  Parity parity = Parity::None;  // 8 data bits always
  int stopBits = 2;
  bool operator==(const CharFormat&) const = default;
};

// The time a character takes on the line at a baud rate: 11 bits (start, 8
// data, parity or a second stop bit, stop) at the most. 9600 baud for a rate
// of 0 or less.
constexpr Nanos CharacterTime(int baud) {
  return Nanos(11LL * 1'000'000'000LL / (baud > 0 ? baud : 9600));
}
// The time `count` characters take on the line.
constexpr Nanos WireTime(std::size_t count, int baud) {
  return Nanos(11LL * 1'000'000'000LL * static_cast<long long>(count) / (baud > 0 ? baud : 9600));
}
// When the last of `count` characters that a write began to hand over at
// `writeStart` leaves the wire, at the earliest: they go after those still
// on their way (until `previousEnd`), or from `writeStart` on. Each backend
// keeps this estimate for what its driver does not tell.
inline std::chrono::steady_clock::time_point WireEndOfWrite(std::chrono::steady_clock::time_point previousEnd,
                                                            std::chrono::steady_clock::time_point writeStart,
                                                            std::size_t count, int baud) {
  return std::max(previousEnd, writeStart) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 CharacterTime(baud) * static_cast<long long>(count));
}
// Why a device did not open: the facts, for the caller to put into words.
struct OpenFailure {
  std::string device;      // the path tried; empty when the port name stands for no device
  int error = 0;           // errno of the failed step (ENOENT, EACCES, EBUSY...)
  std::string systemText;  // the system's text of that error
  std::string group;       // EACCES: the group that owns the device ("dialout")
  int holderPid = 0;       // EBUSY: the process that holds the port, where /proc shows it
  std::string holderName;  // its command name
  // A network port (rfc2217://, tcp://): the host and TCP port of its name,
  // empty for a local device. `error` is then the connection's errno
  // (ECONNREFUSED, ETIMEDOUT...), or 0 with `hostUnknown` when the host's
  // name did not resolve (`systemText` is the resolver's text), or 0 when
  // the server answered but would not serve the port (`systemText` says how).
  std::string host;
  std::string tcpPort;
  bool hostUnknown = false;
  // Inside TLS: why the connection was refused (the server's certificate,
  // the client's files, a build without TLS); None otherwise.
  net::TlsError tls;
};

// The ninth bit that a character of this format carries on the wire after its
// eight data bits (the first stop bit when there is no parity).
bool NinthBit(const CharFormat& format, std::uint8_t value);

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens an existing device exclusively. On failure, false and the reason.
  virtual bool Open(const std::string& path, OpenFailure* failure) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Changes the format once the characters already written have left when
  // drainFirst is set; otherwise at once.
  virtual void SetFormat(const CharFormat& format, bool drainFirst = false) = 0;
  // Total read time-out: a Read of n bytes returns when n bytes arrived or
  // this time has passed since the call, however the bytes were spaced.
  virtual void SetReadTimeout(std::chrono::milliseconds total) = 0;

  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  virtual void SetBreak(bool on) = 0;
  // Returns once the transmitter is empty (holding and shift registers), or
  // after the bound; true when it saw the transmitter empty.
  virtual bool WaitTransmitterEmpty(Nanos bound) = 0;

  // Blocking write of all bytes; false when the device refused them.
  virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;
  // Reads up to count bytes within the total read time-out.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
  // Discards what was received and not yet read.
  virtual void PurgeInput() = 0;
  // True once the open device went away under the program (adapter pulled,
  // hang-up): reads and writes then fail at once, until the next Open.
  virtual bool Gone() const { return false; }
  // Once gone: why, where the device knows more than that it went away (a
  // network port: its URL and what became of the connection); else empty.
  virtual std::string GoneReason() const { return {}; }
  // True for a device that other programs share (a port of a device server
  // on the network), which the program should not hold between commands.
  virtual bool Shared() const { return false; }
  // The hooks whose slices cut the device's own long waits (a network
  // port's connection); none: those waits run in one piece.
  virtual void SetWaitHooks(UiHooks* hooks) { (void)hooks; }
};

}  // namespace namelor
