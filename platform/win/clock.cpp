#include "platform/clock.h"

#include "platform/win/win32.h"

namespace namelor {

Nanos SteadyClock::Now() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// The scheduler's tick is 15.6 ms by default: the 1 ms pauses of the link
// need a timer of their own.
void SteadyClock::SleepFor(Nanos d) { win::SleepPrecisely(d); }

}  // namespace namelor
