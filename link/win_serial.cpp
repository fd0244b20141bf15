#include "link/win_serial.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/win/win32.h"

namespace namelor {

namespace {

using SteadyTime = std::chrono::steady_clock;

constexpr auto kWriteStall = std::chrono::seconds(5);

void SleepUntil(SteadyTime::time_point t) {
  const auto now = SteadyTime::now();
  if (t > now) win::SleepPrecisely(t - now);
}

// The errno the link layer's texts know for a failed open.
int ErrnoForOpen(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    // Windows answers "access denied" for a port another program holds.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    default:
      return EIO;
  }
}

// The errors of a port that went away under the program (adapter pulled).
bool VanishedDeviceError(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_BAD_COMMAND || code == ERROR_DEVICE_REMOVED ||
         code == ERROR_FILE_NOT_FOUND || code == ERROR_GEN_FAILURE || code == ERROR_INVALID_HANDLE ||
         code == ERROR_DEVICE_NOT_CONNECTED;
}

BYTE ParityOf(Parity p) {
  switch (p) {
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Odd: return ODDPARITY;
    case Parity::None: break;
  }
  return NOPARITY;
}

}  // namespace

std::string WinSerial::DevicePathFor(const std::string& name) {
  if (name.rfind("\\\\", 0) == 0) return name;
  return "\\\\.\\" + name;
}

WinSerial::WinSerial() = default;
WinSerial::~WinSerial() { Close(); }

bool WinSerial::Open(const std::string& path, OpenFailure* failure) {
  Close();
  auto fail = [&](DWORD code, HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (failure) {
      *failure = OpenFailure{};
      failure->device = path;
      failure->error = ErrnoForOpen(code);
      failure->systemText = win::SystemErrorText(code);
    }
    return false;
  };
  if (path.empty()) return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  HANDLE h = CreateFileW(win::Wide(DevicePathFor(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError(), h);

  // Raw bytes: no flow control (the program drives RTS itself, and XON/XOFF
  // would eat data bytes), no parity check or error character on reception,
  // nothing stopped on an error.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return fail(GetLastError(), h);  // not a serial port
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  // A whole character format, whatever the port was left with; the line
  // code sets its own right after.
  if (dcb.BaudRate == 0) dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = TWOSTOPBITS;
  if (!SetCommState(h, &dcb)) return fail(GetLastError(), h);
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);

  handle_ = h;
  gone_ = false;
  timerResolution_ = std::make_unique<win::TimerResolution>();
  settingsError_ = 0;
  baud_ = static_cast<int>(dcb.BaudRate);
  wireEnd_ = SteadyTime::now();
  if (!ApplyTimeouts(timeout_)) {
    const DWORD code = GetLastError();
    handle_ = nullptr;
    timerResolution_.reset();
    return fail(code, h);
  }
  return true;
}

void WinSerial::Close() {
  if (!handle_) return;
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  gone_ = false;
  timerResolution_.reset();
}

void WinSerial::NoteError(unsigned long code) {
  settingsError_ = code;
  if (VanishedDeviceError(code)) gone_ = true;
}

bool WinSerial::ApplyTimeouts(std::chrono::milliseconds read) {
  // A read waits for all its bytes or the total time-out, however the bytes
  // are spaced: no interval time-out, no time per byte. A write gets the
  // wire time of its bytes plus the stall time.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max<long long>(read.count(), 1));
  t.WriteTotalTimeoutMultiplier =
      static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(CharacterTime(baud_)).count());
  t.WriteTotalTimeoutConstant = static_cast<DWORD>(std::chrono::milliseconds(kWriteStall).count());
  return SetCommTimeouts(static_cast<HANDLE>(handle_), &t) != 0;
}

void WinSerial::SetReadTimeout(std::chrono::milliseconds total) {
  if (total == timeout_) return;
  timeout_ = total;
  if (handle_ && !gone_ && !ApplyTimeouts(timeout_)) NoteError(GetLastError());
}

