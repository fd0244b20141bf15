// lorim-sim's TLS side (--listen rfc2217+tls://... or tcp+tls://...): a
// listening socket that takes one TLS connection at a time with the given
// certificate and key, and passes what it carries to and from the plain
// listener of the simulator on loopback, on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace namelor {

class TlsFront {
 public:
  TlsFront() = default;
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Listens on `url` (a TLS URL; port 0: a free one) and passes each
  // connection to 127.0.0.1:innerPort. False and a message when the
  // certificate or key cannot be used or the address cannot be had; `bound`
  // is the URL with the port in use.
  bool Start(const std::string& url, const std::string& cert, const std::string& key, int innerPort,
             std::string& bound, std::string* error);

 private:
  struct Context;
  void Run();

  Context* context_ = nullptr;
  int listenFd_ = -1;
  int innerPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace namelor
