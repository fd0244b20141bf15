// The link-parameters dialog "Параметры связи": finds the controller's network
// number and baud rate (or takes them from the user), checks its state and
// electronic key, sends the password and checks the version and the set.
//
// Every rule lives in LinkParameters (transfer/link_parameters.h); this window
// hands the events of its controls there and shows what it is told.
#pragma once

#include <QDialog>
#include <functional>
#include <array>
#include <string>

#include "state/app_state.h"
#include "link/serial_port.h"
#include "platform/gui/message_boxes.h"
#include "transfer/link_parameters.h"
#include "transfer/views.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace namelor {

class TRadioGroup;

class LinkDialog : public QDialog, public LinkDialogView {
  Q_OBJECT
 public:
  // Pending messages and error boxes go through the port's hooks.
  LinkDialog(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent = nullptr);

  LinkParameters& Engine() { return link_; }
  // Inside SearchClicked (the search and the checks after it).
  bool Searching() const { return searching_; }

  // Controls, named as on the form.
  QCheckBox* CheckBox1;     // " Подбор сетевого номера"
  QLabel* PasswordLabel;    // "Пароль доступа"
  QLineEdit* Edit2;         // the password, masked (Tag 2)
  QFrame* Bevel1;           // manual group: the number
  TRadioGroup* RadioGroup1; // "Вид сетевого номера": Hex, Dec
  QLabel* NumberLabel;      // "Сетевой номер"
  QLineEdit* Edit1;         // the network number (Tag 1)
  QFrame* Bevel2;           // manual group: the rate
  QLabel* RateLabel;        // "Скорость обмена"
  QComboBox* Combobox1;
  QFrame* Bevel3;           // progress group
  QLabel* TryingNumber;     // number being tried
  QLabel* TryingRate;       // rate being tried
  QLabel* LinkResult;       // "OK" / "не установлена"
  QPushButton* Button1;     // "Подбор"
  QPushButton* Button2;     // "Выход"
  QStatusBar* StatusBar1;
  QLabel* StatusText;       // the status bar's one simple panel
  QTimer* Timer1;           // 1000 ms

 public slots:
  void FormActivate();
  void SearchClicked();
  void ExitClicked();
  void OnTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The title-bar button and Escape: the timer stops. During a search they
  // cancel it as "Выход" does: the window closes once the search has
  // returned, with no link, whatever the search found.
  void reject() override;

 private:
  // LinkDialogView: called from the search's worker, shown on the window's thread.
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;
  void ShowPortGone(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ShowTryingNumber(const std::string& text) override;
  void ShowTryingRate(const std::string& text) override;
  void ShowLinkResult(const std::string& text) override;
  void SetEdit1(const std::string& text) override;
  void SetPassword(const std::string& text) override;
  void SetComboIndex(int index) override;
  void ShowManualGroup(bool visible) override;
  void ShowProgressGroup(bool visible) override;
  void SetTimerRunning(bool running) override;
  void CloseDialog() override;

  void BuildControls();
  void BuildSearchAndPassword(QWidget* body);
  void BuildManualGroup(QWidget* body);
  void BuildProgressGroup(QWidget* body);
  void BuildResultAndButtons(QWidget* body);
  void LayOutGroups();
  void LayOutDialog(QWidget* body);
  void ConnectControls();
  // The widgets of each group that comes and goes.
  std::array<QWidget*, 7> ManualGroup() const;
  std::array<QWidget*, 3> ProgressGroup() const;
  void FormClose();
  void FinishClose();
  // Runs a step of the engine (the search, a check of the key) beside the
  // window, with the fields the engine reads locked.
  void RunStep(const std::function<void()>& step);
  void CancelSearch();

  AppState& state_;
  SerialPort& port_;
  MessageBoxes& boxes_;
  LinkParameters link_;
  bool searching_ = false;
  bool inTimer_ = false;
  bool closePending_ = false;  // a close asked for during the search
  bool stoppedHere_ = false;   // the search's waits were stopped by this window
};

}  // namespace namelor
