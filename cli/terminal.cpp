#include "cli/terminal.h"

#include <algorithm>

namespace namelor::cli {

volatile std::sig_atomic_t gInterrupted = 0;

namespace {
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}
}  // namespace

void InstallInterruptHandler() { CatchInterrupts(OnInterrupt); }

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

Terminal::Terminal(Answer answer, bool quiet)
    : answer_(answer), progressAllowed_(!quiet && StderrIsTerminal()) {}

Terminal::~Terminal() { ClearProgress(); }

void Terminal::Write(const std::string& bytes) {
  if (sink_) {
    sink_(bytes);
    return;
  }
  WriteStderr(bytes);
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
  if (text == lastLine_) return;
  lastLine_ = text;
  ClearProgress();
  std::string out = TerminalText(text);
  if (out.back() != '\n') out += '\n';
  Write(out);
}

bool Terminal::AskYesNo(const std::string& question) {
  ClearProgress();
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
  if (!tty_.Available()) {
    Write(q + " -- нет (нет терминала, чтобы спросить; ответ задаётся --yes или --no)\n");
    return false;
  }
  for (;;) {
    if (!tty_.Write(q + " [д/н] ")) return false;
    const auto line = tty_.ReadLine(true, gInterrupted);
    if (!line) {
      // End of input or Ctrl-C: the safe answer.
      tty_.Write("\nнет\n");
      return false;
    }
    const std::string a = Trim(*line);
    if (a == "д" || a == "Д" || a == "да" || a == "Да" || a == "y" || a == "Y" || a == "yes") return true;
    if (a == "н" || a == "Н" || a == "нет" || a == "Нет" || a == "n" || a == "N" || a == "no") return false;
  }
}

std::optional<std::string> Terminal::ReadSecret(const std::string& prompt) {
  ClearProgress();
  if (!tty_.Available() || !tty_.Write(prompt)) return std::nullopt;
  auto result = tty_.ReadLine(false, gInterrupted);
  if (!result) tty_.Write("\n");
  return result;
}

}  // namespace namelor::cli
