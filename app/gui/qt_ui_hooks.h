// The program's one UiHooks: pending window messages run through Qt's event
// loop, also every 10 ms of a wait on the line, and an error goes into an
// error box over the window the user is working in. The serial port and the
// program's clock get it; the windows hand their own message processing and
// error boxes to the port's hooks, and stop its waits.
#pragma once

#include <string>

#include "platform/gui/message_boxes.h"
#include "platform/ui_hooks.h"

class QWidget;

namespace namelor {

class QtUiHooks : public UiHooks {
 public:
  explicit QtUiHooks(MessageBoxes& boxes) : boxes_(boxes) {}

  // Repaints, timers (the clock, the windows' timers) and clicks such as a
  // "Выход" during a search. Input to windows behind a modal one stays blocked.
  void ProcessMessages() override;
  // Waits run in slices of 10 ms, so that the event loop never waits longer.
  Nanos WaitSlice() const override;
  bool WaitGoesOn() override;
  // Over the modal window in front, else over the active window.
  void ShowError(const std::string& utf8) override;

 private:
  MessageBoxes& boxes_;
};

}  // namespace namelor
