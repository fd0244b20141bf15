/*
 * Reads the /proc/self/exe link; readlink adds no ending zero, so its count gives the length.
 */
#include "platform/executable.h"

#include <unistd.h>

namespace namelor {

std::string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace namelor
