#pragma once

#include <cstddef>
#include <cstdint>

namespace namelor {

// CRC-16/MCRF4XX: reflected polynomial 0x8408, start 0xFFFF, no final inversion.
// Over a body followed by its CRC (low byte first) it gives 0.
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count);

}  // namespace namelor
