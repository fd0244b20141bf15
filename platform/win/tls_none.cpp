// TLS sessions on Windows: this build carries no TLS library, so every
// session is refused with TlsFailure::Unavailable (and nothing is sent).
#include "platform/tls_session.h"

namespace namelor::net {

struct TlsSession::State {};

bool TlsAvailable() { return false; }

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

bool TlsSession::Begin(SocketHandle, const std::string&, const TlsFiles&, TlsError& error) {
  error = TlsError{TlsFailure::Unavailable, {}};
  return false;
}

TlsSession::Step TlsSession::Handshake(TlsError& error) {
  error = TlsError{TlsFailure::Unavailable, {}};
  return Step::Failed;
}

SocketIo TlsSession::Send(const std::uint8_t*, std::size_t, std::size_t& sent, SocketError&, TlsError& tls) {
  sent = 0;
  tls = TlsError{TlsFailure::Unavailable, {}};
  return SocketIo::Closed;
}

SocketIo TlsSession::Receive(std::uint8_t*, std::size_t, std::size_t& got, SocketError&, TlsError& tls) {
  got = 0;
  tls = TlsError{TlsFailure::Unavailable, {}};
  return SocketIo::Closed;
}

bool TlsSession::Pending() const { return false; }

void TlsSession::End() { state_.reset(); }

}  // namespace namelor::net
