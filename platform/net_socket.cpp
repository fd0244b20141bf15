/*
 * Wraps the POSIX socket calls for non-blocking TCP and turns their errno values into a code with
 * text. A connection goes from the resolved addresses through StartConnect and, while pending,
 * WaitSocket and ConnectResult; after that data moves in pieces, each call reporting done, would
 * block, closed or failed. The caller owns the handle and closes it.
 */
#include "platform/net_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace namelor::net {

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

ResolvedHost::~ResolvedHost() {
  if (list_) ::freeaddrinfo(list_);
}

bool ResolvedHost::Resolve(const std::string& host, const std::string& port, std::string& text) {
  // The object can be used again, but addresses taken from an earlier lookup end here.
  if (list_) ::freeaddrinfo(list_);
  list_ = nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be digits; a service name makes the lookup fail.
  hints.ai_flags = AI_NUMERICSERV;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list_);
  if (rc == 0) return true;
  list_ = nullptr;
  // EAI_SYSTEM means that the real reason is in errno.
  text = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
  return false;
}

const addrinfo* ResolvedHost::Next(const addrinfo* a) { return a->ai_next; }

SocketError ErrorOfCode(int code) { return SocketError{code, std::strerror(code)}; }

SocketHandle StartConnect(const addrinfo& a, bool& pending, SocketError& error) {
  pending = false;
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) {
    error = ErrorOfCode(errno);
    return kNoSocket;
  }
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pending = true;
    return fd;
  }
  // Read before close(), which may overwrite errno.
  error = ErrorOfCode(errno);
  ::close(fd);
  return kNoSocket;
}

SocketError ConnectResult(SocketHandle s) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so the outcome should be fetched once and kept.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err == 0 ? SocketError{} : ErrorOfCode(err);
}

int WaitSocket(SocketHandle s, bool forWrite, int ms) {
  pollfd p{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : 1;
}

SocketIo SendSome(SocketHandle s, const std::uint8_t* data, std::size_t count, std::size_t& sent, SocketError& error) {
  sent = 0;
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that ends the process.
    const ssize_t n = ::send(s, data, count, MSG_NOSIGNAL);
    if (n >= 0) {
      // This may be less than count; the caller goes on from data + sent.
      sent = static_cast<std::size_t>(n);
      return SocketIo::Done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketIo::WouldBlock;
    error = ErrorOfCode(errno);
    return SocketIo::Failed;
  }
}

SocketIo ReceiveSome(SocketHandle s, std::uint8_t* buffer, std::size_t count, std::size_t& got, SocketError& error) {
  got = 0;
  for (;;) {
    const ssize_t n = ::recv(s, buffer, count, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return SocketIo::Done;
    }
    // A request for 0 bytes would also end up here, so count must be above 0.
    if (n == 0) return SocketIo::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketIo::WouldBlock;
    error = ErrorOfCode(errno);
    return SocketIo::Failed;
  }
}

void CloseSocket(SocketHandle s) {
  if (s != kNoSocket) ::close(s);
}

void SendAtOnce(SocketHandle s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void AcknowledgeAtOnce(SocketHandle s) {
  // Linux does not keep this mode for good, so one call does not cover the whole connection.
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace namelor::net
