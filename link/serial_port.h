// The one serial port of the program: opens "Com1".."Com4", gives the port the
// controller's character format, bounds reads by a total time-out and drives
// DTR, RTS and the break state by link type. It reads the link type, the
// network number and EvenOddParity from the settings record at the moment of
// each operation, and the port-address table at each open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "link/posix_serial.h"
#include "link/serial_device.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "settings/link_settings.h"

namespace namelor {

enum class TapDirection : std::uint8_t { ToDevice, FromDevice };

// Sees every byte the port writes and every byte a read returns, e.g. for a
// traffic monitor.
class ByteTap {
 public:
  virtual ~ByteTap() = default;
  // Called after every accepted write and after every read, also one that
  // returned nothing (a time-out); `at` is the clock's time on return.
  virtual void OnBytes(TapDirection direction, std::span<const std::uint8_t> bytes, Nanos at) = 0;
};

// The baud rate of a baud index 0..6; 9600 for an index outside the table
// (a value from a settings file written elsewhere).
int BaudRateFor(int baudIndex);

// The character format of the port for an address bit under the settings:
// network number 0: no parity, 2 stop bits; otherwise mark/space (or, with
// EvenOddParity, even/odd) for address bit 1/0, and 1 stop bit.
CharFormat PortFormatFor(const LinkSettings& settings, int addressBit, int baudIndex);

// The open error as the user reads it: kOpenErrorText, the port name, and,
// when the name stood for a device, that device, the system's text and what
// it means for the user (the group to join, the program holding the port,
// the adapter not plugged in); for a network port, the host, its TCP port
// and why no connection was made (refused, name not resolved, no answer).
std::string OpenFailureText(const std::string& portName, const OpenFailure& failure);

// The system's reason for an errno, in Russian for the cases a user meets
// (the device not there, no permission, busy, connection refused, no answer
// in time, input/output error); the system's own text for the others.
std::string SystemErrorText(int error, const std::string& systemText);

class SerialPort;
// A port whose device went away while open (an adapter pulled out, a device
// removed, a network connection lost): the port, its device and what became
// of it, and with `advice` what to do.
std::string PortGoneText(const SerialPort& port, bool advice = true);

class SerialPort {
 public:
  SerialPort(SerialDevice& device, Clock& clock, const LinkSettings& settings,
             const PortAddressTable& table, UiHooks& hooks, EnvLookup env = ProcessEnv)
      : device_(device), clock_(clock), settings_(settings), table_(table), hooks_(hooks),
        env_(std::move(env)) {}

  // Closes a port left open, opens the named one ("Com1".."Com4"), sets the
  // format, a 2 s read time-out and the idle lines. On failure tells the
  // hooks (PortOpenFailed: the name, the device, the system's reason and
  // OpenFailureText), gives the reason in `failure` and returns false.
  bool OpenPort(const std::string& portName, int baudIndex, int addressBit, OpenFailure* failure = nullptr);
  // As OpenPort, but a failure is only given back, for the caller to show.
  bool TryOpenPort(const std::string& portName, int baudIndex, int addressBit, PortOpenFailure& failure);
  bool IsOpen() const { return open_; }
  // The device went away while open (adapter pulled): every exchange stops.
  bool Gone() const { return open_ && device_.Gone(); }
  // The device path of the last open, successful or not.
  const std::string& DevicePath() const { return devicePath_; }
  // The port name of the last open ("Com1".."Com4").
  const std::string& PortName() const { return portName_; }
  // A port that others share (a device server on the network) is closed at
  // the end of each command, so that another client can take it between
  // commands; a local port stays open, as a line adapter powered from DTR
  // and RTS would lose its power when it closes.
  bool Shared() const { return open_ && device_.Shared(); }
  void ReleaseIfShared();

  // With drainFirst the new format takes effect once the characters already
  // written have left the port.
  void SetPortFormat(int addressBit, int baudIndex, bool drainFirst = false);
  // The baud rate of the last format set.
  int Baud() const { return baud_; }
  // Total read time-out of each PortRead.
  void SetReadTimeout(std::chrono::milliseconds total);

  void LineToTransmit();
  void LineToReceive();
  // Waits, at most 2 link time units, for the transmitter to be empty.
  void WaitTransmitterEmpty();

  bool PortWrite(const std::uint8_t* bytes, std::size_t count);
  bool PortWrite(std::span<const std::uint8_t> bytes) { return PortWrite(bytes.data(), bytes.size()); }
  // Reads within the read time-out, in the hooks' slices with pending
  // window messages run between them; nothing once the hooks' waits are stopped.
  std::size_t PortRead(std::uint8_t* buffer, std::size_t count);
  // How many exchanges in a row, up to the last, had their whole answer read
  // and found sound; 0 after an open and after any other write. An answer
  // taken after a time-out may have been the late answer of the request
  // before, with its own answer still to come: only after two sound answers
  // in a row can no late answer be on its way.
  int SoundAnswersInARow() const { return soundAnswers_; }
  void SetSoundAnswersInARow(int n) { soundAnswers_ = n; }
  void PurgeInput();

  // The I/O address chosen from the port table by the last open on RS-485;
  // informational here, where the driver is asked for the transmitter state.
  std::uint16_t UartBaseAddress() const { return uartBase_; }

  void SetTap(ByteTap* tap) { tap_ = tap; }
  // The user's devices for "Com1".."Com4", consulted at each open after the
  // environment's NAMELOR_COM1..4; none by default.
  void SetAssignments(const PortAssignments* assigned) { assigned_ = assigned; }

  const LinkSettings& Settings() const { return settings_; }
  Clock& GetClock() { return clock_; }
  UiHooks& Hooks() { return hooks_; }
  SerialDevice& Device() { return device_; }
  const SerialDevice& Device() const { return device_; }

 private:
  bool OpenDevice(const std::string& portName, int baudIndex, int addressBit, OpenFailure& why);
  std::size_t ReadInSlices(std::uint8_t* buffer, std::size_t count);

  SerialDevice& device_;
  Clock& clock_;
  const LinkSettings& settings_;
  const PortAddressTable& table_;
  UiHooks& hooks_;
  EnvLookup env_;
  ByteTap* tap_ = nullptr;
  const PortAssignments* assigned_ = nullptr;
  bool open_ = false;
  int soundAnswers_ = 0;
  int baud_ = 9600;
  std::chrono::milliseconds readTimeout_{2000};
  std::string portName_;
  std::string devicePath_;
  std::uint16_t uartBase_ = 0;
};

}  // namespace namelor
