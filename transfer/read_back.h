// Reading the names area back after a write and comparing it, block by block,
// with the image written: the check of "Проверять после записи" (write
// --verify), and the evidence asked of the controller when the finishing
// command of a write went unacknowledged.
#pragma once

#include <cstdint>
#include <string>

#include "state/app_state.h"
#include "link/serial_port.h"

namespace namelor {

// TransferResult of a write whose read-back differs from the image written.
constexpr int kVerifyMismatch = 16;

struct ReadBackResult {
  int status = 0;          // 0: the whole area read; else the code of the failed read
  int firstDifferent = 0;  // 1-based block that differs from the image; 0: all alike
  std::uint16_t address = 0;  // the address it was read from
  bool Matches() const { return status == 0 && firstDifferent == 0; }
};

// Reads every block of the names area (the base model through its buffer
// requests 0x22 and 0x00, the others with 64-byte reads, each tried up to six
// times) and compares it with state.writeImage.
ReadBackResult ReadBackNamesArea(SerialPort& port, const AppState& state);

// The texts that report it.
inline constexpr const char* kVerifiedText = "Проверка после записи: список в ЛОРИМ совпадает с записанным";
inline constexpr const char* kFinishUnconfirmedText =
    "Окончание записи не подтверждено, но список, прочитанный из ЛОРИМ, совпадает с записанным: список записан";
std::string ReadBackFailureText(const ReadBackResult& r);

}  // namespace namelor
