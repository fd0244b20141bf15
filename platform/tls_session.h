// TLS over a connected non-blocking TCP socket, as the network ports use it
// towards a port server (rfc2217+tls://, tcp+tls://): the server's
// certificate checked against the system's trust store or against a file of
// CA certificates (a certificate of the server itself in that file is
// trusted as it is: a pinned certificate), its name or address checked
// against the host asked for, and optionally a certificate of the client.
// On Linux this is OpenSSL (platform/tls_openssl.cpp); a build without a TLS
// library (Windows: platform/win/tls_none.cpp) refuses every session with
// TlsFailure::Unavailable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net_socket.h"

namespace namelor::net {

// The files of a TLS connection; empty: not given.
struct TlsFiles {
  std::string ca;    // CA certificates or the server's own certificate (PEM); empty: the system's store
  std::string cert;  // the client's certificate (PEM), for a server that asks for one
  std::string key;   // its private key (PEM); empty: in the certificate's file
  bool operator==(const TlsFiles&) const = default;
};

// Why a TLS connection did not come about or ended, for the caller to put into words.
enum class TlsFailure : std::uint8_t {
  None,
  Unavailable,     // this build has no TLS
  CaFile,          // the CA file could not be read (detail: the library's text)
  ClientFiles,     // the client's certificate or key could not be read, or do not match
  Untrusted,       // the server's certificate chains to no trusted certificate (detail: how)
  Expired,         // the server's certificate (or one of its chain) has expired
  NotYetValid,     // ...is not valid yet
  NameMismatch,    // the certificate is not for the host name or address asked for
  ClientRefused,   // the server refused the client: no certificate or one it does not trust
  Handshake,       // the handshake failed otherwise (detail: the library's text)
  Closed,          // the server closed the connection during the handshake
  TimedOut,        // no handshake within the bound
};

struct TlsError {
  TlsFailure kind = TlsFailure::None;
  std::string detail;  // the library's own text (English), or a file name
};

// True where this build can speak TLS.
bool TlsAvailable();

class TlsSession {
 public:
  TlsSession();
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Prepares the client side on the connected socket `s` for `host` (a name
  // or an IP address, without brackets). False and the reason when the
  // library is missing or the files could not be used; nothing is sent yet.
  bool Begin(SocketHandle s, const std::string& host, const TlsFiles& files, TlsError& error);

  enum class Step : std::uint8_t { Done, WantRead, WantWrite, Failed };
  // One step of the handshake; after WantRead/WantWrite wait on the socket
  // and call again. Failed with the reason (the certificate's check included).
  Step Handshake(TlsError& error);

  // As SendSome and ReceiveSome of the socket, through the session. A
  // failure that the server's alert explains sets `tls` (ClientRefused...).
  SocketIo Send(const std::uint8_t* data, std::size_t count, std::size_t& sent, SocketError& error, TlsError& tls);
  SocketIo Receive(std::uint8_t* buffer, std::size_t count, std::size_t& got, SocketError& error, TlsError& tls);
  // Decrypted bytes held in the session that a wait on the socket would not see.
  bool Pending() const;
  // True when the last WouldBlock of Send or Receive waits for the socket to
  // take bytes (rather than to bring some).
  bool WantsWrite() const { return wantsWrite_; }
  // Says goodbye to the server (without waiting for its answer) and frees the session.
  void End();

 private:
  SocketIo Unfinished(int r, SocketError& error, TlsError& tls);

  struct State;
  std::unique_ptr<State> state_;
  bool wantsWrite_ = false;
};

}  // namespace namelor::net
