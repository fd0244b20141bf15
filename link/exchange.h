// Requests to the controller, their frames in the traditional protocol and in
// FT1.2, and the request/answer exchange with its status codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "settings/link_settings.h"

namespace namelor {

// A request buffer: count byte N, N command bytes, room for the checksum.
constexpr std::size_t kRequestBufferSize = 141;
constexpr std::size_t kMaxCommandBytes = 139;

// A request as the count byte N and the command bytes (function code, then
// its parameters, addresses high byte first), in the 141-byte buffer into
// which the traditional exchange writes its checksum at N + 1.
struct RequestDescriptor {
  std::array<std::uint8_t, kRequestBufferSize> bytes{};

  std::uint8_t Count() const { return bytes[0]; }
  // The command bytes (empty for a count above 139).
  std::span<const std::uint8_t> Command() const;
  // A request of the given command bytes (at most 139 are kept).
  static RequestDescriptor Of(std::initializer_list<std::uint8_t> command);
  static RequestDescriptor Of(std::span<const std::uint8_t> command);
};

// The requests of the system, and the data counts their answers carry.
RequestDescriptor ReadVersion();                                      // 3, 1, 64, 30
RequestDescriptor ReadModelMark();                                    // 3, 1, 65, 30
RequestDescriptor ReadStatus();                                       // 3, 1, 64, 0
RequestDescriptor WritePasswordComplement(std::uint8_t hi, std::uint8_t lo);  // 5, 5, 64, 7, ~hi, ~lo
RequestDescriptor WritePassword(std::uint8_t hi, std::uint8_t lo);    // 5, 5, 64, 8, hi, lo
RequestDescriptor RestartController();                                // 1, 8
RequestDescriptor StopController();                                   // 1, 9
RequestDescriptor ReleaseController();                                // 1, 11
RequestDescriptor CopyToBuffer(std::uint8_t x);                       // 2, 15, x
RequestDescriptor ReadBlock128(std::uint8_t hi, std::uint8_t lo);     // 4, 2, hi, lo, 0x80
RequestDescriptor ReadBlock64(std::uint8_t hi, std::uint8_t lo, std::uint8_t x);  // 4, 3, hi, lo, x

constexpr std::size_t kReadVersionData = 2;
constexpr std::size_t kReadModelMarkData = 2;
constexpr std::size_t kReadStatusData = 2;
constexpr std::size_t kReadBlock128Data = 128;
constexpr std::size_t kReadBlock64Data = 64;

// The outcome of an exchange. 0 is success; callers keep it, and the codes of
// whole transfers (kListRead, kListWritten, 12..15, 18), in TransferResult.
enum class ExchangeStatus : int {
  Ok = 0,
  NoStartAck = 1,
  NoReceiveAck = 2,
  SendChecksumRejected = 3,
  ReplyChecksumError = 4,
  IncompleteData = 5,
  NoAck = 6,
  WriteFailed = 8,
  CrcError = 11,
  ModelMismatch = 18,
  BadControlField = 30,
  BadAddress = 31,
  LengthMismatch = 33,
  BadStartByte = 34,
  BadEndByte = 35,
  ChecksumError = 36,
  SingleCharA2 = 37,
  SingleCharE5 = 38,
  // The request or the reply buffer given to the exchange cannot be used
  // (more than 139 command bytes, a reply buffer smaller than the expected
  // data); nothing was sent.
  BadRequest = 39,
  // The port's device went away during the exchange (adapter pulled out):
  // nothing more can be sent or received until the port is opened again.
  DeviceGone = 40,
};

constexpr int Code(ExchangeStatus s) { return static_cast<int>(s); }

// The outcomes of whole transfers, kept in TransferResult beside the codes
// of the exchange and of reprogramming.
inline constexpr int kListRead = 7;     // the list was read (also: a write declined after its check read)
inline constexpr int kListWritten = 9;  // the list was written

// The texts of the codes 0..6, in that order.
inline constexpr std::array<const char*, 7> StatusTexts = {
    "OK",
    "нет подтв. начала обмена",
    "нет подтв. приема",
    "несовп КС передачи",
    "несовп КС приема",
    "не все данные",
    "False",
};

// The text of any code: StatusTexts for 0..6, short texts of their own for
// the codes above (also those of whole transfers), "ошибка " + the number for
// a code without a name.
std::string StatusText(int code);
inline std::string StatusText(ExchangeStatus s) { return StatusText(Code(s)); }

// The traditional frame: writes CS = (0 - sum of the command bytes) mod 256 at
// N + 1 and returns the N + 2 bytes to send (count, command, CS). Empty for a
// count above 139.
std::vector<std::uint8_t> PrepareTraditionalFrame(RequestDescriptor& request);

struct Ft12Frame {
  std::vector<std::uint8_t> start;    // 0x10, or 0x68 L L 0x68
  std::vector<std::uint8_t> body;     // C, A, data (and the CRC in CrcInData)
  std::vector<std::uint8_t> trailer;  // CS 0x16, or CRC low, CRC high
  std::vector<std::uint8_t> Bytes() const;
};

// The FT1.2 frame of a request to a network number. A stored CRC mode other
// than 1 and 2 is taken as CrcOff.
Ft12Frame BuildFt12Frame(const RequestDescriptor& request, std::uint8_t network, std::uint8_t crcMode);

// Sends the request in the protocol of the settings and takes the answer's
// data into `reply` (the first `expected` bytes; in the traditional protocol
// also the answer's checksum at index `expected` when the buffer has room).
// In FT1.2 a single 0xA2 to a request that expects no data is success. On a
// port whose device has gone, DeviceGone at once, whatever the exchange saw.
ExchangeStatus ExchangeRequest(SerialPort& port, RequestDescriptor& request,
                               std::span<std::uint8_t> reply, std::size_t expected);
ExchangeStatus ExchangeTraditional(SerialPort& port, RequestDescriptor& request,
                                   std::span<std::uint8_t> reply, std::size_t expected);
ExchangeStatus ExchangeFt12(SerialPort& port, RequestDescriptor& request,
                            std::span<std::uint8_t> reply, std::size_t expected);

}  // namespace namelor
