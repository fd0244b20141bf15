// The transfer window: runs one read or write of the names area when it is
// shown, with its progress, and closes by itself when the transfer has
// completed (not in service mode, where "Повтор" repeats the run).
//
// Every rule lives in Transfer (transfer/transfer.h); this window shows what
// it is told and hands its buttons and timer there.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "state/app_state.h"
#include "link/serial_port.h"
#include "platform/gui/message_boxes.h"
#include "transfer/transfer.h"
#include "transfer/views.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace namelor {

class TransferWindow : public QDialog, public TransferView {
  Q_OBJECT
 public:
  // Pending messages and error boxes go through the port's hooks.
  TransferWindow(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent = nullptr);
  ~TransferWindow() override;

  Transfer& Engine() { return transfer_; }
  // A run (or the goodbye of "Выход") is on its worker.
  bool Running() const { return running_; }

  // Controls, named as on the form, top to bottom.
  QFrame* Bevel1;
  QLabel* ReadHeading;      // "Прочитано из ЛОРИМ"
  QProgressBar* Gauge1;     // percent
  QFrame* Bevel2;
  QLabel* WriteHeading;     // "Записано в ЛОРИМ"
  QProgressBar* Gauge2;
  QLabel* ModeLine;         // mode line and notes, word-wrapped
  QProgressBar* ProgressBar1;  // 0..17, a wait for a controller mode
  QPushButton* Button1;     // "Выход"
  QPushButton* Button2;     // "Повтор", service mode only
  QStatusBar* StatusBar1;
  QLabel* StatusText;       // the status bar's one simple panel
  QTimer* Timer1;           // 500 ms

 public slots:
  void FormActivate();
  void ExitClicked();
  void RepeatClicked();
  void OnTimer();
  void SendRelease() { transfer_.SendRelease(); }
  // The program is closing: the run in progress stops at its next wait, and
  // the window closes once it has returned, without the goodbye.
  Q_INVOKABLE void StopAndClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape does not close the window: "Выход" does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // TransferView: called from the run's worker, shown on the window's thread.
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;
  void ShowPortGone(const std::string& text) override;
  void ShowWriteStopped(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetReadHeading(const std::string& text) override;
  void ShowModeLine(const std::string& text) override;
  void ShowReadProgress(int percent) override;
  void ShowWriteProgress(int percent) override;
  void ShowWriteGauge(bool visible) override;
  void ShowProgress(bool visible) override;
  void SetProgress(int position) override;
  void SetBusyCursor(bool busy) override;
  void EnableExit(bool enabled) override;
  void StartTimer() override;

  void BuildControls();
  void BuildGauges();
  void BuildMessageAndButtons();
  void LayOutControls();
  void StartRun();
  // Runs a step of the engine beside the window; the window stays responsive.
  void RunStep(const std::function<void()>& step);
  void FormClose();
  void CloseWindow();

  AppState& state_;
  SerialPort& port_;
  MessageBoxes& boxes_;
  Transfer transfer_;
  bool busyCursor_ = false;
  bool running_ = false;       // a step of the engine is on its worker
  bool closeAfterRun_ = false; // StopAndClose came during a run
  int showing_ = 0;  // counts the showings, so a run queued for one showing starts in no other
};

}  // namespace namelor
