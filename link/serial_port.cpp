/*
 * Turns the link settings into calls on one SerialDevice and words its failures for the user. Both
 * public opens go through OpenDevice and differ only in how they report a failure. An exchange
 * then calls LineToTransmit, PortWrite, LineToReceive and PortRead in that order, since the link
 * type decides what the control lines must do around the sending. PortWrite and PortRead stop at a
 * closed or vanished device, and a tap sees what passed. The read time-out is kept here as well as
 * in the device, because sliced reads change the device's copy for a while.
 */
#include "link/serial_port.h"

#include "link/net_serial.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>

namespace namelor {

namespace {

// The control lines as a link type sets them; break unset: left as it is.
struct ControlLines {
  bool dtr = false;
  bool rts = false;
  std::optional<bool> brk;
};

// What each link type does with the control lines on opening the port, before
// sending and after sending (unset: nothing). On RS-485 RTS switches the line
// driver: it needs a moment before the first start bit, and it may go off only
// once the last character has left the UART; break holds the line between.
struct LineControl {
  std::optional<ControlLines> open, transmit, receive;
  // Set for RS-485 alone: makes LineToTransmit pause after switching the lines and LineToReceive
  // wait for the transmitter before switching them.
  bool switchedDriver = false;
};

// The values stand in the order open, transmit, receive, switchedDriver. An empty {} there is an
// unset optional, so SetLines leaves every line as it was; it does not mean "all off".
LineControl LineControlFor(LinkType link) {
  constexpr ControlLines kOff{false, false, {}};
  constexpr ControlLines kLoop{true, false, {}};
  switch (link) {
    case LinkType::Rs232: return {kOff, kOff, {}, false};
    case LinkType::CurrentLoop:
    case LinkType::CurrentLoopTwoWire: return {kLoop, kLoop, kLoop, false};
    // Nothing is touched on opening. Sending takes break off and raises RTS; receiving drops RTS
    // and puts break on.
    case LinkType::Rs485: return {{}, ControlLines{false, true, false}, ControlLines{false, false, true}, true};
    case LinkType::Rs485Plus: return {{}, kOff, {}, false};
  }
  return {};
}

// Break goes off before the driver is switched on, and on after it is switched off.
void SetLines(SerialDevice& device, const std::optional<ControlLines>& lines) {
  if (!lines) return;
  // An unset brk equals neither false nor true, so both break steps are skipped and only DTR and
  // RTS change.
  if (lines->brk == false) device.SetBreak(false);
  device.SetDtr(lines->dtr);
  device.SetRts(lines->rts);
  if (lines->brk == true) device.SetBreak(true);
}

}  // namespace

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
    // With mark/space the ninth bit is the address bit itself. With even/odd it depends on the
    // value: 0x03 has two ones, so it carries 0 as an address (even) and 1 as data (odd).
    if (settings.EvenOddParity == 0)
      f.parity = addressBit ? Parity::Mark : Parity::Space;
    else
      f.parity = addressBit ? Parity::Even : Parity::Odd;
    // One stop bit beside the parity bit, two without it: either way a character is 11 bits long,
    // which CharacterTime counts on.
    f.stopBits = 1;
  }
  return f;
}

std::string SystemErrorText(int error, const std::string& systemText) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "устройство не найдено";
    case EACCES:
    case EPERM: return "нет прав доступа";
    case EBUSY: return "устройство занято";
    case ECONNREFUSED: return "в соединении отказано";
    case ETIMEDOUT: return "время ожидания истекло";
    case EIO: return "ошибка ввода-вывода";
    case EHOSTUNREACH: return "узел недоступен";
    case ENETUNREACH: return "сеть недоступна";
    // May be empty; callers test for that and then leave out the colon and the reason.
    default: return systemText;
  }
}

