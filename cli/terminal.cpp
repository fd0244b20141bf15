/*
 * Sends texts, a progress line and questions to stderr, and takes answers and secrets from
 * /dev/tty, so redirected standard input does not answer a prompt. Lasting output first erases a
 * progress line still on screen, which progressShown_ records. A signal only sets gInterrupted;
 * the blocked read then fails with EINTR, and the read loops look at the flag to tell giving up
 * from resuming. The handler must therefore be installed before a prompt for Ctrl-C to end it that
 * way.
 */
#include "cli/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace namelor::cli {

volatile std::sig_atomic_t gInterrupted = 0;

namespace {
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// Works on the half-open range [b, e), so a text of blanks alone ends with b == e and gives an
// empty string. Line ends are stripped only at the back: " да\r" becomes "да".
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}
}  // namespace

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a prompt waiting for a line gives up
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// "a\r\nb\rc" becomes "a\nb\nc"; a lone "\n" is copied as it is.
std::string TerminalText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Quiet turns off only the progress line; Line and the questions still print.
Terminal::Terminal(Answer answer, bool quiet)
    : answer_(answer), progressAllowed_(!quiet && isatty(STDERR_FILENO) == 1) {}

Terminal::~Terminal() {
  ClearProgress();
  if (tty_ >= 0) close(tty_);
}

void Terminal::Write(const std::string& bytes) {
  if (sink_) {
    sink_(bytes);
    return;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    // A write may take only part of the bytes, so the loop goes on from where it stopped. On an
    // error other than EINTR the rest is dropped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Terminal::ClearProgress() {
  if (!progressShown_) return;
  Write("\r\033[K");
  progressShown_ = false;
}

void Terminal::Progress(const std::string& text) {
  if (!progressAllowed_) return;
  Write("\r\033[K" + text);
  progressShown_ = true;
}

void Terminal::Line(const std::string& text) {
  if (text.empty()) return;
  lastText_ = text;
  // The comparison is with the raw text. Empty texts have already returned, which keeps out.back()
  // below valid.
  if (text == lastLine_) return;
  lastLine_ = text;
  ClearProgress();
  std::string out = TerminalText(text);
  if (out.back() != '\n') out += '\n';
  Write(out);
}

int Terminal::OpenTty() {
  // The open is tried once; a failure leaves tty_ at -1 for all later prompts.
  if (!ttyTried_) {
    ttyTried_ = true;
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  return tty_;
}

bool Terminal::AskYesNo(const std::string& question) {
  ClearProgress();
  // A question ends the run of repeats, so the text printed before it can be printed again after
  // it.
  lastLine_.clear();
  const std::string q = TerminalText(question);
  if (answerer_) {
    const bool yes = answerer_(question);
    Write(q + (yes ? " -- да\n" : " -- нет\n"));
    return yes;
  }
  if (answer_ != Answer::Ask) {
    const bool yes = answer_ == Answer::Yes;
    Write(q + (q.empty() || q.back() == '\n' ? "" : " ") + (yes ? "-- да (--yes)\n" : "-- нет (--no)\n"));
    return yes;
  }
  int fd = OpenTty();
  if (fd < 0) {
    Write(q + " -- нет (нет терминала, чтобы спросить; ответ задаётся --yes или --no)\n");
    return false;
  }
  for (;;) {
    const std::string prompt = q + " [д/н] ";
    if (write(fd, prompt.data(), prompt.size()) < 0) return false;
    std::string line;
    char c;
    for (;;) {
      // One byte at a time, so nothing behind the line end is taken from the next prompt.
      ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR && !gInterrupted) continue;
      if (n <= 0) {
        // End of input or Ctrl-C: the safe answer.
        const char* no = "\nнет\n";
        (void)!write(fd, no, std::strlen(no));
        return false;
      }
      if (c == '\n') break;
      line += c;
    }
    // Any other answer, an empty line included, asks again.
    const std::string a = Trim(line);
    if (a == "д" || a == "Д" || a == "да" || a == "Да" || a == "y" || a == "Y" || a == "yes") return true;
    if (a == "н" || a == "Н" || a == "нет" || a == "Нет" || a == "n" || a == "N" || a == "no") return false;
  }
}

std::optional<std::string> Terminal::ReadSecret(const std::string& prompt) {
  ClearProgress();
  int fd = OpenTty();
  if (fd < 0) return std::nullopt;
  termios saved{};
  const bool haveTermios = tcgetattr(fd, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still shows the line end, so the cursor leaves the prompt line although the typed
    // characters stay hidden.
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::optional<std::string> result;
  if (write(fd, prompt.data(), prompt.size()) >= 0) {
    std::string line;
    char c;
    for (;;) {
      ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR && !gInterrupted) continue;
      if (n <= 0) break;
      if (c == '\n') {
        // Only a finished line counts: an empty one gives an empty string, while end of input or
        // an interrupt gives nothing, even after some characters.
        result = line;
        break;
      }
      line += c;
    }
    // Wipe the copy before it goes.
    std::fill(line.begin(), line.end(), '\0');
  }
  // Reached from every way out of the loop, otherwise the terminal would stay without echo.
  if (haveTermios) tcsetattr(fd, TCSAFLUSH, &saved);
  if (!result) (void)!write(fd, "\n", 1);
  return result;
}

}  // namespace namelor::cli
