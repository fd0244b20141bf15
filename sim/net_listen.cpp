/*
 * Opens the listening socket for a network URL and runs the server's side of the option exchange
 * for a connection. ListenOn reports the URL with the port really bound. ComPortServer sends
 * Greeting first, then Feed splits what arrives into data and commands, remembering the format so
 * that later bytes get their ninth bit; Encode is the way back. Without telnet, bytes pass through
 * unchanged and carry no ninth bit.
 */
#include "sim/net_listen.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace namelor {

int ListenOn(const std::string& url, std::string& bound, std::string* error) {
  std::string parseError;
  auto endpoint = ParseNetEndpoint(url, &parseError);
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return -1;
  };
  if (!endpoint) return fail(parseError);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(endpoint->host.c_str(), endpoint->port == "0" ? "0" : endpoint->port.c_str(), &hints,
                           &found);
      rc != 0)
    return fail(url + ": " + gai_strerror(rc));
  int fd = -1;
  std::string reason = "no address";
  // Tries the resolved addresses in turn and stops at the first that can be bound and listened on.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      // Taken before close, which may overwrite errno.
      reason = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  // Freed ahead of the failure return, so both outcomes release the list.
  freeaddrinfo(found);
  if (fd < 0) return fail(url + ": " + reason);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char port[16] = "?";
  // Port 0 lets the system choose, so the number is read back from the socket; if that fails, the
  // "?" stays.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
  // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" with port 7000
  // becomes "[::1]:7000".
  const std::string host = endpoint->host.find(':') != std::string::npos ? "[" + endpoint->host + "]" : endpoint->host;
  bound = (endpoint->kind == NetEndpoint::Kind::Rfc2217 ? "rfc2217://" : "tcp://") + host + ":" + port;
  return fd;
}

std::vector<std::uint8_t> ComPortServer::Greeting() {
  std::vector<std::uint8_t> out;
  if (!telnet_) return out;
  // The server asks for the port option; the host's own WILL crosses it.
  telnet::AppendVerb(out, telnet::kDo, telnet::kOptComPort);
  return out;
}

void ComPortServer::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const {
  if (telnet_)
    telnet::AppendEscaped(out, data);
  else
    out.insert(out.end(), data.begin(), data.end());
}

void ComPortServer::Feed(std::span<const std::uint8_t> in, std::vector<Byte>& data, std::vector<std::uint8_t>& reply) {
  if (!telnet_) {
    for (auto b : in) data.push_back({b, std::nullopt});
    return;
  }
  std::vector<telnet::Event> events;
  decoder_.Feed(in, events);
  for (const auto& e : events) {
    if (e.kind == telnet::Event::Kind::Data) {
      for (std::uint8_t b : e.bytes) {
        std::optional<bool> ninth;
        // Worked out with the format in force at this point of the stream, so a parity command
        // affects only the data after it.
        if (parityKnown_) ninth = NinthBit(format_, b);
        data.push_back({b, ninth});
      }
      continue;
    }
    if (e.kind == telnet::Event::Kind::Verb) {
      const bool ours = e.option == telnet::kOptBinary || e.option == telnet::kOptSga || e.option == telnet::kOptComPort;
      // Agree to what is asked of the options here; WILL COM-PORT-OPTION
      // was already answered by the greeting's DO.
      if (e.verb == telnet::kWill && !(e.option == telnet::kOptComPort))
        telnet::AppendVerb(reply, ours ? telnet::kDo : telnet::kDont, e.option);
      if (e.verb == telnet::kDo) telnet::AppendVerb(reply, ours ? telnet::kWill : telnet::kWont, e.option);
      continue;
    }
    if (e.option != telnet::kOptComPort || e.bytes.empty()) continue;
    const std::uint8_t command = e.bytes[0];
    std::vector<std::uint8_t> value(e.bytes.begin() + 1, e.bytes.end());
    switch (command) {
      case telnet::kSetBaudRate:
        if (value.size() == 4) {
          // The rate comes with its high byte first: 00 00 25 80 is 0x2580, or 9600. Widening to
          // 32 unsigned bits keeps the shift by 24 out of a sign bit.
          format_.baud = static_cast<int>((std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                          (std::uint32_t{value[2]} << 8) | value[3]);
          baudKnown_ = true;
        }
        break;
      case telnet::kSetParity:
        // A code that ParityFromCode refuses does not set parityKnown_, and until it is set data
        // comes without a ninth bit.
        if (value.size() == 1 && telnet::ParityFromCode(value[0], format_.parity)) parityKnown_ = true;
        break;
      case telnet::kSetStopSize:
        if (value.size() == 1) format_.stopBits = value[0] == 2 ? 2 : 1;
        break;
      case telnet::kPurgeData:
        ++purges_;
        break;
      default:
        break;
    }
    // RFC 2217 numbers the server's answers 100 above the host's commands, so SET-BAUDRATE, 1, is
    // answered as 101.
    telnet::AppendComPort(reply, static_cast<std::uint8_t>(command + telnet::kServerOffset), value);
  }
}

}  // namespace namelor
