/*
 * Turns a duration into Russian text, cutting to milliseconds first and then choosing the unit by
 * size.
 */
#include "platform/duration_text.h"

#include <cstdio>

namespace namelor {

std::string Seconds(Nanos t) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  char text[32];
  // 99949 ms gives 999 and prints "99,9 с"; 99950 ms gives 1000 and goes on to "1 мин 40 с".
  const long long tenths = (ms + 50) / 100;  // rounded
  if (ms < 1000) {
    std::snprintf(text, sizeof text, "%lld мс", ms < 0 ? 0 : ms);
  } else if (tenths < 1000 && ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld с", ms / 1000);
  } else if (tenths < 1000) {
    std::snprintf(text, sizeof text, "%lld,%lld с", tenths / 10, tenths % 10);
  } else {
    const long long s = (ms + 500) / 1000;
    std::snprintf(text, sizeof text, "%lld мин %02lld с", s / 60, s % 60);
  }
  return text;
}

}  // namespace namelor
