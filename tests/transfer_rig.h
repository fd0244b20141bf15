// A whole transfer set-up for tests: the program-wide state, the port on a
// simulated line with a virtual clock, and the controller simulator at the
// far end; views that record what they were shown and answer questions from
// a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "platform/clock.h"
#include "sim/sim_binding.h"
#include "transfer/link_parameters.h"
#include "transfer/transfer.h"

namespace namelor::testing {

// Answers Yes/No questions from a queue (No when it runs dry) and records
// every text shown.
struct ScriptedAnswers {
  std::deque<bool> answers;
  std::vector<std::string> questions, messages, confirms, errors;
  bool Ask(const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

struct RecordingTransferView : TransferView {
  ScriptedAnswers script;
  std::vector<std::string> statuses, label3;
  int gauge1 = 0, gauge2 = 0;
  bool exitEnabled = true;
  bool AskYesNo(const std::string& t) override { return script.Ask(t); }
  void ShowMessage(const std::string& t) override { script.messages.push_back(t); }
  void ShowConfirm(const std::string& t) override { script.confirms.push_back(t); }
  void ShowError(const std::string& t) override { script.errors.push_back(t); }
  void SetStatus(const std::string& t) override { statuses.push_back(t); }
  void SetLabel3(const std::string& t) override { label3.push_back(t); }
  void SetGauge1(int p) override { gauge1 = p; }
  void SetGauge2(int p) override { gauge2 = p; }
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
  void SetLabel3(const std::string& t) override { label3.push_back(t); }
  void SetLabel4(const std::string& t) override { label4.push_back(t); }
  void SetLabel5(const std::string& t) override { label5.push_back(t); }
  void CloseDialog() override { closed = true; }
};

inline std::optional<std::string> NoComEnv(const std::string&) { return std::nullopt; }

struct TransferRig {
  VirtualClock clock;
  SimLine line{clock};
  AppState state;
  UiHooks hooks;
  SerialPort port{line, clock, state.settings, state.portAddresses, hooks, NoComEnv};
  std::optional<SimController> controller;
  RecordingTransferView transferView;
  RecordingLinkView linkView;

  // A controller of the model at the far end; the program configured alike.
  explicit TransferRig(DeviceModel model, ControllerConfig config = {}, bool twoWire = false) {
    config.model = model;
    controller.emplace(line, config, twoWire);
    state.currentModel = static_cast<std::uint8_t>(model);
    state.settings.Model = state.currentModel;
    state.settings.Protocol = static_cast<std::uint8_t>(config.protocol);
    state.settings.Crc = static_cast<std::uint8_t>(config.crc);
    state.ApplyModelLayout();
  }

  Controller& Sim() { return controller->Model(); }

  // Opens the port at 9600 baud and runs the link search with the dialog's defaults.
  bool Connect(const std::string& password = "") {
    port.OpenPort("Com1", 5, 1);
    LinkParameters dialog(state, port, linkView);
    dialog.FormCreate();
    dialog.FormActivate();
    dialog.password = password;
    dialog.Button1Click();
    while (!dialog.Timer1Timer()) {
      if (clock.Now() > Nanos(std::chrono::hours(1))) return false;
      clock.SleepFor(std::chrono::seconds(1));
    }
    return state.selectedNetworkNumber != 255;
  }

  int Run(bool write) {
    state.listFromFile = write;
    Transfer transfer(state, port, transferView);
    transfer.FormActivate();
    return state.transferResult;
  }
};

}  // namespace namelor::testing
