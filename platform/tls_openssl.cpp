// TLS sessions on OpenSSL (Debian's libssl).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/tls_session.h"

namespace namelor::net {

namespace {

// The library's text of the oldest error in its queue.
std::string LibraryText() {
  const unsigned long e = ERR_peek_error();
  if (e == 0) return {};
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// The server's alert that tells it refused the client's certificate (or the
// lack of one).
bool ClientRefusedAlert(unsigned long e) {
  if (ERR_GET_LIB(e) != ERR_LIB_SSL) return false;
  switch (ERR_GET_REASON(e)) {
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE: return true;
    default: return false;
  }
}

// Socket I/O of the session that never raises SIGPIPE on a connection the
// server has closed (send with MSG_NOSIGNAL): a program with windows does not
// ignore the signal.
int BioWrite(BIO* b, const char* data, int count) {
  BIO_clear_retry_flags(b);
  const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
  ssize_t n;
  do {
    n = ::send(fd, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* buffer, int count) {
  BIO_clear_retry_flags(b);
  const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
  ssize_t n;
  do {
    n = ::recv(fd, buffer, static_cast<std::size_t>(count), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  if (n == 0) errno = 0;  // the server closed: no system error
  return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Called when the server asks for a client certificate and none was given.
int NoClientCertificate(SSL* ssl, X509**, EVP_PKEY**) {
  if (auto* requested = static_cast<bool*>(SSL_get_app_data(ssl))) *requested = true;
  return 0;
}

int BioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

}  // namespace

struct TlsSession::State {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  BIO_METHOD* method = nullptr;
  bool clientCert = false;     // a client certificate was given
  bool certRequested = false;  // the server asked for one that was not given
  // A server that requires a client certificate and got none may close
  // without an alert (TLS 1.3: after the handshake); having asked for one
  // tells why.
  bool RefusedForTheCertificate() const { return certRequested && !clientCert; }
  ~State() {
    if (ssl) SSL_free(ssl);  // frees its BIO
    if (context) SSL_CTX_free(context);
    if (method) BIO_meth_free(method);
  }
};

bool TlsAvailable() { return true; }

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

bool TlsSession::Begin(SocketHandle s, const std::string& host, const TlsFiles& files, TlsError& error) {
  state_ = std::make_unique<State>();
  ERR_clear_error();
  auto fail = [&](TlsFailure kind, std::string detail) {
    error = TlsError{kind, std::move(detail)};
    state_.reset();
    return false;
  };
  State& st = *state_;
  st.context = SSL_CTX_new(TLS_client_method());
  if (!st.context) return fail(TlsFailure::Handshake, LibraryText());
  SSL_CTX_set_min_proto_version(st.context, TLS1_2_VERSION);
  SSL_CTX_set_verify(st.context, SSL_VERIFY_PEER, nullptr);
  if (!files.ca.empty()) {
    if (SSL_CTX_load_verify_locations(st.context, files.ca.c_str(), nullptr) != 1)
      return fail(TlsFailure::CaFile, files.ca);
    // A server's own certificate in the file is trusted as it is.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(st.context), X509_V_FLAG_PARTIAL_CHAIN);
  } else if (SSL_CTX_set_default_verify_paths(st.context) != 1) {
    return fail(TlsFailure::CaFile, LibraryText());
  }
  SSL_CTX_set_client_cert_cb(st.context, NoClientCertificate);
  st.clientCert = !files.cert.empty();
  if (!files.cert.empty() || !files.key.empty()) {
    const std::string& key = files.key.empty() ? files.cert : files.key;
    if (files.cert.empty() || SSL_CTX_use_certificate_chain_file(st.context, files.cert.c_str()) != 1)
      return fail(TlsFailure::ClientFiles, files.cert);
    if (SSL_CTX_use_PrivateKey_file(st.context, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(st.context) != 1)
      return fail(TlsFailure::ClientFiles, key);
  }
  st.ssl = SSL_new(st.context);
  if (!st.ssl) return fail(TlsFailure::Handshake, LibraryText());
  SSL_set_mode(st.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_app_data(st.ssl, &st.certRequested);
  X509_VERIFY_PARAM* param = SSL_get0_param(st.ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is checked against the certificate's IP addresses, a name
  // against its DNS names (and sent as the server name).
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    if (SSL_set1_host(st.ssl, host.c_str()) != 1) return fail(TlsFailure::Handshake, LibraryText());
    SSL_set_tlsext_host_name(st.ssl, host.c_str());
  }
  st.method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "namelor socket");
  if (!st.method) return fail(TlsFailure::Handshake, LibraryText());
  BIO_meth_set_write(st.method, BioWrite);
  BIO_meth_set_read(st.method, BioRead);
  BIO_meth_set_ctrl(st.method, BioControl);
  BIO_meth_set_create(st.method, BioCreate);
  BIO* bio = BIO_new(st.method);
  if (!bio) return fail(TlsFailure::Handshake, LibraryText());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(s)));
  SSL_set_bio(st.ssl, bio, bio);
  SSL_set_connect_state(st.ssl);
  return true;
}

TlsSession::Step TlsSession::Handshake(TlsError& error) {
  if (!state_) {
    error = {TlsFailure::Handshake, {}};
    return Step::Failed;
  }
  ERR_clear_error();
  errno = 0;
  const int r = SSL_do_handshake(state_->ssl);
  if (r == 1) return Step::Done;
  const int e = SSL_get_error(state_->ssl, r);
  if (e == SSL_ERROR_WANT_READ) return Step::WantRead;
  if (e == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
  const long verify = SSL_get_verify_result(state_->ssl);
  if (verify != X509_V_OK) {
    const std::string text = X509_verify_cert_error_string(verify);
    switch (verify) {
      case X509_V_ERR_CERT_HAS_EXPIRED: error = {TlsFailure::Expired, text}; break;
      case X509_V_ERR_CERT_NOT_YET_VALID: error = {TlsFailure::NotYetValid, text}; break;
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH: error = {TlsFailure::NameMismatch, text}; break;
      default: error = {TlsFailure::Untrusted, text}; break;
    }
    return Step::Failed;
  }
  if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0)) {
    error = {state_->RefusedForTheCertificate() ? TlsFailure::ClientRefused : TlsFailure::Closed, {}};
    return Step::Failed;
  }
  if (e == SSL_ERROR_SYSCALL && errno != 0) {
    error = {TlsFailure::Handshake, ErrorOfCode(errno).text};
    return Step::Failed;
  }
  error = {ClientRefusedAlert(ERR_peek_error()) ? TlsFailure::ClientRefused : TlsFailure::Handshake, LibraryText()};
  return Step::Failed;
}

SocketIo TlsSession::Send(const std::uint8_t* data, std::size_t count, std::size_t& sent, SocketError& error,
                          TlsError& tls) {
  sent = 0;
  wantsWrite_ = false;
  if (!state_) return SocketIo::Closed;
  if (count == 0) return SocketIo::Done;
  ERR_clear_error();
  errno = 0;
  std::size_t n = 0;
  const int r = SSL_write_ex(state_->ssl, data, count, &n);
  if (r == 1) {
    sent = n;
    return SocketIo::Done;
  }
  return Unfinished(r, error, tls);
}

SocketIo TlsSession::Receive(std::uint8_t* buffer, std::size_t count, std::size_t& got, SocketError& error,
                             TlsError& tls) {
  got = 0;
  wantsWrite_ = false;
  if (!state_) return SocketIo::Closed;
  ERR_clear_error();
  errno = 0;
  std::size_t n = 0;
  const int r = SSL_read_ex(state_->ssl, buffer, count, &n);
  if (r == 1) {
    got = n;
    return SocketIo::Done;
  }
  return Unfinished(r, error, tls);
}

// What a write or read of the session that did not succeed means for the
// socket: wait for it, the server closed, or the connection failed (with
// the server's refusal of the client's certificate kept in `tls`).
SocketIo TlsSession::Unfinished(int r, SocketError& error, TlsError& tls) {
  const int e = SSL_get_error(state_->ssl, r);
  if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE && state_->RefusedForTheCertificate())
    tls = {TlsFailure::ClientRefused, LibraryText()};
  switch (e) {
    case SSL_ERROR_WANT_READ: return SocketIo::WouldBlock;
    case SSL_ERROR_WANT_WRITE: wantsWrite_ = true; return SocketIo::WouldBlock;
    case SSL_ERROR_ZERO_RETURN: return SocketIo::Closed;
    case SSL_ERROR_SYSCALL:
      if (errno == 0) return SocketIo::Closed;
      error = ErrorOfCode(errno);
      return SocketIo::Failed;
    default: {
      const unsigned long code = ERR_peek_error();
      // A server that closes without TLS's goodbye has closed all the same.
      if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return SocketIo::Closed;
      if (ClientRefusedAlert(code)) tls = {TlsFailure::ClientRefused, LibraryText()};
      error = SocketError{EPROTO, LibraryText()};
      return SocketIo::Failed;
    }
  }
}

bool TlsSession::Pending() const { return state_ && SSL_pending(state_->ssl) > 0; }

void TlsSession::End() {
  if (state_ && state_->ssl && SSL_is_init_finished(state_->ssl)) {
    ERR_clear_error();
    SSL_shutdown(state_->ssl);
  }
  state_.reset();
  ERR_clear_error();
}

}  // namespace namelor::net
