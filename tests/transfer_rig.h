// A whole transfer set-up for tests: the program-wide state, the port on a
// simulated line with a virtual clock, and the controller simulator at the
// far end; views that record what they were shown and answer questions from
// a script.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "platform/clock.h"
#include "sim/sim_binding.h"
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
  std::function<void()> onProcessMessages;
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
  void SetLabel3(const std::string& t) override {
    events.push_back("label3: " + t);
    label3.push_back(t);
  }
  void SetGauge1(int p) override { gauge1 = p; }
  void SetGauge2(int p) override { gauge2 = p; }
  void ShowGauge2(bool v) override { gauge2Shown = v; }
  void EnableExit(bool e) override { exitEnabled = e; }
  void ProcessMessages() override {
    if (onProcessMessages) onProcessMessages();
  }
};

struct RecordingLinkView : LinkDialogView {
  ScriptedAnswers script;
  std::vector<std::string> statuses, label3, label4, label5;
  bool closed = false;
  std::function<void()> onProcessMessages;
  bool AskYesNo(const std::string& t) override { return script.Ask(t); }
  void ShowMessage(const std::string& t) override { script.messages.push_back(t); }
  void ShowConfirm(const std::string& t) override { script.confirms.push_back(t); }
  void ShowError(const std::string& t) override { script.errors.push_back(t); }
  void SetStatus(const std::string& t) override { statuses.push_back(t); }
  void SetLabel3(const std::string& t) override { label3.push_back(t); }
  void SetLabel4(const std::string& t) override { label4.push_back(t); }
  void SetLabel5(const std::string& t) override { label5.push_back(t); }
  void CloseDialog() override { closed = true; }
  void ProcessMessages() override {
    if (onProcessMessages) onProcessMessages();
  }
};

// The port's own message boxes (e.g. the open failure).
struct PortMessageHooks : UiHooks {
  std::vector<std::string> errors;
  void ShowError(const std::string& t) override { errors.push_back(t); }
};

inline std::optional<std::string> NoComEnv(const std::string&) { return std::nullopt; }

// A character the controller heard, and whether it was in its loader when it came.
struct HeardChar {
  std::uint8_t value = 0;
  bool inLoader = false;
  Nanos at{0};
};

// Sits between the line and the simulator and notes what the simulator hears.
class HearingTap final : public SimPeer {
 public:
  explicit HearingTap(SimController& controller) : controller_(controller) {}
  void OnChar(SimLine& line, const WireChar& c, Nanos at) override {
    if (c.baud == controller_.Model().Config().baud)
      heard.push_back(HeardChar{c.value, controller_.Model().InLoader(), at});
    controller_.OnChar(line, c, at);
  }
  std::vector<HeardChar> heard;

 private:
  SimController& controller_;
};

// One reprogramming command as the controller's loader heard it: K, its
// complement and, for 0x70, the data frame.
struct LoaderCommand {
  std::uint8_t k = 0;
  std::uint8_t complement = 0;
  std::vector<std::uint8_t> frame;
};

// The reprogramming commands in what the controller heard while in its
// loader. `frameSize` is the model's data-frame length (68 or 131).
inline std::vector<LoaderCommand> LoaderCommands(const std::vector<HeardChar>& heard, std::size_t frameSize) {
  std::vector<std::uint8_t> bytes;
  for (const auto& h : heard)
    if (h.inLoader) bytes.push_back(h.value);
  std::vector<LoaderCommand> out;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    LoaderCommand c{bytes[i], bytes[i + 1], {}};
    i += 2;
    if (c.k == 0x70 && i + frameSize <= bytes.size()) {
      c.frame.assign(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + frameSize));
      i += frameSize;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The traditional frame of a request: N, the command bytes, the checksum.
inline std::vector<std::uint8_t> TraditionalFrameOf(RequestDescriptor request) {
  return PrepareTraditionalFrame(request);
}

// How often a byte sequence occurs in the host's traffic.
inline int CountSequence(const std::vector<WireChar>& sent, const std::vector<std::uint8_t>& seq) {
  if (seq.empty() || sent.size() < seq.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i + seq.size() <= sent.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < seq.size() && match; ++j) match = sent[i + j].value == seq[j];
    if (match) ++n;
  }
  return n;
}

