/*
 * Talks to standard error and the controlling terminal through plain descriptors, and sets how the
 * process takes signals. UserTerminal opens /dev/tty on the first call that needs it and closes it
 * in its destructor. CatchInterrupts and ReadLine work together: the signal breaks a blocked read
 * with EINTR, and the flag given to ReadLine tells it to stop instead of reading again.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace namelor {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteStderr(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    // The rest is dropped without a word to the caller.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void CatchInterrupts(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a prompt waiting for a line gives up
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

UserTerminal::~UserTerminal() {
  if (fd_ >= 0) close(fd_);
}

bool UserTerminal::Available() {
  if (!tried_) {
    // Set before the open, so a process without a terminal tries once and not at every call.
    tried_ = true;
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  return fd_ >= 0;
}

bool UserTerminal::Write(std::string_view text) {
  return Available() && write(fd_, text.data(), text.size()) >= 0;
}

std::optional<std::string> UserTerminal::ReadLine(bool echo, const volatile std::sig_atomic_t& interrupted) {
  if (!Available()) return std::nullopt;
  termios saved{};
  // True only when the old settings were read, so the restore below has real values to put back.
  const bool quiet = !echo && tcgetattr(fd_, &saved) == 0;
  if (quiet) {
    termios noEcho = saved;
    noEcho.c_lflag &= static_cast<tcflag_t>(~ECHO);
    noEcho.c_lflag |= ECHONL;
    tcsetattr(fd_, TCSAFLUSH, &noEcho);
  }
  std::optional<std::string> result;
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(fd_, &c, 1);
    if (n < 0 && errno == EINTR && !interrupted) continue;
    // An unfinished line is thrown away: result is filled only at '\n'.
    if (n <= 0) break;
    if (c == '\n') {
      result = line;
      break;
    }
    line += c;
  }
  // Wipe the copy before it goes.
  std::fill(line.begin(), line.end(), '\0');
  if (quiet) tcsetattr(fd_, TCSAFLUSH, &saved);
  return result;
}

}  // namespace namelor
