// What the link layer and the transfer procedures need from the user
// interface: letting pending window messages run between blocking steps, and
// showing an error box. The windows derive from it; the defaults do nothing,
// so the core and its tests run without any window system.
#pragma once

#include <string>

namespace namelor {

inline const std::string kOpenErrorText = "Ошибка открытия последовательного порта ";

// A serial port that did not open: the name the program knows it by
// ("Com1".."Com4"), the device it stands for (empty when the name maps to
// none), and the system's reason (errno and its text; 0 and empty when no
// device was tried).
struct PortOpenFailure {
  std::string portName;
  std::string device;
  int error = 0;
  std::string reason;
  std::string text;  // the whole message: the port, the device, the reason and what it means
};

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Lets pending window messages run (repaints, timers, a "Выход" click).
  virtual void ProcessMessages() {}
  // An error message box with a single OK button; the text is UTF-8.
  virtual void ShowError(const std::string& utf8) { (void)utf8; }
  // A port that did not open; by default the windows' error box, which names the port.
  virtual void PortOpenFailed(const PortOpenFailure& failure) {
    ShowError(failure.text.empty() ? kOpenErrorText + failure.portName : failure.text);
  }
};

}  // namespace namelor
