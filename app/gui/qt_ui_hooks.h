// The program's one UiHooks: waits on the line run in slices of 10 ms, so
// that a stop from the windows ends them at once, and an error goes into an
// error box over the window the user is working in. The serial port and the
// program's clock get it; the procedures run on a worker thread beside the
// windows (platform/gui/beside.h), and the windows stop its waits.
#pragma once

#include <string>

#include "platform/gui/message_boxes.h"
#include "platform/ui_hooks.h"

class QWidget;

namespace namelor {

class QtUiHooks : public UiHooks {
 public:
  explicit QtUiHooks(MessageBoxes& boxes) : boxes_(boxes) {}

  // Waits run in slices of 10 ms: a stop ends a wait within one slice.
  Nanos WaitSlice() const override;
  // Over the modal window in front, else over the active window; from a
  // worker, on the windows' thread, and the worker waits for the box.
  void ShowError(const std::string& utf8) override;

 private:
  MessageBoxes& boxes_;
};

}  // namespace namelor
