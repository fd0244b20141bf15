/*
 * Terminates TLS in front of a plain TCP listener on loopback. Start loads the certificate and
 * key, opens the listening socket and launches a thread; Run accepts there and hands each client
 * to Serve, which does the handshake and relays bytes through a second socket. The atomic stop_ is
 * the one member written while the thread runs, and both loops poll in 50 ms slices to notice it.
 */
#include "sim/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/net_serial.h"
#include "sim/net_listen.h"

namespace namelor {

struct TlsFront::Context {
  SSL_CTX* ssl = nullptr;
  ~Context() {
    if (ssl) SSL_CTX_free(ssl);
  }
};

namespace {

// Takes the oldest entry off OpenSSL's error queue; the text is empty when the queue holds none.
std::string LibraryText() {
  char text[256] = "";
  if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
  return text;
}

// One connection: the handshake, then bytes both ways until either side closes.
void Serve(SSL_CTX* context, int client, int innerPort, const std::atomic<bool>& stop) {
  SSL* ssl = SSL_new(context);
  if (!ssl) return;
  SSL_set_fd(ssl, client);
  // The limit applies to each receive, so a client that connects and stays silent gives the single
  // thread back after 5 s.
  timeval handshakeLimit{5, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &handshakeLimit, sizeof handshakeLimit);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  // A zero timeout means wait without limit, so the handshake limit does not carry over to the
  // relay.
  timeval none{0, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  const int inner = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(innerPort));
  int one = 1;
  setsockopt(inner, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (inner >= 0 && connect(inner, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buf[4096];
    while (!stop) {
      pollfd p[2] = {{client, POLLIN, 0}, {inner, POLLIN, 0}};
      // SSL_read may leave decrypted bytes inside the SSL object, where poll on the socket cannot
      // see them. While some are pending poll is skipped, revents stay 0 and only the client side
      // is read in that round.
      if (SSL_pending(ssl) == 0 && poll(p, 2, 50) <= 0) continue;
      if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        if (send(inner, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = recv(inner, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (SSL_write(ssl, buf, static_cast<int>(n)) != n) break;
      }
    }
    SSL_shutdown(ssl);
  }
  if (inner >= 0) close(inner);
  SSL_free(ssl);
}

}  // namespace

TlsFront::~TlsFront() {
  // The thread must be joined before the socket and context it uses go away.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  delete context_;
}

bool TlsFront::Start(const std::string& url, const std::string& cert, const std::string& key, int innerPort,
                     std::string& bound, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  auto endpoint = ParseNetEndpoint(url, error);
  if (!endpoint) return false;
  if (cert.empty()) return fail(url + ": TLS needs --tls-cert FILE (and --tls-key FILE)");
  context_ = new Context;
  context_->ssl = SSL_CTX_new(TLS_server_method());
  if (!context_->ssl || SSL_CTX_use_certificate_chain_file(context_->ssl, cert.c_str()) != 1)
    return fail(cert + ": " + LibraryText());
  // With an empty key name the certificate file must hold the private key too.
  if (SSL_CTX_use_PrivateKey_file(context_->ssl, (key.empty() ? cert : key).c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context_->ssl) != 1)
    return fail((key.empty() ? cert : key) + ": " + LibraryText());
  // The plain listener's address, the TLS scheme kept.
  NetEndpoint plain = *endpoint;
  plain.tls = false;
  plain.tlsFiles = {};
  std::string plainBound;
  listenFd_ = ListenOn(NetEndpointUrl(plain), plainBound, error);
  if (listenFd_ < 0) return false;
  auto boundEndpoint = ParseNetEndpoint(plainBound, nullptr);
  if (boundEndpoint) {
    boundEndpoint->tls = true;
    bound = NetEndpointUrl(*boundEndpoint);
  }
  innerPort_ = innerPort;
  // Started last, since Run reads context_, listenFd_ and innerPort_ without a lock.
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TlsFront::Run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(context_->ssl, client, innerPort_, stop_);
    // SSL_free leaves a descriptor given through SSL_set_fd open, so it is closed here.
    close(client);
  }
}

}  // namespace namelor
