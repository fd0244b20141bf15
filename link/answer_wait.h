// Waiting for an answer's characters on the line before reading them.
#pragma once

#include <chrono>
#include <cstddef>

#include "link/serial_port.h"
#include "platform/clock.h"

namespace namelor {

// Waits on the port's clock until shortly before the last of `characters`
// characters can have arrived, when the first of them could not start before
// `from` (the moment the request was handed to the port: its characters and
// then the answer's, back to back at the port's rate). Two character times
// and 3 % (a controller whose clock runs fast) are left over, so the wait
// ends before that character arrives and adds nothing after it; the read that
// follows takes in one go what came meanwhile, instead of waking for every
// character. Waits whole milliseconds, at most `limit`, and returns the time
// waited, which the caller takes off the time-out of that read.
std::chrono::milliseconds AwaitCharacters(SerialPort& port, Nanos from, std::size_t characters,
                                          std::chrono::milliseconds limit);

}  // namespace namelor
