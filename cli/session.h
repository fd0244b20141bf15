// One run of namelor-cli's read or write command: the program-wide state set
// up from Name.Cfg (read only) and the options, and the main window's command
// (Commands::ReadOrWrite) run with a terminal view that drives the
// link-parameters dialog and the transfer window the way a user would, except
// that it goes on the moment their outcome is known: a command line has no
// window whose timer must first notice it.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "app/commands.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "link/port_device.h"
#include "link/serial_port.h"
#include "link/traffic_monitor.h"
#include "platform/clock.h"
#include "platform/sealed_file.h"
#include "transfer/link_parameters.h"
#include "transfer/transfer.h"

namespace namelor::cli {

// The settings the command line works with: Name.Cfg of the current
// directory when there is one (never created, never written), else the
// defaults, with the options applied by the rules of the configuration and
// serial-port dialogs. On an option that the configured model does not allow:
// nothing, and `error` says why.
struct EffectiveSettings {
  LinkSettings settings;
  std::optional<std::string> device;  // --port DEVICE given as a path: Com1 is mapped to it
};
std::optional<EffectiveSettings> ResolveSettings(const Options& options, std::string& error);

// Reads the password of --password-file or --ask-password: hexadecimal
// digits only (the characters the dialog's password field takes), an empty
// line meaning no password. On a refused input: nothing, `error` says why
// and `usage` tells whether it is the user's input (rather than an unreadable file).
std::optional<std::string> ObtainPassword(const Options& options, Terminal& terminal, std::string& error,
                                          bool& usage);

class Session;

class TerminalLinkDialog final : public LinkDialogView {
 public:
  explicit TerminalLinkDialog(Session& s) : s_(s) {}
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool Ask(Question question) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ShowTryingNumber(const std::string& text) override;
  void ShowTryingRate(const std::string& text) override;
  void ShowLinkResult(const std::string& text) override;

  std::string label3, label4;
  std::optional<Nanos> keyAskedFirst;

 private:
  void ShowTrying();
  Session& s_;
};

class TerminalTransferWindow final : public TransferView {
 public:
  explicit TerminalTransferWindow(Session& s) : s_(s) {}
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ShowBlock(const BlockEvent& block) override;
  void SetReadHeading(const std::string& text) override { label1 = text; }
  void ShowModeLine(const std::string& text) override;
  void ShowReadProgress(int percent) override;
  void ShowWriteProgress(int percent) override;
  void ShowWriteGauge(bool visible) override { gauge2Visible = visible; }
  void ShowProgress(bool visible) override;
  void SetProgress(int position) override;
  void ShowGauges();

  std::string label1 = "Прочитано из ЛОРИМ";
  std::string gaugeText, blockText;  // the progress line: a gauge and the block's address
  bool gauge2Visible = false;

 private:
  Session& s_;
};

class Session final : public CommandView {
 public:
  Session(const Options& options, const EffectiveSettings& settings, std::string password, Terminal& terminal);
  // The same on another line and clock (a simulated line in tests).
  Session(const Options& options, const EffectiveSettings& settings, std::string password, Terminal& terminal,
          SerialDevice& device, Clock& clock);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the read or write command; returns the exit code.
  int Run();

  // CommandView: the main window's side.
  std::optional<std::string> ChooseListFile() override;
  void ShowPortDialog() override;
  void ShowLinkDialog() override;
  void ShowTransferWindow(const std::string& caption, int helpContext) override;
  void ShowEditor(const std::string& caption, int helpContext) override;
  void ShowDiagnosticLine(const std::string& text) override;
  void ShowLinkKind(const std::string& text) override;
  // The port's hooks: an interrupt (Ctrl-C) is taken between the steps.
  void PollStop() override;
  void ShowError(const std::string& text) override;
  void PortOpenFailed(const PortOpenFailure& failure) override;
  bool AskYesNo(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;

  enum class Phase { Idle, LinkDialog, Transfer };

  // The interrupt (Ctrl-C) as the window in front would take it.
  void TakeInterrupt();

  const Options& options;
  Terminal& terminal;
  AppState state;
  Phase phase = Phase::Idle;

 private:
  friend class TerminalLinkDialog;
  friend class TerminalTransferWindow;

  bool PrepareOutputFile();
  int Finish();
  // Sleeps on the session's clock until `when`, in short steps; false when an interrupt came first.
  bool SleepUntil(Nanos when);
  // What became of a network port's connection; empty for a local device.
  std::string NetworkFailure() const {
    return &serial_ == static_cast<const SerialDevice*>(&portDevice_) ? portDevice_.NetworkFailure() : std::string();
  }

  std::string password_;
  SteadyClock steadyClock_;
  PortDevice portDevice_;  // a local device or a network port, by the port's name
  Clock& clock_;
  SerialDevice& serial_;
  SerialPort port_;
  TerminalLinkDialog dialogView_;
  TerminalTransferWindow transferView_;
  LinkParameters dialog_;
  Transfer transfer_;
  SealedFile settingsFile_;  // the settings record the command reloads
  TrafficMonitor monitor_;
  std::FILE* trace_ = nullptr;  // --trace

  bool interruptTaken_ = false;
  bool linkShown_ = false;
  bool transferShown_ = false;
  bool saved_ = false;
  bool saveFailed_ = false;
  bool fileRefused_ = false;
};

// The show command: prints the list file by category; returns the exit code.
int ShowListFile(const Options& options, Terminal& terminal);

}  // namespace namelor::cli
