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

// The system's own text of an error code (FormatMessageW), in UTF-8, without
// the closing period and line break; "error N" when the system has none.
std::string SystemErrorText(DWORD code);

// Sleeps for d on a high-resolution waitable timer where the system has one,
// else on Sleep with the timer resolution raised to 1 ms.
void SleepPrecisely(Nanos d);

}  // namespace namelor::win
