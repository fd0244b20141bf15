// Transfer and link-dialog views for tests: they record what they were shown
// and answer questions from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "transfer/link_parameters.h"
#include "transfer/transfer.h"

namespace namelor::testing {

// Answers Yes/No questions from a queue (No when it runs dry) and records
// every text shown. `onAsk` runs when a question is asked, before it is answered.
struct ScriptedAnswers {
  std::deque<bool> answers;
  std::vector<std::string> questions, messages, confirms, errors;
  std::function<void(const std::string&)> onAsk;
  bool Ask(const std::string& text) {
    questions.push_back(text);
    if (onAsk) onAsk(text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

struct RecordingTransferView : TransferView {
  ScriptedAnswers script;
  std::vector<std::string> statuses, label3;
  // Everything shown, in order, as "kind: text".
  std::vector<std::string> events;
  int gauge1 = 0, gauge2 = 0;
  bool gauge2Shown = false;
  bool exitEnabled = true;
  bool AskYesNo(const std::string& t) override {
    events.push_back("ask: " + t);
    return script.Ask(t);
  }
  void ShowMessage(const std::string& t) override {
    events.push_back("message: " + t);
    script.messages.push_back(t);
  }
  void ShowConfirm(const std::string& t) override { script.confirms.push_back(t); }
  void ShowError(const std::string& t) override {
    events.push_back("error: " + t);
    script.errors.push_back(t);
  }
  void SetStatus(const std::string& t) override { statuses.push_back(t); }
  void ShowModeLine(const std::string& t) override {
    events.push_back("label3: " + t);
    label3.push_back(t);
  }
  void ShowReadProgress(int p) override { gauge1 = p; }
  void ShowWriteProgress(int p) override { gauge2 = p; }
  void ShowWriteGauge(bool v) override { gauge2Shown = v; }
  void EnableExit(bool e) override { exitEnabled = e; }
};

struct RecordingLinkView : LinkDialogView {
  ScriptedAnswers script;
  std::vector<std::string> statuses, label3, label4, label5;
  bool closed = false;
  bool AskYesNo(const std::string& t) override { return script.Ask(t); }
  void ShowMessage(const std::string& t) override { script.messages.push_back(t); }
  void ShowConfirm(const std::string& t) override { script.confirms.push_back(t); }
  void ShowError(const std::string& t) override { script.errors.push_back(t); }
  void SetStatus(const std::string& t) override { statuses.push_back(t); }
  void ShowTryingNumber(const std::string& t) override { label3.push_back(t); }
  void ShowTryingRate(const std::string& t) override { label4.push_back(t); }
  void ShowLinkResult(const std::string& t) override { label5.push_back(t); }
  void CloseDialog() override { closed = true; }
};

}  // namespace namelor::testing
