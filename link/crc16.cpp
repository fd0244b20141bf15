/*
 * Folds each byte into a 16-bit register, low bit first; an empty input returns the start value
 * 0xFFFF.
 */
#include "link/crc16.h"

namespace namelor {

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t reg = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    reg ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0x8408) : static_cast<std::uint16_t>(reg >> 1);
  }
  return reg;
}

}  // namespace namelor
