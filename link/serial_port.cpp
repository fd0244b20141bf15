#include "link/serial_port.h"

#include <cerrno>
#include <iterator>

namespace namelor {

int BaudRateFor(int baudIndex) {
  if (baudIndex < 0 || baudIndex >= static_cast<int>(std::size(kBaudTable))) return 9600;
  return kBaudTable[baudIndex];
}

CharFormat PortFormatFor(const LinkSettings& settings, int addressBit, int baudIndex) {
  CharFormat f;
  f.baud = BaudRateFor(baudIndex);
  if (settings.NetworkNumber == 0) {
    f.parity = Parity::None;
    f.stopBits = 2;
  } else {
    if (settings.EvenOddParity == 0)
      f.parity = addressBit ? Parity::Mark : Parity::Space;
    else
      f.parity = addressBit ? Parity::Even : Parity::Odd;
    f.stopBits = 1;
  }
  return f;
}

std::string OpenFailureText(const std::string& portName, const OpenFailure& failure) {
  std::string text = kOpenErrorText + portName;
  if (failure.device.empty()) return text;
  text += " (" + failure.device + ")";
  if (!failure.systemText.empty()) text += ": " + failure.systemText;
  switch (failure.error) {
    case ENOENT:
      text += ". Устройства нет: адаптер не подключен?";
      break;
    case EACCES: {
      const std::string group = failure.group.empty() ? "dialout" : failure.group;
      text += ". Нет прав на устройство; оно принадлежит группе " + group +
              ". Добавьте пользователя в группу командой: sudo usermod -aG " + group +
              " $USER - и войдите в систему заново";
      break;
    }
    case EBUSY:
      text += ". Порт занят другой программой";
      if (failure.holderPid > 0)
        text += ": " + (failure.holderName.empty() ? std::string("?") : failure.holderName) + " (pid " +
                std::to_string(failure.holderPid) + ")";
      break;
    default:
      break;
  }
  return text;
}

bool SerialPort::OpenPort(const std::string& portName, int baudIndex, int addressBit, OpenFailure* failure) {
  if (open_) {
    device_.Close();
    open_ = false;
  }
  devicePath_ = ComDevicePath(portName, env_, assigned_);
  OpenFailure why;
  if (devicePath_.empty() || !device_.Open(devicePath_, &why)) {
    open_ = false;
    if (devicePath_.empty()) why = OpenFailure{};
    if (failure) *failure = why;
    hooks_.PortOpenFailed(
        PortOpenFailure{portName, devicePath_, why.error, why.systemText, OpenFailureText(portName, why)});
    return false;
  }
  open_ = true;
  soundAnswers_ = 0;
  SetPortFormat(addressBit, baudIndex);
  SetReadTimeout(std::chrono::seconds(2));
  switch (settings_.link()) {
    case LinkType::Rs232:
      device_.SetDtr(false);
      device_.SetRts(false);
      break;
    case LinkType::CurrentLoop:
    case LinkType::CurrentLoopTwoWire:
      device_.SetDtr(true);
      device_.SetRts(false);
      break;
    case LinkType::Rs485:
      // The entry chosen by the digit after "Com".
      if (portName.size() >= 4 && portName[3] >= '1' && portName[3] <= '8')
        uartBase_ = table_[static_cast<std::size_t>(portName[3] - '1')];
      break;
    case LinkType::Rs485Plus:
    default:
      break;
  }
  return true;
}

void SerialPort::SetPortFormat(int addressBit, int baudIndex, bool drainFirst) {
  baud_ = BaudRateFor(baudIndex);
  device_.SetFormat(PortFormatFor(settings_, addressBit, baudIndex), drainFirst);
}

void SerialPort::SetReadTimeout(std::chrono::milliseconds total) { device_.SetReadTimeout(total); }

void SerialPort::LineToTransmit() {
  switch (settings_.link()) {
    case LinkType::Rs232:
    case LinkType::Rs485Plus:
      device_.SetDtr(false);
      device_.SetRts(false);
      break;
    case LinkType::CurrentLoop:
    case LinkType::CurrentLoopTwoWire:
      device_.SetDtr(true);
      device_.SetRts(false);
      break;
    case LinkType::Rs485:
      device_.SetBreak(false);
      device_.SetDtr(false);
      device_.SetRts(true);
      // The line driver needs a moment before the first start bit.
      clock_.SleepFor(std::chrono::milliseconds(1));
      break;
    default:
      break;
  }
}

void SerialPort::LineToReceive() {
  switch (settings_.link()) {
    case LinkType::CurrentLoop:
    case LinkType::CurrentLoopTwoWire:
      device_.SetDtr(true);
      device_.SetRts(false);
      break;
    case LinkType::Rs485:
      // RTS goes off only once the last character has left the UART.
      WaitTransmitterEmpty();
      device_.SetDtr(false);
      device_.SetRts(false);
      device_.SetBreak(true);
      break;
    default:
      break;
  }
}

void SerialPort::WaitTransmitterEmpty() {
  if (!open_) return;
  device_.WaitTransmitterEmpty(2 * kLinkTimeUnit);
}

bool SerialPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
  if (!open_ || device_.Gone()) return false;
  soundAnswers_ = 0;
  bool ok = device_.Write(bytes, count);
  if (tap_ && ok && count > 0) tap_->OnBytes(TapDirection::ToDevice, {bytes, count}, clock_.Now());
  return ok;
}

std::size_t SerialPort::PortRead(std::uint8_t* buffer, std::size_t count) {
  if (!open_ || device_.Gone()) return 0;
  std::size_t n = device_.Read(buffer, count);
  if (n > count) n = count;
  if (tap_) tap_->OnBytes(TapDirection::FromDevice, {buffer, n}, clock_.Now());
  return n;
}

void SerialPort::PurgeInput() {
  if (open_) device_.PurgeInput();
}

}  // namespace namelor
