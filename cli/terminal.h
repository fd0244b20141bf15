// The terminal side of namelor-cli: texts and message boxes as lines on
// stderr, a progress line when stderr is a terminal, questions answered by
// --yes/--no or asked on the controlling terminal, and the password prompt
// without echo.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "cli/options.h"

namespace namelor::cli {

// Set by SIGINT/SIGTERM; the views look at it between steps.
extern volatile std::sig_atomic_t gInterrupted;
// Installs the handler (without SA_RESTART, so a prompt's read is interrupted).
void InstallInterruptHandler();

class Terminal {
 public:
  Terminal(Answer answer, bool quiet);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // A text on its own line (a "\r" inside it is a line break). Consecutive
  // repeats of the same text are printed once.
  void Line(const std::string& text);
  // Replaces the progress line (only when stderr is a terminal).
  void Progress(const std::string& text);
  void ClearProgress();

  // A question with the answers Yes and No: --yes/--no, else the terminal;
  // No when there is no terminal to ask on.
  bool AskYesNo(const std::string& question);
  // Reads a line from the terminal without echo; nothing without a terminal
  // or when interrupted.
  std::optional<std::string> ReadSecret(const std::string& prompt);

  // The last text that told the user something (a status, a message box).
  const std::string& LastText() const { return lastText_; }
  Answer GetAnswer() const { return answer_; }

  // The program run in-process (tests): what it prints goes to `sink`
  // instead of stderr, and `answerer` answers its questions.
  void Redirect(std::function<void(const std::string&)> sink, std::function<bool(const std::string&)> answerer) {
    sink_ = std::move(sink);
    answerer_ = std::move(answerer);
  }

 private:
  int OpenTty();
  void Write(const std::string& bytes);

  Answer answer_;
  bool progressAllowed_;
  bool progressShown_ = false;
  std::string lastLine_;
  std::string lastText_;
  int tty_ = -1;
  bool ttyTried_ = false;
  std::function<void(const std::string&)> sink_;
  std::function<bool(const std::string&)> answerer_;
};

// "\r" (the message boxes' line break) as "\n", and "\r\n" as one "\n".
std::string TerminalText(const std::string& text);

}  // namespace namelor::cli
