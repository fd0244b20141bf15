// The backend for a serial port of this machine: termios on Linux, Win32 on
// Windows. The rest of the program sees only SerialDevice.
#pragma once

#ifdef _WIN32
#include "link/win_serial.h"
namespace namelor {
using LocalSerial = WinSerial;
}  // namespace namelor
#else
#include "link/posix_serial.h"
namespace namelor {
using LocalSerial = PosixSerial;
}  // namespace namelor
#endif
