// The controller's reprogramming protocol: a command frame K, (256 - K), an
// optional data frame, each acknowledged by one byte (0x00 = received), and
// an optional execution byte (0x00 = carried out). Five attempts; only the
// fifth attempt's failure is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "state/app_state.h"
#include "link/serial_port.h"
#include "transfer/views.h"

namespace namelor {

enum ReprogResult : int {
  ReprogOk = 0,
  ReprogNoAck = 12,          // no acknowledgement of the command or data frame
  ReprogChecksum = 13,       // non-zero acknowledgement
  ReprogNoExecution = 14,    // no execution byte
  ReprogExecutionError = 15, // non-zero execution byte
};

// Before a repeated attempt the line must have been quiet this long.
inline constexpr std::chrono::milliseconds kReprogQuiet{250};

struct DataFrame {
  std::span<const std::uint8_t> bytes;
  std::uint8_t addressHigh = 0;  // named by the data-frame checksum message
  std::uint8_t addressLow = 0;
};

// The message for an execution byte other than 0x00, with "  (" hex ")".
std::string ExecutionErrorText(std::uint8_t executionByte);

// Reads and drops up to n echoed bytes, one at a time, stopping at the first empty read.
void SkipEcho(SerialPort& port, std::size_t n);

int ReprogExchange(SerialPort& port, const AppState& state, MessageView& view, std::uint8_t k,
                   const DataFrame* frame, bool confirm);

}  // namespace namelor
