/*
 * Works out the earliest moment the last expected character can arrive, then makes one sleep
 * towards it.
 */
#include "link/answer_wait.h"

#include <algorithm>

namespace namelor {

std::chrono::milliseconds AwaitCharacters(SerialPort& port, Nanos from, std::size_t characters,
                                          std::chrono::milliseconds limit) {
  using std::chrono::milliseconds;
  const Nanos character = CharacterTime(port.Baud());
  const Nanos onWire = WireTime(characters, port.Baud());
  // For 100 characters this is 95 character times after `from`; for one or two it is not after
  // `from`, so there is nothing to wait for.
  const Nanos earliestLast = from + onWire - onWire * 3 / 100 - 2 * character;
  Clock& clock = port.GetClock();
  const Nanos now = clock.Now();
  if (earliestLast <= now) return milliseconds(0);
  const milliseconds wait = std::min(std::chrono::floor<milliseconds>(earliestLast - now), limit);
  if (wait <= milliseconds(0)) return milliseconds(0);
  clock.SleepFor(wait);
  return wait;
}

}  // namespace namelor