namespace {

// A network port that did not open: the host, the TCP port and the reason,
// with what it means for the user.
std::string NetworkReason(const OpenFailure& failure) {
  // An unresolved host also has error 0, so this test must precede the one for error 0, or the
  // user would get the resolver's text without the host's name and the advice.
  if (failure.hostUnknown)
    return ": узел " + failure.host + " не найден. Проверьте имя узла или укажите его адрес";
  if (failure.tls.kind != net::TlsFailure::None) return ": " + TlsReasonText(failure.tls, failure.host);
  if (failure.error == 0) return failure.systemText.empty() ? std::string() : ": " + failure.systemText;
  std::string text = ": нет соединения с узлом " + failure.host + ", порт TCP " + failure.tcpPort;
  if (const std::string reason = SystemErrorText(failure.error, failure.systemText); !reason.empty())
    text += ": " + reason;
  switch (failure.error) {
    case ECONNREFUSED:
      text += ". Узел отказал в соединении: сервер портов на нем не запущен или порт TCP не тот";
      break;
    case ETIMEDOUT:
      text += ". Узел не ответил: он выключен, недоступен или соединение не пропускает сетевой экран";
      break;
    case EHOSTUNREACH:
    case ENETUNREACH:
      text += ". Узел недоступен по сети";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace

std::string OpenFailureText(const std::string& portName, const OpenFailure& failure) {
  std::string text = kOpenErrorText + portName;
  if (failure.device.empty()) return text;
  text += " (" + failure.device + ")";
  // The advice below concerns local devices (groups, holding processes), so a network port leaves
  // here with its own.
  if (!failure.host.empty()) return text + NetworkReason(failure);
  if (const std::string reason = SystemErrorText(failure.error, failure.systemText); !reason.empty())
    text += ": " + reason;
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
      // A holderPid of 0 means the holder is not known and nothing is added. Pid 812 without a
      // name gives ": ? (pid 812)".
      if (failure.holderPid > 0)
        text += ": " + (failure.holderName.empty() ? std::string("?") : failure.holderName) + " (pid " +
                std::to_string(failure.holderPid) + ")";
      break;
    default:
      break;
  }
  return text;
}

std::string PortGoneText(const SerialPort& port, bool advice) {
  std::string text = "Порт " + port.PortName();
  // A network port names itself (its URL) in its reason.
  if (const std::string reason = port.Device().GoneReason(); !reason.empty()) {
    text += " отключен: " + reason;
  } else {
    if (!port.DevicePath().empty()) text += " (" + port.DevicePath() + ")";
    text += " отключен: адаптер вынут, устройство удалено или соединение с сервером портов разорвано";
  }
  if (advice) text += ". Проверьте подключение и повторите команду";
  return text;
}

void SerialPort::ReleaseIfShared() {
  // Shared() is false for a closed port, so a second call does nothing. The port name and device
  // path stay, for later messages.
  if (!Shared()) return;
  device_.Close();
  open_ = false;
}

bool SerialPort::OpenPort(const std::string& portName, int baudIndex, int addressBit, OpenFailure* failure) {
  OpenFailure why;
  if (OpenDevice(portName, baudIndex, addressBit, why)) return true;
  // The caller may pass no `failure`; the hooks get the full reason from the local copy all the
  // same.
  if (failure) *failure = why;
  hooks_.PortOpenFailed(
      PortOpenFailure{portName, devicePath_, why.error, why.systemText, OpenFailureText(portName, why)});
  return false;
}

bool SerialPort::TryOpenPort(const std::string& portName, int baudIndex, int addressBit, PortOpenFailure& failure) {
  OpenFailure why;
  if (OpenDevice(portName, baudIndex, addressBit, why)) return true;
  failure = PortOpenFailure{portName, devicePath_, why.error, why.systemText, OpenFailureText(portName, why)};
  return false;
}

bool SerialPort::OpenDevice(const std::string& portName, int baudIndex, int addressBit, OpenFailure& why) {
  if (open_) {
    device_.Close();
    open_ = false;
  }
  portName_ = portName;
  devicePath_ = ComDevicePath(portName, env_, assigned_);
  why = OpenFailure{};
  // Must precede Open: connecting a network port may be a long wait, and the hooks cut it into
  // slices.
  device_.SetWaitHooks(&hooks_);
  // An empty path means that the name stands for no device; the device is then not asked to open
  // at all.
  if (devicePath_.empty() || !device_.Open(devicePath_, &why)) {
    open_ = false;
    if (devicePath_.empty()) why = OpenFailure{};
    return false;
  }
  open_ = true;
  soundAnswers_ = 0;
  SetPortFormat(addressBit, baudIndex);
  // Replaces whatever an earlier user of the port left, such as the 100 ms of a probe.
  SetReadTimeout(std::chrono::seconds(2));
  SetLines(device_, LineControlFor(settings_.link()).open);
  // RS-485: the port address entry chosen by the digit after "Com".
  if (settings_.link() == LinkType::Rs485 && portName.size() >= 4 && portName[3] >= '1' && portName[3] <= '8')
    uartBase_ = table_[static_cast<std::size_t>(portName[3] - '1')];
  return true;
}

void SerialPort::SetPortFormat(int addressBit, int baudIndex, bool drainFirst) {
  baud_ = BaudRateFor(baudIndex);
  device_.SetFormat(PortFormatFor(settings_, addressBit, baudIndex), drainFirst);
}

void SerialPort::SetReadTimeout(std::chrono::milliseconds total) {
  // Kept because ReadInSlices gives the device shorter time-outs and needs the total to restore
  // it.
  readTimeout_ = total;
  device_.SetReadTimeout(total);
}

void SerialPort::LineToTransmit() {
  const LineControl control = LineControlFor(settings_.link());
  SetLines(device_, control.transmit);
  if (control.switchedDriver) clock_.SleepFor(std::chrono::milliseconds(1));
}

void SerialPort::LineToReceive() {
  const LineControl control = LineControlFor(settings_.link());
  // The wait is bounded and its result is not used: when the bound passes first, the lines still
  // go to receive.
  if (control.switchedDriver) WaitTransmitterEmpty();
  SetLines(device_, control.receive);
}

void SerialPort::WaitTransmitterEmpty() {
  if (!open_) return;
  device_.WaitTransmitterEmpty(2 * kLinkTimeUnit);
}

bool SerialPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
  if (!open_ || device_.Gone()) return false;
  // Reset before the write, so a refused write ends the run too. Whoever counts sound answers must
  // set the new number after the answer is read, not before sending.
  soundAnswers_ = 0;
  bool ok = device_.Write(bytes, count);
  if (tap_ && ok && count > 0) tap_->OnBytes(TapDirection::ToDevice, {bytes, count}, clock_.Now());
  return ok;
}

std::size_t SerialPort::PortRead(std::uint8_t* buffer, std::size_t count) {
  if (!open_ || device_.Gone()) return 0;
  // With the waits stopped the device is not read, yet the tap is still told of an empty read.
  const std::size_t n = hooks_.WaitsStopped() ? 0 : ReadInSlices(buffer, count);
  if (tap_) tap_->OnBytes(TapDirection::FromDevice, {buffer, n}, clock_.Now());
  return n;
}

// The device's read, within the total time-out, as reads of one slice each
// until the bytes have come or the time is over; the time spent between the
// slices counts against the time-out.
std::size_t SerialPort::ReadInSlices(std::uint8_t* buffer, std::size_t count) {
  using std::chrono::milliseconds;
  const Nanos slice = hooks_.WaitSlice();
  // One read is enough when slicing is off or the time-out fits in a slice; the device already has
  // the total. The min keeps a device that reports more than was asked from pushing the count past
  // the buffer.
  if (slice <= Nanos(0) || readTimeout_ <= slice) return std::min(device_.Read(buffer, count), count);
  const Deadline total(clock_, readTimeout_);
  std::size_t n = 0;
  for (;;) {
    // A 250 ms time-out with 100 ms slices reads for 100, 100 and at most 50 ms. Rounding up, and
    // the floor of 1 ms, keep a remainder below a millisecond from becoming a time-out of 0.
    const auto piece = std::chrono::ceil<milliseconds>(std::min(slice, total.Remaining()));
    device_.SetReadTimeout(std::max(piece, milliseconds(1)));
    // Each piece asks only for the bytes still missing and puts them behind those already read.
    n += std::min(device_.Read(buffer + n, count - n), count - n);
    // WaitGoesOn is asked last, so the hooks run only when another slice is to follow. Stopping
    // there returns the bytes read so far.
    if (n >= count || total.Expired() || device_.Gone() || !hooks_.WaitGoesOn()) break;
  }
  // Without this the next unsliced read would run with the last slice's time-out.
  device_.SetReadTimeout(readTimeout_);
  return n;
}

void SerialPort::PurgeInput() {
  if (open_) device_.PurgeInput();
}

}  // namespace namelor
