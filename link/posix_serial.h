// The termios backend of SerialDevice for real serial ports (and ptys).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "link/port_names.h"
#include "link/serial_device.h"

struct termios;  // <termios.h>; this header is also read where there is none

namespace namelor {

// A process that has a device open, as /proc shows it (own processes, or all
// for root): pid 0 when none is seen.
struct PortHolder {
  int pid = 0;
  std::string name;  // the command name (/proc/PID/comm)
};
PortHolder FindPortHolder(const std::string& devicePath, const std::string& procRoot = "/proc");

class PosixSerial final : public SerialDevice {
 public:
  PosixSerial();
  ~PosixSerial() override;
  PosixSerial(const PosixSerial&) = delete;
  PosixSerial& operator=(const PosixSerial&) = delete;

  // Opens an existing terminal device read-write, without making it the
  // controlling terminal, exclusively (TIOCEXCL and an advisory flock, which
  // also holds against root), in raw mode with flow control off, and asks the
  // driver for low latency where it has that. Close puts the settings back as
  // they were found (the format too: no mark or space parity stays). A refusal
  // carries the device's group (EACCES) or the process holding it (EBUSY).
  bool Open(const std::string& path, OpenFailure* failure) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }

  // With drainFirst, waits as WaitTransmitterEmpty does, with a bound of a
  // few milliseconds beyond the queue's sending time, then changes the
  // format at once (TCSANOW): a device that never drains costs no more.
  void SetFormat(const CharFormat& format, bool drainFirst = false) override;
  void SetReadTimeout(std::chrono::milliseconds total) override { timeout_ = total; }

  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  // Waits for the driver's output queue to reach the UART (bounded by the
  // queue's own sending time plus `bound`), then for the transmitter-empty
  // bit of the line status register (bounded by `bound`). Without that
  // register (ENOTTY), or where the driver answers but never reports the
  // transmitter empty, for the rest of the wire time of what was written
  // (bounded by `bound`). Never tcdrain: on an adapter that has stopped
  // sending, it would not return.
  bool WaitTransmitterEmpty(Nanos bound) override;

  // Writes all bytes; fails on an error or when the driver takes nothing for
  // 5 s (a stalled device).
  bool Write(const std::uint8_t* data, std::size_t count) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
  void PurgeInput() override;
  bool Gone() const override { return gone_; }

  int Fd() const { return fd_; }

  // How this open port's transmitter-empty state is learnt.
  enum class TransmitterReport : std::uint8_t {
    Unknown,  // not asked yet
    Trusted,  // the line status register has reported empty
    Missing,  // the driver has no line status register (ENOTTY)
    Stuck,    // the driver answers but never reports empty: the wire time
  };
  TransmitterReport Report() const { return report_; }
  // Where the line status register is read from; the driver by default.
  // Returns 0 and the register, or -1 with errno set, as the ioctl does.
  using LineStatusQuery = std::function<int(int fd, unsigned int* lsr)>;
  void SetLineStatusQuery(LineStatusQuery query) { lsrQuery_ = std::move(query); }
  // Where the count of bytes in the driver's output queue (TIOCOUTQ) comes
  // from, and how the settings are applied (tcsetattr); the driver by
  // default. Tests stand in a device that never drains.
  using OutputQueueQuery = std::function<int(int fd, int* queued)>;
  void SetOutputQueueQuery(OutputQueueQuery query) { outqQuery_ = std::move(query); }
  using SettingsCall = std::function<int(int fd, int when, const ::termios* tio)>;
  void SetSettingsCall(SettingsCall call) { settingsCall_ = std::move(call); }
  // Whether Open turned the driver's low-latency flag on (Close turns it off).
  bool LowLatencySet() const { return lowLatencySet_; }
  // The errno of the last failed settings call (0 when it succeeded); the
  // link layer does not test these results, tests and diagnostics may.
  int LastSettingsError() const { return settingsErrno_; }

 private:
  void SetModemLine(int bit, bool on);
  // Notes a failed call's errno; the errors of a vanished device mark it gone.
  void NoteError(int err);
  int QueryLsr(unsigned int* lsr);
  int QueryOutputQueue(int* queued);
  int ApplySettings(int when, const ::termios& tio);

  int fd_ = -1;
  bool gone_ = false;
  bool lowLatencySet_ = false;
  TransmitterReport report_ = TransmitterReport::Unknown;
  LineStatusQuery lsrQuery_;
  OutputQueueQuery outqQuery_;
  SettingsCall settingsCall_;
  // The settings as Open found them, put back by Close.
  std::unique_ptr<::termios> found_;
  // When the last character written leaves the wire, at the earliest.
  std::chrono::steady_clock::time_point wireEnd_{};
  std::chrono::milliseconds timeout_{2000};
  int baud_ = 9600;
  int settingsErrno_ = 0;
  // The errno with which this open port refused its modem lines; 0: not refused.
  int modemLinesRefused_ = 0;
  // Characters taken from the device beyond what a read asked for, handed
  // out first by the next read: a read of one character takes all that came
  // in one call.
  std::array<std::uint8_t, 256> ahead_{};
  std::size_t aheadBegin_ = 0, aheadEnd_ = 0;
  // Whether the last read found the driver's queue emptied.
  bool queueDrained_ = false;
};

}  // namespace namelor
