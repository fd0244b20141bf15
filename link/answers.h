// The readers of the controller's answers in both protocols: pure functions
// over the bytes heard, used by the exchange (which takes the bytes from the
// port part by part, each part within its own time) and by the traffic
// monitor (which has them in one burst). Both therefore judge an answer the
// same way and give it the same status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/exchange.h"
#include "settings/link_settings.h"

namespace namelor {

// --- traditional protocol

// The byte that decides a request in the traditional protocol: ACK (Ok) or
// NAK (SendChecksumRejected); nothing for any other byte.
std::optional<ExchangeStatus> TraditionalReplyOf(std::uint8_t b);

// The data answer that follows ACK: `expected` data bytes and their checksum,
// no count byte (all of them sum to 0). Ok, IncompleteData when fewer bytes
// came, or ReplyChecksumError.
ExchangeStatus CheckTraditionalData(std::span<const std::uint8_t> answer, std::size_t expected);

// --- FT1.2

// How many bytes an answer's start takes: 4 for a variable frame
// (0x68 L L 0x68), else 1 (a fixed frame's 0x10, a single character).
std::size_t Ft12StartLength(std::uint8_t first);

// The answer's start as far as `start` goes (the first byte, or all four of a
// variable frame's). Ok with the body length for a frame; SingleCharA2,
// SingleCharE5; NoStartAck for an unknown first byte or nothing; NoReceiveAck
// for a variable start cut short; BadStartByte or LengthMismatch.
struct Ft12Start {
  ExchangeStatus status = ExchangeStatus::NoStartAck;
  bool fixed = false;
  std::size_t length = 0;      // bytes of the start
  std::size_t bodyLength = 0;  // C, A, the data (and a CRC in the data)
};
Ft12Start ReadFt12Start(std::span<const std::uint8_t> start, CrcMode mode);

// The control and address fields of the body received so far (`body`, out of
// `bodyLength` announced): C must be 0x00 and A the network number; a wrong A
// stands over a wrong C, and a body too short to carry both has neither right.
ExchangeStatus CheckFt12Fields(std::span<const std::uint8_t> body, std::size_t bodyLength, std::uint8_t network);

// The checks of a body (as received) against its two trailer bytes under the
// CRC mode, in the order the program applies them.
struct Ft12Checks {
  ExchangeStatus status = ExchangeStatus::Ok;  // Ok, CrcError, ChecksumError or BadEndByte
  bool crcChecked = false, crcOk = false;     // a CRC in the data or in place of the checksum
  bool sumChecked = false, sumOk = false, endOk = false;
  std::size_t dataLength = 0;                  // the body without C, A and a CRC in the data
};
Ft12Checks CheckFt12Trailer(std::span<const std::uint8_t> body, std::span<const std::uint8_t> trailer, CrcMode mode);

// A whole answer, or a request frame, in one buffer.
struct Ft12Reading {
  ExchangeStatus status = ExchangeStatus::NoStartAck;  // what the exchange returns for these bytes
  Ft12Start start;
  std::size_t bodyStart = 0;
  std::size_t bodyReceived = 0;   // body bytes present (fewer than announced when cut short)
  bool trailerPresent = false;
  std::size_t total = 0;          // bytes of the frame; beyond them lie stray bytes
  Ft12Checks checks;              // valid when trailerPresent
};
// `expected`: the data bytes the request asked for; fewer make IncompleteData.
Ft12Reading ReadFt12Answer(std::span<const std::uint8_t> bytes, CrcMode mode, std::uint8_t network,
                           std::size_t expected);
// The status of a body and trailer whose fields were found right: the
// trailer's checks, then whether all data came.
ExchangeStatus Ft12BodyStatus(const Ft12Checks& checks, std::size_t bodyReceived, std::size_t bodyLength,
                              std::size_t expected);

}  // namespace namelor
