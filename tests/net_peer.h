// A small RFC 2217 server for the tests, written apart from the program's
// own Telnet code: it listens on loopback, takes one connection, records every
// byte the host sends, agrees to COM-PORT-OPTION (or refuses it) and answers
// the COM-PORT-OPTION commands with the value asked for, except those it is
// told to leave unanswered. It can send data bytes of its own and close the
// connection after a number of bytes. It can be made loose or odd as servers
// in the field are: extra bytes after an answer's value, line and modem state
// notices before each answer, binary mode refused one way. It can flood:
// send the same bytes again and again, as fast as the connection takes them.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace namelor::nettest {

// Ends a child process (a port server, a simulator): SIGTERM, then SIGKILL
// after 3 s.
inline void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

using Bytes = std::vector<std::uint8_t>;

// A listening socket on 127.0.0.1 with a free port.
inline int ListenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class Rfc2217Peer {
 public:
  struct Script {
    bool refuseComPort = false;          // DONT COM-PORT-OPTION
    bool telnet = true;                  // false: a server that says nothing at all
    std::set<std::uint8_t> unanswered;   // COM-PORT-OPTION commands left without an answer
    Bytes dataOnConnect;                 // data bytes sent (as they are) once connected
    long closeAfterBytes = -1;           // close once this many bytes were received
    Bytes answerExtra;                   // appended to the value of every answer
    bool notices = false;                // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE before each answer
    bool refuseBinaryIn = false;         // DONT BINARY: the host may not send binary
    bool refuseBinaryOut = false;        // WONT BINARY: the server will not send binary
    Bytes repeat;                        // sent over and over while the connection lasts...
    long repeatAfterBytes = 0;           // ...once this many bytes were received
    bool deafWhileRepeating = false;     // reads nothing more once the repeats began
  };

  explicit Rfc2217Peer(Script script) : script_(std::move(script)) {
    listenFd_ = ListenLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Rfc2217Peer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
  }

  int Port() const { return port_; }
  std::string Url(const std::string& scheme = "rfc2217") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  // Waits (bounded) until the host closed the connection, then gives all it sent.
  Bytes Received() {
    for (int i = 0; i < 300 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  // Sends what the connection takes now and queues the rest for the loop of
  // Run: the server never stops reading for a host that does not read.
  void Send(int fd, const Bytes& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    SendQueued(fd);
  }
  bool SendQueued(int fd) {
    if (out_.empty()) return true;
    const ssize_t n = send(fd, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    out_.erase(out_.begin(), out_.begin() + n);
    return true;
  }

  void Run() {
    pollfd p{listenFd_, POLLIN, 0};
    int fd = -1;
    for (int i = 0; i < 1000 && !stop_ && fd < 0; ++i)
      if (poll(&p, 1, 10) > 0) fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      done_ = true;
      return;
    }
    Send(fd, script_.dataOnConnect);
    Bytes pending;  // received bytes not yet parsed
    Bytes flood;
    while (!script_.repeat.empty() && flood.size() < 65536)
      flood.insert(flood.end(), script_.repeat.begin(), script_.repeat.end());
    long receivedCount = 0;
    while (!stop_) {
      const bool flooding = !flood.empty() && receivedCount >= script_.repeatAfterBytes;
      const bool deaf = flooding && script_.deafWhileRepeating;
      pollfd q{fd, static_cast<short>((deaf ? 0 : POLLIN) | (flooding || !out_.empty() ? POLLOUT : 0)), 0};
      if (poll(&q, 1, 10) <= 0) continue;
      if (q.revents & POLLOUT) {
        if (!SendQueued(fd)) break;
        if (flooding && out_.empty()) {
          // Whole repeats only: the host sees the same bytes over and over.
          const std::size_t unit = script_.repeat.size();
          const ssize_t sent = send(fd, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
          if (sent > 0 && static_cast<std::size_t>(sent) % unit != 0)
            out_.insert(out_.end(), flood.begin() + sent,
                        flood.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(sent) / unit + 1) * unit));
        }
      }
      if (deaf && (q.revents & (POLLHUP | POLLERR))) break;
      if (deaf || !(q.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      std::uint8_t buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      receivedCount += n;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.insert(received_.end(), buf, buf + n);
        if (script_.closeAfterBytes >= 0 && static_cast<long>(received_.size()) >= script_.closeAfterBytes) break;
      }
      if (!script_.telnet) continue;
      pending.insert(pending.end(), buf, buf + n);
      Parse(fd, pending);
    }
    close(fd);
    done_ = true;
  }

  // Answers what is complete in `pending` and drops it.
  void Parse(int fd, Bytes& pending) {
    std::size_t i = 0;
    while (i < pending.size()) {
      if (pending[i] != 0xFF) {
        ++i;
        continue;
      }
      if (i + 1 >= pending.size()) break;
      const std::uint8_t verb = pending[i + 1];
      if (verb == 0xFF) {
        i += 2;
        continue;
      }
      if (verb >= 251 && verb <= 254) {
        if (i + 2 >= pending.size()) break;
        const std::uint8_t option = pending[i + 2];
        if (verb == 251 && option == 44) Send(fd, {0xFF, static_cast<std::uint8_t>(script_.refuseComPort ? 254 : 253), 44});
        const bool noIn = option == 0 && script_.refuseBinaryIn, noOut = option == 0 && script_.refuseBinaryOut;
        if (verb == 251 && option != 44) Send(fd, {0xFF, static_cast<std::uint8_t>(noIn ? 254 : 253), option});
        if (verb == 253) Send(fd, {0xFF, static_cast<std::uint8_t>(noOut ? 252 : 251), option});
        i += 3;
        continue;
      }
      if (verb == 250) {
        // IAC SB ... IAC SE with doubled IACs inside.
        Bytes body;
        std::size_t j = i + 2;
        bool complete = false;
        while (j < pending.size()) {
          if (pending[j] == 0xFF) {
            if (j + 1 >= pending.size()) break;
            if (pending[j + 1] == 0xF0) {
              complete = true;
              j += 2;
              break;
            }
            body.push_back(0xFF);
            j += 2;
            continue;
          }
          body.push_back(pending[j++]);
        }
        if (!complete) break;
        if (body.size() >= 2 && body[0] == 44 && !script_.unanswered.count(body[1])) {
          Bytes answer;
          if (script_.notices) answer = {0xFF, 250, 44, 106, 0x60, 0xFF, 0xF0, 0xFF, 250, 44, 107, 0x31, 0xFF, 0xF0};
          answer.insert(answer.end(), {0xFF, 250, 44, static_cast<std::uint8_t>(body[1] + 100)});
          Bytes value(body.begin() + 2, body.end());
          value.insert(value.end(), script_.answerExtra.begin(), script_.answerExtra.end());
          for (std::uint8_t v : value) {
            answer.push_back(v);
            if (v == 0xFF) answer.push_back(0xFF);
          }
          answer.insert(answer.end(), {0xFF, 0xF0});
          Send(fd, answer);
        }
        i = j;
        continue;
      }
      i += 2;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
  }

  Script script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  Bytes received_;
  Bytes out_;  // queued for the host (Run's thread only)
};

}  // namespace namelor::nettest
