// The traffic monitor: a ByteTap on the serial port that groups the bytes into
// bursts per direction and turns each burst into one text line
//   "   12.345  ->  05 05 40 07 ** ** **  запрос: N=5 функция 5 (40 07 ** **), КС верна"
// with the time in seconds and milliseconds since the monitor started (or
// was cleared), the direction ("->" to the controller, "<-" from it), the
// bytes in upper-case hexadecimal and a decoding where one applies.
//
// The two password bytes of the password writes (function 5 to 64/7 and
// 64/8) are shown as "**", and so is every byte from which they could be
// worked out (the traditional checksum, the FT1.2 checksum and CRC); of the
// bytes heard during a password write, also in an echo cut short or garbled,
// every one that could carry them.
//
// The monitor only watches: it never changes a byte on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "settings/link_settings.h"

namespace namelor {

// The port's procedures feed it on their own thread while a window reads
// it on another: every call takes the monitor's lock.
class TrafficMonitor final : public ByteTap {
 public:
  // The protocol, the CRC mode, the network number and the baud rate are
  // taken from `settings` when a burst is decoded.
  explicit TrafficMonitor(const LinkSettings& settings) : settings_(settings) {}

  void OnBytes(TapDirection direction, std::span<const std::uint8_t> bytes, Nanos at) override;

  // A status line of the caller's ("обмен: OK"), after the open burst.
  void Note(const std::string& text, Nanos at);
  // Closes the open burst, so that its line appears.
  void Flush();

  // The finished lines, oldest first (UTF-8, no line ends).
  std::vector<std::string> Lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Forgets the lines and the open burst; times count from the next byte.
  void Clear();
  // Writes the finished lines (and the open burst's) to a text file, one
  // per line, replacing the file.
  FileResult Save(const std::string& path);

  // Called with every new line as it is finished (e.g. by a monitor window
  // or the command line's --trace file), on the thread that fed the byte,
  // with the lock held: a sink must not call back into the monitor.
  void SetLineSink(std::function<void(const std::string&)> sink) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
  }

 private:
  struct Burst {
    TapDirection direction = TapDirection::ToDevice;
    Nanos start{0};
    Nanos last{0};
    std::vector<std::uint8_t> bytes;
  };

  void Emit(std::string line);
  void CloseBurst();
  std::string Stamp(Nanos at);
  std::string DecodeOutgoing(const std::vector<std::uint8_t>& bytes, std::vector<bool>& masked);
  std::string DecodeIncoming(const std::vector<std::uint8_t>& bytes, std::vector<bool>& masked);
  std::string DecodeDuringPasswordWrite(const std::vector<std::uint8_t>& bytes, std::vector<bool>& masked);
  std::string DecodeAnswerBytes(const std::vector<std::uint8_t>& bytes, std::vector<bool>& masked);
  std::string DecodeAnswer(std::span<const std::uint8_t> bytes);
  Nanos CharTime() const;

  const LinkSettings& settings_;
  mutable std::mutex mutex_;
  std::function<void(const std::string&)> sink_;
  std::vector<std::string> lines_;
  std::optional<Burst> open_;
  std::optional<Nanos> origin_;
  // A request, ENQ or reprogramming frame went out and nothing but (part
  // of) its echo came back yet.
  bool awaiting_ = false;

  // What the last outgoing burst was, for the answer that follows.
  enum class Sent { Nothing, Enq, Request, ReprogCommand, ReprogData };
  Sent sent_ = Sent::Nothing;
  std::size_t expected_ = 0;  // data bytes the last request asks for
  int reprogReplies_ = 0;     // single bytes seen since the reprogramming command
  std::vector<std::uint8_t> lastOut_;
  std::vector<bool> lastOutMask_;

  // A password write went out: until the next outgoing burst every byte
  // heard is compared with it, and from the first that departs from the
  // frame (an echo cut or garbled, or no echo) all are masked but a
  // one-character answer of the controller's own.
  struct PasswordWrite {
    std::vector<std::uint8_t> sent;
    std::vector<bool> mask;
    std::size_t heard = 0;
    bool intact = true;
  };
  std::optional<PasswordWrite> password_;
};

// The hexadecimal of the bytes, "**" where `masked` says so.
std::string HexWithMask(std::span<const std::uint8_t> bytes, const std::vector<bool>& masked);

}  // namespace namelor
