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

// The function codes of the requests (the first command byte).
inline constexpr std::uint8_t kFnRead = 1;          // 1, hi, lo: a status or version word
inline constexpr std::uint8_t kFnReadBlock = 2;     // 2, hi, lo, 0x80: 128 bytes
inline constexpr std::uint8_t kFnReadPart = 3;      // 3, hi, lo, x: 64 bytes
inline constexpr std::uint8_t kFnWrite = 5;         // 5, hi, lo, data
inline constexpr std::uint8_t kFnRestart = 8;
inline constexpr std::uint8_t kFnStop = 9;
inline constexpr std::uint8_t kFnRelease = 11;
inline constexpr std::uint8_t kFnCopyToBuffer = 15;

// The password is written to 64/7 (its complement) and then to 64/8.
inline constexpr std::uint8_t kPasswordPage = 64;
inline constexpr std::uint8_t kPasswordComplementCell = 7;
inline constexpr std::uint8_t kPasswordCell = 8;

}  // namespace namelor::linebytes
