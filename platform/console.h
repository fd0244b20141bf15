// The console of the command line: standard error, the terminal the user
// types at (the controlling terminal; the Windows console), and Ctrl-C.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

namespace namelor {

// Whether standard error shows on a terminal, where a line may be redrawn
// with "\r\033[K".
bool StderrIsTerminal();
// Writes all bytes (UTF-8) to standard error.
void WriteStderr(std::string_view bytes);

// Ctrl-C and a request to terminate call `handler` (with the signal number),
// and a prompt waiting for a line gives up. Writing to a closed pipe fails
// instead of ending the program.
void CatchInterrupts(void (*handler)(int));
void IgnoreBrokenPipe();

// The terminal the user types at, also when standard input and output are
// redirected; opened at the first use and kept until the object goes.
class UserTerminal {
 public:
  UserTerminal() = default;
  ~UserTerminal();
  UserTerminal(const UserTerminal&) = delete;
  UserTerminal& operator=(const UserTerminal&) = delete;

  // False when the process has no terminal.
  bool Available();
  bool Write(std::string_view text);
  // A line typed up to Enter, without its line end. Without echo the typed
  // characters do not show (Enter still ends the line on the screen).
  // Nothing at the end of input, or when `interrupted` is set while waiting.
  std::optional<std::string> ReadLine(bool echo, const volatile std::sig_atomic_t& interrupted);

 private:
  bool tried_ = false;
#ifdef _WIN32
  void* in_ = nullptr;   // CONIN$
  void* out_ = nullptr;  // CONOUT$
#else
  int fd_ = -1;  // /dev/tty
#endif
};

}  // namespace namelor
