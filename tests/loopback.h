// Loopback helpers of the network tests and the benchmark: a free TCP port,
// whether something listens on one, and where Debian's ser2net is.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace namelor::loopback {

// A TCP port on 127.0.0.1 that nothing listens on just now; 0 when none was given.
inline int FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Whether something listens on 127.0.0.1:port, from /proc/net/tcp (a trial
// connection would make ser2net open its device and hold it a moment).
inline bool Listening(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream in("/proc/net/tcp");
  std::string slot, address, remote, state, rest;
  std::getline(in, rest);  // the heading
  while (in >> slot >> address >> remote >> state) {
    if (address == local && state == "0A") return true;
    std::getline(in, rest);
  }
  return false;
}

// The ser2net program (Debian package ser2net); empty when it is not installed.
inline std::string Ser2netPath() {
  for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

}  // namespace namelor::loopback
