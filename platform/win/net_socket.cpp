// The sockets of the network ports on Winsock.
#include "platform/net_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/win/win32.h"

namespace namelor::net {

namespace {

// The table is read both ways: ErrorOfWsa searches by wsa, ErrorOfCode by posix. Each value stands
// once in its column, so both searches have one answer.
struct CodePair {
  int wsa;
  int posix;
};
// Winsock's codes as the errno values the program checks.
constexpr CodePair kCodes[] = {
    {WSAECONNREFUSED, ECONNREFUSED}, {WSAETIMEDOUT, ETIMEDOUT},       {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAENETUNREACH, ENETUNREACH},   {WSAECONNRESET, ECONNRESET},     {WSAECONNABORTED, ECONNABORTED},
    {WSAENETDOWN, ENETDOWN},         {WSAENETRESET, ENETRESET},       {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT}, {WSAENOTCONN, ENOTCONN},         {WSAESHUTDOWN, EPIPE},
    {WSAEWOULDBLOCK, EWOULDBLOCK},   {WSAEINPROGRESS, EINPROGRESS},   {WSAEINTR, EINTR},
    {WSAEACCES, EACCES},             {WSAEMFILE, EMFILE},             {WSAENOBUFS, ENOBUFS},
    // A wait given up (the user's stop): the system's words for a cancelled operation.
    {WSA_OPERATION_ABORTED, ECANCELED},
};

// A code outside the table becomes EIO, but the text is still made from the Winsock code, so the
// message keeps the real cause.
SocketError ErrorOfWsa(int wsa) {
  int posix = EIO;
  for (const auto& c : kCodes)
    if (c.wsa == wsa) posix = c.posix;
  return SocketError{posix, win::SystemErrorText(static_cast<DWORD>(wsa))};
}

// Has to run straight after the failed call, since a later Winsock call can overwrite the thread's
// last error.
SocketError LastError() { return ErrorOfWsa(WSAGetLastError()); }

}  // namespace

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  // WSAStartup hands back its error code directly; WSAGetLastError can't be used before it has
  // succeeded.
  if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    ready_ = false;
    failure_ = ErrorOfWsa(rc);
  }
}

SocketLibrary::~SocketLibrary() {
  // Only a successful WSAStartup may be paired with WSACleanup.
  if (ready_) WSACleanup();
}

ResolvedHost::~ResolvedHost() {
  if (list_) freeaddrinfo(list_);
}

// Can be called again on the same object: the earlier list is freed first, so addresses taken from
// it are no longer valid.
bool ResolvedHost::Resolve(const std::string& host, const std::string& port, std::string& text) {
  if (list_) freeaddrinfo(list_);
  list_ = nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port has to be a number such as "4001"; a service name fails without being looked up.
  hints.ai_flags = AI_NUMERICSERV;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list_);
  if (rc == 0) return true;
  list_ = nullptr;
  // On Windows getaddrinfo returns Winsock error codes, so the system's message table has words
  // for them.
  text = win::SystemErrorText(static_cast<DWORD>(rc));
  return false;
}

const addrinfo* ResolvedHost::Next(const addrinfo* a) { return a->ai_next; }

// Goes back from an errno value to the Winsock code for the sake of the system's text: ECANCELED
// gets the words of WSA_OPERATION_ABORTED. A value not in the table keeps its number and reads
// "error N".
SocketError ErrorOfCode(int code) {
  for (const auto& c : kCodes)
    if (c.posix == code) return ErrorOfWsa(c.wsa);
  return SocketError{code, "error " + std::to_string(code)};
}

// Three outcomes: a socket with pending false is connected, a socket with pending true is still
// connecting, and kNoSocket comes with error filled in. The caller owns a returned socket; on
// failure it is closed here.
SocketHandle StartConnect(const addrinfo& a, bool& pending, SocketError& error) {
  pending = false;
  const SOCKET s = WSASocketW(a.ai_family, a.ai_socktype, a.ai_protocol, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = LastError();
    return kNoSocket;
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The error is taken before closesocket, which could replace it.
    error = LastError();
    closesocket(s);
    return kNoSocket;
  }
  if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) return s;
  const int wsa = WSAGetLastError();
  if (wsa == WSAEWOULDBLOCK || wsa == WSAEINPROGRESS) {
    // WaitSocket for writing shows when the attempt is over, and ConnectResult then tells success
    // from failure.
    pending = true;
    return s;
  }
  error = ErrorOfWsa(wsa);
  closesocket(s);
  return kNoSocket;
}

SocketError ConnectResult(SocketHandle s) {
  int err = 0;
  int len = sizeof err;
  // SO_ERROR holds the outcome of a connect that ended in the background; zero gives an empty
  // SocketError.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return LastError();
  return err == 0 ? SocketError{} : ErrorOfWsa(err);
}

int WaitSocket(SocketHandle s, bool forWrite, int ms) {
  if (forWrite) {
    // A connection that failed shows in the exception set; WSAPoll of some
    // Windows versions never reports it and would wait out the bound.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(s), &writable);
    FD_SET(static_cast<SOCKET>(s), &failed);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval t{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. A failed connection also gives 1: the wait is over, not
    // necessarily won.
    return select(0, nullptr, &writable, &failed, &t) > 0 ? 1 : 0;
  }
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  const int r = WSAPoll(&p, 1, ms);
  // An error of the poll counts as ready, so that the next receive meets the error and reports it.
  return r == 0 ? 0 : 1;
}

SocketIo SendSome(SocketHandle s, const std::uint8_t* data, std::size_t count, std::size_t& sent, SocketError& error) {
  sent = 0;
  // The length is an int in Winsock, so a larger count is cut to INT_MAX; even below that, sent
  // may be less than count and the rest is left to the caller.
  const int n = send(s, reinterpret_cast<const char*>(data), static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0);
  if (n != SOCKET_ERROR) {
    sent = static_cast<std::size_t>(n);
    return SocketIo::Done;
  }
  const int wsa = WSAGetLastError();
  if (wsa == WSAEWOULDBLOCK) return SocketIo::WouldBlock;
  error = ErrorOfWsa(wsa);
  return SocketIo::Failed;
}

SocketIo ReceiveSome(SocketHandle s, std::uint8_t* buffer, std::size_t count, std::size_t& got, SocketError& error) {
  got = 0;
  const int n = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return SocketIo::Done;
  }
  // Zero bytes mean the other side has ended its sending in good order, unlike a reset, which
  // arrives as an error.
  if (n == 0) return SocketIo::Closed;
  const int wsa = WSAGetLastError();
  if (wsa == WSAEWOULDBLOCK) return SocketIo::WouldBlock;
  error = ErrorOfWsa(wsa);
  return SocketIo::Failed;
}

void CloseSocket(SocketHandle s) {
  if (s != kNoSocket) closesocket(static_cast<SOCKET>(s));
}

void SendAtOnce(SocketHandle s) {
  BOOL one = TRUE;
  // Turns off Nagle's algorithm, so a short packet doesn't wait for the acknowledgement of the one
  // before.
  setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Does nothing here: acknowledgements keep the system's own timing.
void AcknowledgeAtOnce(SocketHandle) {}

}  // namespace namelor::net
