#include "app/gui/qt_ui_hooks.h"

#include <QApplication>
#include <QWidget>

namespace namelor {

void QtUiHooks::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

Nanos QtUiHooks::WaitSlice() const { return std::chrono::milliseconds(10); }

bool QtUiHooks::WaitGoesOn() {
  if (WaitsStopped()) return false;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !WaitsStopped();
}

void QtUiHooks::ShowError(const std::string& utf8) {
  QWidget* over = QApplication::activeModalWidget();
  if (!over) over = QApplication::activeWindow();
  boxes_.Error(over, BoxText(utf8));
}

}  // namespace namelor