// The simulator's log entries of one kind.
inline std::vector<LogEntry> EntriesOf(const std::vector<LogEntry>& log, Handled what) {
  std::vector<LogEntry> out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out), [&](const LogEntry& e) { return e.what == what; });
  return out;
}

// The simulator's log as short names, e.g. "ReadStatus", "Buffer 22", "ReprogCommand 70".
inline std::vector<std::string> Requests(const std::vector<LogEntry>& log) {
  std::vector<std::string> out;
  for (const auto& e : log) out.push_back(ToString(e));
  return out;
}

// A controller that speaks `protocol` with `crc` at network number `net`
// (0: none) and `baud`; everything else as it comes from the factory.
inline ControllerConfig ControllerAt(ExchangeProtocol protocol, CrcMode crc, std::uint8_t net, int baud) {
  ControllerConfig c;
  c.protocol = protocol;
  c.crc = crc;
  c.networkNumber = net;
  c.baud = baud;
  return c;
}

struct TransferRig {
  VirtualClock clock;
  SimLine line{clock};
  AppState state;
  PortMessageHooks hooks;
  SerialPort port{line, clock, state.settings, state.portAddresses, hooks, NoComEnv};
  std::optional<SimController> controller;
  std::optional<HearingTap> tap;
  RecordingTransferView transferView;
  RecordingLinkView linkView;

  // A controller of the model at the far end; the program configured alike.
  explicit TransferRig(DeviceModel model, ControllerConfig config = {}, bool twoWire = false) {
    config.model = model;
    controller.emplace(line, config, twoWire);
    tap.emplace(*controller);
    line.AttachPeer(&*tap);
    state.currentModel = static_cast<std::uint8_t>(model);
    state.settings.Model = state.currentModel;
    state.settings.Protocol = static_cast<std::uint8_t>(config.protocol);
    state.settings.Crc = static_cast<std::uint8_t>(config.crc);
    if (twoWire) state.settings.Link = static_cast<std::uint8_t>(LinkType::CurrentLoopTwoWire);
    state.ApplyModelLayout();
  }
  ~TransferRig() { line.AttachPeer(nullptr); }

  Controller& Sim() { return controller->Model(); }
  const std::vector<HeardChar>& Heard() const { return tap->heard; }

  // The link-parameters dialog as the commands show it: created once,
  // activated, set up by the user (`setup`), "Подбор" pressed, then the
  // timer ticks every second until the dialog closes. False when no link.
  bool RunLinkDialog(const std::function<void(LinkParameters&)>& setup = {}) {
    LinkParameters dialog(state, port, linkView);
    dialog.FormCreate();
    dialog.FormActivate();
    if (setup) setup(dialog);
    dialog.Button1Click();
    for (int ticks = 0; !dialog.Timer1Timer(); ++ticks) {
      if (ticks > 3600) return false;  // an hour of virtual time: the dialog would stay open
      clock.SleepFor(std::chrono::seconds(1));
    }
    dialog.FormClose();
    return state.selectedNetworkNumber != 255;
  }

  // Opens the port at 9600 baud and runs the link search with the dialog's defaults.
  bool Connect(const std::string& password = "") {
    port.OpenPort("Com1", 5, 1);
    return RunLinkDialog([&](LinkParameters& d) { d.password = password; });
  }

  int Run(bool write) {
    state.listFromFile = write;
    Transfer transfer(state, port, transferView);
    transfer.FormActivate();
    return state.transferResult;
  }
};

}  // namespace namelor::testing
