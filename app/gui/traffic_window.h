// The traffic monitor window of the service mode: the monitor's lines in a
// fixed-pitch text field, "Очистить" and "Сохранить...". Not modal; the main
// window shows it and the user closes it at will. The monitor keeps running
// while the window is closed, so the lines are there when it opens again.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "link/traffic_monitor.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace namelor {

class MessageBoxes;

class TrafficWindow : public QDialog {
  Q_OBJECT
 public:
  // Interval of the timer that closes an open burst, so that it appears.
  static constexpr int kFlushIntervalMs = 200;

  // Takes over the monitor's line sink for the window's lifetime.
  TrafficWindow(TrafficMonitor& monitor, MessageBoxes& boxes, QWidget* parent = nullptr);
  ~TrafficWindow() override;

  // Asks for the file to save to; an empty text when the user cancelled.
  // Tests set it; without it a save dialog is shown.
  std::function<QString()> chooseSaveFile;
  // The folder the save dialog starts in (the program sets it).
  std::function<QString()> startFolder;

  QPlainTextEdit* Memo1;
  QPushButton* Button1;  // "Очистить"
  QPushButton* Button2;  // "Сохранить..."
  QTimer* Timer1;

 public slots:
  void ClearClicked();
  void SaveClicked();
  void OnTimer();
  // Shows the window, or brings it to the front when it is open.
  void ShowAndRaise();

 private:
  void Reload();
  void AppendLine(const std::string& line);

  TrafficMonitor& monitor_;
  MessageBoxes& boxes_;
};

}  // namespace namelor
