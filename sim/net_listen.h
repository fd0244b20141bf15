// lorim-sim's network side: a listening socket for "rfc2217://host:port" or
// "tcp://host:port", and the server half of RFC 2217 for one connection at a
// time: it agrees to binary mode, SGA and COM-PORT-OPTION, answers every
// COM-PORT-OPTION command with the value in force, undoubles IAC from the
// host and doubles it towards the host. With the format known, each data
// byte comes with the ninth bit it carried on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/net_serial.h"
#include "link/serial_device.h"
#include "link/telnet_codec.h"

namespace namelor {

// Binds and listens on the URL's address (port 0: any free port). On
// failure: -1 and a message. `bound` is the URL with the port in use.
int ListenOn(const std::string& url, std::string& bound, std::string* error);

class ComPortServer {
 public:
  explicit ComPortServer(bool telnet) : telnet_(telnet) {}

  // The bytes to send first on a new connection (nothing for raw TCP).
  std::vector<std::uint8_t> Greeting();
  struct Byte {
    std::uint8_t value;
    std::optional<bool> ninth;
  };
  // Decodes received bytes into data (with the ninth bit when the format is
  // known) and appends the answers to send to `reply`.
  void Feed(std::span<const std::uint8_t> in, std::vector<Byte>& data, std::vector<std::uint8_t>& reply);
  // Data to send, escaped as the connection needs.
  void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const;
  // The rate the host set with SET-BAUDRATE; nothing before it did.
  std::optional<int> Baud() const { return baudKnown_ ? std::optional<int>(format_.baud) : std::nullopt; }
  // PURGE-DATA requests seen (the listener drops what it has not yet sent).
  int Purges() const { return purges_; }

 private:
  bool telnet_;
  telnet::Decoder decoder_;
  CharFormat format_;
  bool parityKnown_ = false;
  bool baudKnown_ = false;
  int purges_ = 0;
};

}  // namespace namelor
