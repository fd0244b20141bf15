// "Контроллеры на линии": the scan of a line with several controllers, for
// service mode. It walks the network numbers 1..127 at the rates chosen with
// the probes of the link-parameters search, shows its progress and then one
// row per controller that answered (number, rate, set, version, state).
// Choosing a row makes that number and rate the manual ones of the next read
// or write. The scan stops and restarts nothing and sends no password.
#pragma once

#include <atomic>

#include <QDialog>
#include <functional>
#include <vector>

#include "state/app_state.h"
#include "link/serial_port.h"
#include "platform/gui/message_boxes.h"
#include "transfer/line_scan.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace namelor {

class LinkDialog;

class LineScanWindow : public QDialog {
  Q_OBJECT
 public:
  LineScanWindow(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent = nullptr);

  // Called with the number and baud index of the row chosen.
  std::function<void(int network, int baudIndex)> onChosen;

  const std::vector<FoundController>& Found() const { return found_; }
  bool Scanning() const { return scanning_; }

  QComboBox* Combobox1;      // "Скорость обмена": "Подбор" (all rates) or one
  QLabel* ScanStatus;        // the number and rate being tried, then the outcome
  QProgressBar* ProgressBar1;
  QTableWidget* Table1;      // Номер, Скорость, Комплект, Версия, Состояние
  QPushButton* Button1;      // "Опрос"
  QPushButton* Button2;      // "Выбрать"
  QPushButton* Button3;      // "Выход"; during a scan it stops the scan

 public slots:
  void ScanClicked();
  void ChooseClicked();
  void ExitClicked();

 protected:
  void reject() override;

 private:
  AppState& state_;
  SerialPort& port_;
  MessageBoxes& boxes_;
  std::vector<FoundController> found_;
  bool scanning_ = false;
  std::atomic<bool> stop_{false};
};

// Makes a number and rate the manual ones of the link-parameters dialog at
// its next showing: the search of the number unticked, the number in its
// field, the rate chosen in its list.
void PresetLinkDialog(AppState& state, LinkDialog& dialog, int network, int baudIndex);

}  // namespace namelor