void WinSerial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (!handle_ || gone_) return;
  // Let the characters already written leave in the old format.
  if (drainFirst) WaitTransmitterEmpty(2 * kLinkTimeUnit);
  HANDLE h = static_cast<HANDLE>(handle_);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    NoteError(GetLastError());
    return;
  }
  const int oldBaud = baud_;
  if (format.baud > 0) dcb.BaudRate = static_cast<DWORD>(format.baud);
  dcb.ByteSize = 8;
  dcb.Parity = ParityOf(format.parity);
  dcb.StopBits = format.stopBits >= 2 ? TWOSTOPBITS : ONESTOPBIT;
  if (!SetCommState(h, &dcb)) {
    NoteError(GetLastError());
    return;
  }
  settingsError_ = 0;
  if (format.baud > 0) baud_ = format.baud;
  // The write time-out follows the rate.
  if (baud_ != oldBaud && !ApplyTimeouts(timeout_)) NoteError(GetLastError());
}

void WinSerial::Escape(unsigned long function) {
  if (!handle_ || gone_) return;
  if (EscapeCommFunction(static_cast<HANDLE>(handle_), function))
    settingsError_ = 0;
  else
    NoteError(GetLastError());
}

void WinSerial::SetDtr(bool on) { Escape(on ? SETDTR : CLRDTR); }
void WinSerial::SetRts(bool on) { Escape(on ? SETRTS : CLRRTS); }
void WinSerial::SetBreak(bool on) { Escape(on ? SETBREAK : CLRBREAK); }

bool WinSerial::WaitTransmitterEmpty(Nanos bound) {
  if (!handle_ || gone_) return false;
  HANDLE h = static_cast<HANDLE>(handle_);
  // The driver's output queue first, allowing its own sending time on top of
  // the bound; polled, so that the wait stays bounded where the port is held
  // back.
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(h, &errors, &stat)) {
    NoteError(GetLastError());
    return false;
  }
  if (stat.cbOutQue > 0) {
    const auto limit = SteadyTime::now() + CharacterTime(baud_) * stat.cbOutQue + bound;
    while (stat.cbOutQue > 0) {
      if (SteadyTime::now() >= limit) return false;
      win::SleepPrecisely(std::chrono::microseconds(200));
      if (!ClearCommError(h, &errors, &stat)) {
        NoteError(GetLastError());
        return false;
      }
    }
  }
  // The driver says nothing of the UART's own registers: the last
  // characters have left once their wire time has passed.
  SleepUntil(std::min(wireEnd_, SteadyTime::now() + bound));
  return true;
}

bool WinSerial::Write(const std::uint8_t* data, std::size_t count) {
  if (!handle_ || gone_) return false;
  HANDLE h = static_cast<HANDLE>(handle_);
  std::size_t done = 0;
  auto lastProgress = SteadyTime::now();
  while (done < count) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 16));
    const auto start = SteadyTime::now();
    if (!WriteFile(h, data + done, chunk, &n, nullptr)) {
      NoteError(GetLastError());
      return false;
    }
    if (n > 0) {
      done += n;
      lastProgress = SteadyTime::now();
      // Counted from the start and not from when the write returned:
      // Windows' own driver ends a write once its last byte is in the UART's
      // 16-byte FIFO, so the return comes up to (count - 16) character times
      // after the start, while the bytes leave from the start on.
      wireEnd_ = WireEndOfWrite(wireEnd_, start, n, baud_);
      continue;
    }
    // The write time-out passed with nothing taken.
    if (SteadyTime::now() - lastProgress >= kWriteStall) return false;
  }
  return true;
}

std::size_t WinSerial::Read(std::uint8_t* buffer, std::size_t count) {
  if (!handle_ || gone_ || count == 0) return 0;
  // The port's total read time-out bounds the call. A driver that returns
  // early is asked again with what is left of the time.
  const auto deadline = SteadyTime::now() + timeout_;
  HANDLE h = static_cast<HANDLE>(handle_);
  std::size_t got = 0;
  bool shortened = false;
  while (got < count) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - got, 1u << 16));
    if (!ReadFile(h, buffer + got, chunk, &n, nullptr)) {
      NoteError(GetLastError());
      if (!gone_) SleepUntil(deadline);  // any other failure: as a silent line would
      break;
    }
    got += n;
    const auto now = SteadyTime::now();
    if (got >= count || now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    shortened = true;
    if (!ApplyTimeouts(left)) break;
  }
  if (shortened) ApplyTimeouts(timeout_);
  return got;
}

void WinSerial::PurgeInput() {
  if (!handle_ || gone_) return;
  if (!PurgeComm(static_cast<HANDLE>(handle_), PURGE_RXCLEAR)) NoteError(GetLastError());
}

}  // namespace namelor
