/*
 * Shows errors in a box whose parent is picked when the box opens, on the windows' thread.
 */
#include "app/gui/qt_ui_hooks.h"

#include <QApplication>
#include <QWidget>

#include "platform/gui/beside.h"

namespace namelor {

Nanos QtUiHooks::WaitSlice() const { return std::chrono::milliseconds(10); }

void QtUiHooks::ShowError(const std::string& utf8) {
  AskWindow(qApp, [this, utf8] {
    QWidget* over = QApplication::activeModalWidget();
    // Still null when no window is active.
    if (!over) over = QApplication::activeWindow();
    boxes_.Error(over, BoxText(utf8));
  });
}

}  // namespace namelor
