#include "platform/console.h"

#include <io.h>
#include <signal.h>

#include <algorithm>

#include "platform/win/win32.h"

namespace namelor {

namespace {

// The console behind a handle: true, and "\r\033[K" understood from now on.
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

// Text to a console in UTF-16, whatever its code page; false when it refused.
bool WriteConsoleText(HANDLE h, std::string_view text) {
  const std::wstring wide = win::Wide(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD n = 0;
    if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(wide.size() - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

}  // namespace

bool StderrIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

void WriteStderr(std::string_view bytes) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode) && WriteConsoleText(h, bytes)) return;
  // A file or a pipe: the bytes as they are.
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const int n = _write(2, p, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 20)));
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The runtime turns Ctrl-C and Ctrl-Break of the console into these signals.
void CatchInterrupts(void (*handler)(int)) {
  signal(SIGINT, handler);
  signal(SIGBREAK, handler);
  signal(SIGTERM, handler);
}

// Writing to a closed pipe fails with an error on Windows; there is no signal.
void IgnoreBrokenPipe() {}

UserTerminal::~UserTerminal() {
  if (in_) CloseHandle(static_cast<HANDLE>(in_));
  if (out_) CloseHandle(static_cast<HANDLE>(out_));
}

bool UserTerminal::Available() {
  if (!tried_) {
    tried_ = true;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
      in_ = in;
      out_ = out;
    } else {
      if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
      if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
  }
  return in_ != nullptr;
}

bool UserTerminal::Write(std::string_view text) {
  return Available() && WriteConsoleText(static_cast<HANDLE>(out_), text);
}

std::optional<std::string> UserTerminal::ReadLine(bool echo, const volatile std::sig_atomic_t& interrupted) {
  if (!Available()) return std::nullopt;
  HANDLE in = static_cast<HANDLE>(in_);
  DWORD saved = 0;
  GetConsoleMode(in, &saved);
  DWORD mode = ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (echo) mode |= ENABLE_ECHO_INPUT;
  SetConsoleMode(in, mode);
  std::optional<std::string> result;
  std::wstring line;
  wchar_t buf[256];
  for (;;) {
    DWORD n = 0;
    // Ctrl-C ends the read with nothing; the handler has set the flag by then
    // or sets it a moment later.
    if (!ReadConsoleW(in, buf, static_cast<DWORD>(std::size(buf)), &n, nullptr) || interrupted) break;
    if (n == 0) {
      // Ctrl-C: give the handler a moment to set the flag.
      Sleep(50);
      break;
    }
    line.append(buf, n);
    if (const auto end = line.find(L'\n'); end != std::wstring::npos) {
      line.resize(end);
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      result = win::Utf8(line);
      break;
    }
    // Ctrl-Z at the start of a line: the end of input.
    if (line.size() >= 1 && line[0] == 0x1A) break;
  }
  std::fill(line.begin(), line.end(), L'\0');
  std::fill(std::begin(buf), std::end(buf), L'\0');
  SetConsoleMode(in, saved);
  if (!echo) Write("\n");
  return result;
}

}  // namespace namelor
