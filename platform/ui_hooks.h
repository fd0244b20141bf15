// What the link layer and the transfer procedures need from the user
// interface: letting pending window messages run between blocking steps, and
// showing an error box. The windows derive from it; the defaults do nothing,
// so the core and its tests run without any window system.
#pragma once

#include <string>

namespace namelor {

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Lets pending window messages run (repaints, timers, a "Выход" click).
  virtual void ProcessMessages() {}
  // An error message box with a single OK button; the text is UTF-8.
  virtual void ShowError(const std::string& utf8) { (void)utf8; }
};

}  // namespace namelor
