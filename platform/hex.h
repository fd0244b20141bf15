#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace namelor {

// A byte as two upper-case hexadecimal digits.
inline std::string Hex2(std::uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// A 16-bit address as four upper-case hexadecimal digits, high byte first.
inline std::string Hex4(std::uint16_t a) {
  return Hex2(static_cast<std::uint8_t>(a >> 8)) + Hex2(static_cast<std::uint8_t>(a & 0xFF));
}

}  // namespace namelor
