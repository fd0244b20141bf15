// The Telnet framing of a serial port carried over TCP (RFC 854 commands and
// the COM-PORT-OPTION of RFC 2217): the command bytes, IAC doubling of data,
// and a decoder that separates data bytes from commands. Used by the network
// port and by the simulator's network listener, on both sides of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/serial_device.h"

namespace namelor::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers each with the
// same command plus 100 and the value now in force.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;   // server to client only
inline constexpr std::uint8_t kNotifyModemState = 7;  // server to client only
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
// PURGE-DATA value: the access server's receive buffer.
inline constexpr std::uint8_t kPurgeReceive = 1;

// SET-PARITY values 1..5 and back; 0 for a value outside them.
std::uint8_t ParityCode(Parity parity);
bool ParityFromCode(std::uint8_t code, Parity& parity);
// "SET-PARITY" and the like, for messages.
std::string CommandName(std::uint8_t command);

// Appends data with every 0xFF doubled.
void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
// IAC verb option.
void AppendVerb(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value... IAC SE, the value escaped.
void AppendComPort(std::vector<std::uint8_t>& out, std::uint8_t command, std::span<const std::uint8_t> value);
// A baud rate as SET-BAUDRATE carries it: four bytes, most significant first.
std::vector<std::uint8_t> BaudValue(std::uint32_t baud);

// The longest sub-negotiation kept, after its option byte. The values of
// COM-PORT-OPTION are a few bytes; a longer one is dropped unread.
inline constexpr std::size_t kMaxSubnegotiation = 64;

// What the decoder found in the stream, in the order it came: a run of data
// bytes (undoubled), a verb (WILL/WONT/DO/DONT and its option), or a
// sub-negotiation (its option and the bytes after it, undoubled).
struct Event {
  enum class Kind : std::uint8_t { Data, Verb, Sub } kind = Kind::Data;
  std::uint8_t verb = 0;  // WILL/WONT/DO/DONT for a verb; SB for a sub-negotiation
  std::uint8_t option = 0;
  std::vector<std::uint8_t> bytes;  // the data of a run, or a sub-negotiation's payload
  bool operator==(const Event&) const = default;
};

// Separates data from Telnet commands. The events are the same however the
// stream is cut into calls (a command split between two calls is completed
// by the next), except that a cut may split a run of data in two.
// A sub-negotiation that grows beyond kMaxSubnegotiation, or that another
// command interrupts (IAC and anything but IAC or SE inside it), is dropped;
// the interrupting command then counts as it would outside. `IAC SB IAC`
// ends an empty sub-negotiation at once. What the decoder holds between
// calls is bounded by kMaxSubnegotiation.
class Decoder {
 public:
  // Appends the events of these bytes to `events`, in their order.
  void Feed(std::span<const std::uint8_t> in, std::vector<Event>& events);
  // Sub-negotiations dropped so far (too long or interrupted).
  std::size_t Dropped() const { return dropped_; }
  // Bytes held for an unfinished sub-negotiation.
  std::size_t Held() const { return sub_.size(); }

 private:
  enum class State : std::uint8_t { Data, Iac, Verb, SubOption, Sub, SubIac, Skip, SkipIac };
  void Command(std::uint8_t b, std::vector<Event>& events);
  void Drop();
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::uint8_t subOption_ = 0;
  std::vector<std::uint8_t> sub_;
  std::size_t dropped_ = 0;
};

}  // namespace namelor::telnet
