/*
 * Reads the system's steady clock in nanoseconds and sleeps only for durations above zero.
 */
#include "platform/clock.h"

#include <thread>

namespace namelor {

Nanos SteadyClock::Now() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::SleepFor(Nanos d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace namelor
