// The serial device behind a port name: a local device path goes to the
// system's backend (termios, Win32), "rfc2217://host:port" and "tcp://host:port" to the network
// backends. The program's one port holds this, so that Com1..Com4 (through
// NAMELOR_COM1..4) and the command line's --port may name any of them.
#pragma once

#include <memory>
#include <string>

#include "link/local_serial.h"
#include "link/net_serial.h"
#include "link/port_names.h"
#include "link/serial_device.h"

namespace namelor {

class PortDevice final : public SerialDevice {
 public:
  explicit PortDevice(NetTimeouts timeouts = {}) : timeouts_(timeouts) {}

  // Picks the backend by the name and opens it; the error names the port
  // and the reason.
  bool Open(const std::string& name, OpenFailure* failure) override;
  void Close() override { Active().Close(); }
  bool IsOpen() const override { return net_ ? net_->IsOpen() : local_.IsOpen(); }

  void SetFormat(const CharFormat& format, bool drainFirst = false) override { Active().SetFormat(format, drainFirst); }
  void SetReadTimeout(std::chrono::milliseconds total) override { Active().SetReadTimeout(total); }
  void SetDtr(bool on) override { Active().SetDtr(on); }
  void SetRts(bool on) override { Active().SetRts(on); }
  void SetBreak(bool on) override { Active().SetBreak(on); }
  bool WaitTransmitterEmpty(Nanos bound) override { return Active().WaitTransmitterEmpty(bound); }
  bool Write(const std::uint8_t* data, std::size_t count) override { return Active().Write(data, count); }
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override { return Active().Read(buffer, count); }
  void PurgeInput() override { Active().PurgeInput(); }
  bool Gone() const override { return net_ ? net_->Gone() : local_.Gone(); }
  std::string GoneReason() const override { return Gone() ? NetworkFailure() : std::string(); }
  // A network port is shared with the server's other clients.
  bool Shared() const override { return net_ != nullptr; }
  void SetWaitHooks(UiHooks* hooks) override {
    hooks_ = hooks;
    if (net_) net_->SetWaitHooks(hooks);
  }
  // The files of TLS connections whose name gives none (--tls-ca, --tls-cert, --tls-key).
  void SetTlsFiles(const net::TlsFiles& files) { tlsFiles_ = files; }

  // The name last opened (a path or a URL).
  const std::string& Name() const { return name_; }
  // For a network port: the port and what went wrong on its connection (also
  // a failed open); empty for a local device and while nothing went wrong.
  std::string NetworkFailure() const { return net_ ? net_->Failure() : std::string(); }

 private:
  SerialDevice& Active() { return net_ ? static_cast<SerialDevice&>(*net_) : local_; }

  NetTimeouts timeouts_;
  LocalSerial local_;
  std::unique_ptr<NetSerial> net_;
  std::string name_;
  net::TlsFiles tlsFiles_;
  UiHooks* hooks_ = nullptr;
};

}  // namespace namelor
