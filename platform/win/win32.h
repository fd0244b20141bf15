// Helpers of the Windows backends: UTF-8 and the system's UTF-16, the
// system's text of an error, and sleeps shorter than the scheduler's tick.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace namelor::win {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The text of a system error code, in UTF-8, without the closing period and
// line break: in Russian, as a Russian Windows words it, for the codes a
// COM port and the program's files meet (not found, access denied, in use,
// device gone...); for any other code the system's own text (FormatMessageW,
// Russian where Windows has it); "error N" when the system has none.
std::string SystemErrorText(DWORD code);

// Sleeps for d on a high-resolution waitable timer where the system has one,
// else on Sleep with the timer resolution raised to 1 ms.
void SleepPrecisely(Nanos d);

// The system's timer resolution at 1 ms for as long as the object lives:
// the time-outs the serial driver keeps for a read (a 5 ms wait for a quiet
// line) then end within a millisecond instead of at the next 15.6 ms tick.
// Windows 11 ignores the request for a process without a visible window
// unless the process says it needs it; that is said too.
class TimerResolution {
 public:
  TimerResolution();
  ~TimerResolution();
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;
  bool Raised() const { return raised_; }

 private:
  bool raised_ = false;
};

}  // namespace namelor::win
