// The Win32 backend of SerialDevice for COM ports: "COMn" (or "\\.\COMn")
// opened exclusively, the character format through the device control
// block, the total read time-out through the port's time-outs, and the modem
// lines and the break through EscapeCommFunction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/serial_device.h"

namespace namelor {

namespace win {
class TimerResolution;
}

class WinSerial final : public SerialDevice {
 public:
  WinSerial();
  ~WinSerial() override;
  WinSerial(const WinSerial&) = delete;
  WinSerial& operator=(const WinSerial&) = delete;

  // Opens an existing COM port with share mode 0 (no other program can hold
  // it meanwhile), 8 data bits, no flow control, no parity check on
  // reception, DTR and RTS on, both queues purged. A refusal carries the
  // system's code and text: a port that does not exist reads as ENOENT, one
  // held by another program as EBUSY.
  bool Open(const std::string& path, OpenFailure* failure) override;
  void Close() override;
  bool IsOpen() const override { return handle_ != nullptr; }

  // Changes only the rate, parity and stop bits of the port's state.
  void SetFormat(const CharFormat& format, bool drainFirst = false) override;
  void SetReadTimeout(std::chrono::milliseconds total) override;

  // A line switch the driver refuses (a virtual port without modem lines)
  // is kept in LastSettingsError and changes nothing else.
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  // Waits for the driver's output queue to empty (bounded by its own sending
  // time plus `bound`), then for the wire time of the last characters
  // written (bounded by `bound`).
  bool WaitTransmitterEmpty(Nanos bound) override;

  // Writes all bytes; fails on an error or when the driver takes nothing for 5 s.
  bool Write(const std::uint8_t* data, std::size_t count) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
  void PurgeInput() override;
  bool Gone() const override { return gone_; }

  // The system's code of the last failed settings call (0 when it succeeded).
  unsigned long LastSettingsError() const { return settingsError_; }

  // The path CreateFileW takes for a port name: "COM7" -> "\\.\COM7"; a
  // name that already starts with "\\" stays as it is.
  static std::string DevicePathFor(const std::string& name);

 private:
  void NoteError(unsigned long code);
  // The port's time-outs for reads of `read` in total.
  bool ApplyTimeouts(std::chrono::milliseconds read);
  void Escape(unsigned long function);

  void* handle_ = nullptr;  // HANDLE; null while closed
  bool gone_ = false;
  std::chrono::milliseconds timeout_{2000};
  int baud_ = 9600;
  // When the last character written leaves the wire, at the earliest.
  std::chrono::steady_clock::time_point wireEnd_{};
  unsigned long settingsError_ = 0;
  // The system's timer resolution raised while the port is open.
  std::unique_ptr<win::TimerResolution> timerResolution_;
};

}  // namespace namelor
