// The control characters and frame bytes of the two protocols on the line.
#pragma once

#include <cstdint>

namespace namelor::linebytes {

// Traditional protocol: the host sends ENQ, the controller answers "ready",
// and a data answer starts with ACK (or NAK when the request was refused).
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kReady = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

// FT1.2: fixed- and variable-length frames, their end byte, and the two
// single-character answers.
inline constexpr std::uint8_t kFixedStart = 0x10;
inline constexpr std::uint8_t kVariableStart = 0x68;
inline constexpr std::uint8_t kEndByte = 0x16;
inline constexpr std::uint8_t kSingleA2 = 0xA2;
inline constexpr std::uint8_t kSingleE5 = 0xE5;

}  // namespace namelor::linebytes
