// TCP sockets as the network ports use them, the same on POSIX and on
// Windows (Winsock): a non-blocking connection, bounded waits, sends and
// receives that say whether the other side closed, and the system's reason
// of a failure. What differs between the systems lives behind this header
// (platform/net_socket.cpp, platform/win/net_socket.cpp) and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

namespace namelor::net {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

// Why a socket call failed: the reason as an errno value (ECONNREFUSED,
// ETIMEDOUT, ECONNRESET...; Winsock's codes are given as these), and the
// system's own text of its code.
struct SocketError {
  int code = 0;
  std::string text;
};

// The socket library, in use while this lives (Winsock counts its users:
// WSAStartup and WSACleanup; nothing to do elsewhere).
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  // False when the library could not be started; `Failure()` says why.
  bool Ready() const { return ready_; }
  const SocketError& Failure() const { return failure_; }

 private:
  bool ready_ = true;
  SocketError failure_;
};

// The addresses of a host and a numeric TCP port for a stream, freed with it.
class ResolvedHost {
 public:
  ResolvedHost() = default;
  ~ResolvedHost();
  ResolvedHost(const ResolvedHost&) = delete;
  ResolvedHost& operator=(const ResolvedHost&) = delete;
  // False and the resolver's text when the host has no address.
  bool Resolve(const std::string& host, const std::string& port, std::string& text);
  const addrinfo* First() const { return list_; }
  static const addrinfo* Next(const addrinfo* a);

 private:
  addrinfo* list_ = nullptr;
};

// Starts a non-blocking connection to the address. kNoSocket and the reason
// when it could not start; otherwise the socket, with `pending` set while
// the connection is on its way (WaitSocket for writing, then ConnectResult).
SocketHandle StartConnect(const addrinfo& address, bool& pending, SocketError& error);
// The outcome of a connection that was on its way: code 0 once connected.
SocketError ConnectResult(SocketHandle s);
// Waits until the socket can be read (or written), at most `ms`
// milliseconds: 1 when it can (or has failed, which the next call tells),
// 0 when the time passed.
int WaitSocket(SocketHandle s, bool forWrite, int ms);

enum class SocketIo : std::uint8_t { Done, WouldBlock, Closed, Failed };
// Sends what the socket takes now; `sent` bytes went.
SocketIo SendSome(SocketHandle s, const std::uint8_t* data, std::size_t count, std::size_t& sent, SocketError& error);
// Takes what has arrived; Closed once the other side closed the connection.
SocketIo ReceiveSome(SocketHandle s, std::uint8_t* buffer, std::size_t count, std::size_t& got, SocketError& error);
void CloseSocket(SocketHandle s);
// Small writes go at once (no Nagle delay).
void SendAtOnce(SocketHandle s);
// Acknowledges what arrived at once where the system allows it (Linux's
// TCP_QUICKACK; elsewhere nothing).
void AcknowledgeAtOnce(SocketHandle s);
// The reason of an errno value, with the system's text (ETIMEDOUT for a
// bound that passed).
SocketError ErrorOfCode(int code);

}  // namespace namelor::net
