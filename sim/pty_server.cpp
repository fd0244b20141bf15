#include "sim/pty_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "platform/command_line.h"

namespace namelor {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// "62" or "62:5": a byte in hexadecimal and an optional count (-1: every one).
bool ByteCountInto(ReprogFault::Stage stage, std::vector<ReprogFault>& faults, const std::string& text) {
  const auto colon = text.find(':');
  const auto byte = WholeNumber(std::string_view(text).substr(0, colon), 0, 0xFF, 16);
  const auto count = colon == std::string::npos ? std::optional<long>(1)
                                                 : WholeNumber(std::string_view(text).substr(colon + 1), -1, 1000000);
  if (!byte || !count) return false;
  faults.push_back(ReprogFault{stage, static_cast<std::uint8_t>(*byte), static_cast<int>(*count), std::nullopt});
  return true;
}

// --no-ack[=K], --no-exec[=K]: no answer for the next K (1 without a value).
bool MissingInto(ReprogFault::Stage stage, std::vector<ReprogFault>& faults, const std::optional<std::string>& text) {
  const auto count = text ? WholeNumber(*text, -1, 1000000) : std::optional<long>(1);
  if (count) faults.push_back(ReprogFault{stage, std::nullopt, static_cast<int>(*count), std::nullopt});
  return count.has_value();
}

// The time of one character of 11 bits: the simulator's own, on purpose, as
// an independent check of the program's.
Nanos CharTime(int baud) { return Nanos(11LL * 1'000'000'000LL / baud); }

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    default: return B19200;
  }
}

}  // namespace

std::string SimUsage() {
  return "usage: lorim-sim [--pty-link PATH | --device PATH | --listen URL] [options]\n"
         "  --pty-link PATH      symbolic link to the new pty's slave end (NAMELOR_COM1=PATH)\n"
         "  --device PATH        serve on this serial device instead of a new pty\n"
         "  --listen URL         serve on TCP: rfc2217://127.0.0.1:PORT (RFC 2217) or tcp://HOST:PORT\n"
         "                       (bytes only); port 0 takes a free port; the URL is printed;\n"
         "                       rfc2217+tls:// and tcp+tls:// the same inside TLS\n"
         "  --tls-cert FILE --tls-key FILE   the TLS listener's certificate and key (PEM)\n"
         "  --model 0..3         0 model 10 base, 1 minimal, 2 extensible (default), 3 model 17\n"
         "  --net N              network number 0..127 (default 0)\n"
         "  --baud RATE          300 600 1200 2400 4800 9600 19200 (default 9600)\n"
         "  --baud-index I       0..6, the same as --baud\n"
         "  --protocol trad|ft12 (default trad)\n"
         "  --crc 0|1|2          FT1.2: off, CRC in the data, CRC instead of the checksum\n"
         "  --even-odd           the address bit is carried as even/odd parity\n"
         "  --password HEX       access password (stop needs it)\n"
         "  --key-missing[=N]    electronic key missing (for the first N status reads)\n"
         "  --mode run|stop|restart   mode at start\n"
         "  --version HEX        program version word (default 0523)\n"
         "  --loader             start in the loader (the host's loader mode)\n"
         "  --no-jumper          programming jumper missing: execution byte 62\n"
         "  --image FILE         names area contents at start (raw bytes)\n"
         "  --echo               two-wire current loop: every byte comes back\n"
         "  --pace               send answers at the configured rate\n"
         "  --any-rate           on a pty, answer whatever rate the host set\n"
         "  --stop-time MS --restart-time MS --reply-delay MS --exec-delay MS\n"
         "  --log FILE|-         traffic in hexadecimal with time and direction\n"
         "several controllers on one line:\n"
         "  --net 3,5,9-12       one controller at each network number; each answers only\n"
         "                       its own address character or FT1.2 address\n"
         "  --model NET:M  --version NET:HEX  --password NET:HEX  --baud NET:RATE\n"
         "  --silent-after NET:N the value for the controller at NET (the others keep\n"
         "                       the plain option's value)\n"
         "faults:\n"
         "  --silent             answer nothing\n"
         "  --silent-after N     answer nothing once N request frames were received\n"
         "  --nak-frame N        reject the N-th request frame (repeatable)\n"
         "  --bad-checksum N     the next N data answers carry a wrong checksum\n"
         "  --refuse-stop        take stop requests but keep running\n"
         "  --ack HEX[:K]        acknowledge the next K reprogramming command frames with HEX\n"
         "  --data-ack HEX[:K]   acknowledge the next K data frames with HEX\n"
         "  --exec HEX[:K]       execution byte HEX for the next K commands (e.g. 62:5)\n"
         "  --no-ack[=K]         no acknowledgement of the next K command frames\n"
         "  --no-exec[=K]        no execution byte for the next K commands\n"
         "  --keep-block N       acknowledge and \"carry out\" the data of names block N (1..)\n"
         "                       but leave its memory unchanged\n"
         "  --lose-finish-ack    carry out the finishing command but send no acknowledgement\n";
}

bool ParseSimOptions(const std::vector<std::string>& args, SimServerOptions& o, std::string* error) {
  auto& c = o.controller;
  auto& f = o.controllerFaults;
  using Stage = ReprogFault::Stage;
  auto path = [](std::string& target) { return [&target](const std::string& v) { return target = v, true; }; };
  auto set = [](auto& target, auto value) { return [&target, value] { return target = value, true; }; };
  auto ms = [](Nanos& target) {
    return [&target](const std::string& v) {
      const auto n = WholeNumber(v, 0, 600000);
      if (n) target = std::chrono::milliseconds(*n);
      return n.has_value();
    };
  };
  auto rate = [&](const std::string& v) {
    const auto n = WholeNumber(v, 300, 19200);
    if (!n || std::find(std::begin(kBaudTable), std::end(kBaudTable), *n) == std::end(kBaudTable)) return false;
    return c.baud = static_cast<int>(*n), true;
  };
  auto keyMissing = [&](const std::optional<std::string>& v) {
    const auto n = v ? WholeNumber(*v, -1, 1000000) : std::optional<long>(-1);
    if (n) c.keyMissing = true, c.keyMissingReads = static_cast<int>(*n);
    return n.has_value();
  };

  OptionTable table([](const std::string& arg) { return "unknown option " + arg + "\n" + SimUsage(); });
  table.Value("--pty-link", "--pty-link needs a path", path(o.linkPath))
      .Value("--device", "--device needs a path", path(o.device))
      .Value("--tls-cert", "--tls-cert needs a file", path(o.tlsCert))
      .Value("--tls-key", "--tls-key needs a file", path(o.tlsKey))
      .Value("--listen", "--listen takes rfc2217://HOST:PORT or tcp://HOST:PORT (or rfc2217+tls://, tcp+tls://)",
             [&](const std::string& v) { return o.listen = v, static_cast<bool>(ParseNetEndpoint(v, nullptr)); })
      .Value("--model", "--model takes 0..3", NumberInto(c.model, 0, 3))
      .Value("--net", "--net takes 0..127", NumberInto(c.networkNumber, 0, 127))
      .Value("--baud", "--baud takes 300, 600, 1200, 2400, 4800, 9600 or 19200", rate)
      .Value("--baud-index", "--baud-index takes 0..6",
             [&](const std::string& v) {
               const auto i = WholeNumber(v, 0, 6);
               if (i) c.baud = kBaudTable[*i];
               return i.has_value();
             })
      .Value("--protocol", "--protocol takes trad or ft12",
             ChoiceInto<ExchangeProtocol>(c.protocol, {{"trad", ExchangeProtocol::Traditional}, {"ft12", ExchangeProtocol::Ft12}}))
      .Value("--crc", "--crc takes 0, 1 or 2", NumberInto(c.crc, 0, 2))
      .Flag("--even-odd", c.evenOddParity)
      .Value("--password", "--password takes up to four hexadecimal digits", NumberInto(c.password, 0, 0xFFFF, 16))
      .OptionalValue("--key-missing", "--key-missing=N takes a number", keyMissing)
      .Value("--mode", "--mode takes run, stop or restart",
             ChoiceInto<ControllerRunMode>(c.initialMode, {{"run", ControllerRunMode::Running},
                                                           {"stop", ControllerRunMode::Stopped},
                                                           {"restart", ControllerRunMode::Restarting}}))
      .Value("--version", "--version takes up to four hexadecimal digits", NumberInto(c.version, 0, 0xFFFF, 16))
      .Flag("--loader", c.startInLoader)
      .Flag("--no-jumper", "", set(c.jumperInstalled, false))
      .Value("--image", "--image needs a file", path(o.imagePath))
      .Flag("--echo", o.echo)
      .Flag("--pace", o.pace)
      .Flag("--any-rate", o.anyRate)
      .Value("--stop-time", "--stop-time takes milliseconds", ms(c.stopDelay))
      .Value("--restart-time", "--restart-time takes milliseconds", ms(c.restartDelay))
      .Value("--reply-delay", "--reply-delay takes milliseconds", ms(c.replyDelay))
      .Value("--exec-delay", "--exec-delay takes milliseconds", ms(c.executeDelay))
      .Value("--log", "--log needs a file or -", path(o.logPath))
      .Flag("--silent", f.silent)
      .Value("--silent-after", "--silent-after takes a number", NumberInto(f.silentAfterRequests, 0, 1000000))
      .Value("--nak-frame", "--nak-frame takes a number from 1",
             [&](const std::string& v) {
               const auto n = WholeNumber(v, 1, 1000000);
               if (n) f.rejectRequests.push_back(static_cast<int>(*n));
               return n.has_value();
             })
      .Value("--bad-checksum", "--bad-checksum takes a number from 1", NumberInto(f.badAnswerChecksum, 1, 1000000))
      .Value("--keep-block", "--keep-block takes a block number from 1", NumberInto(f.keepBlock, 1, 100))
      .Flag("--lose-finish-ack", "", set(f.loseFinishAck, 1))
      .Flag("--refuse-stop", f.refuseStop)
      .Value("--ack", "--ack takes HEX[:COUNT]", [&](const std::string& v) { return ByteCountInto(Stage::CommandAck, f.reprog, v); })
      .Value("--data-ack", "--data-ack takes HEX[:COUNT]", [&](const std::string& v) { return ByteCountInto(Stage::DataAck, f.reprog, v); })
      .Value("--exec", "--exec takes HEX[:COUNT]", [&](const std::string& v) { return ByteCountInto(Stage::Execution, f.reprog, v); })
      .OptionalValue("--no-ack", "--no-ack=N takes a number", [&](const auto& v) { return MissingInto(Stage::CommandAck, f.reprog, v); })
      .OptionalValue("--no-exec", "--no-exec=N takes a number", [&](const auto& v) { return MissingInto(Stage::Execution, f.reprog, v); })
      .Flag("-h --help", SimUsage(), [] { return false; });
  std::vector<std::string> positional;
  std::string text;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Several controllers on the line: --net LIST and the NET:VALUE forms are
  // taken first; the rest goes to the table.
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string lineError;
    const int taken = ParseSimLineOption(args, i, o.line, lineError);
    if (taken < 0) return fail(lineError);
    if (taken == 0) rest.push_back(args[i]);
  }
  if (!table.Parse(rest, positional, text)) return fail(text);
  if (!positional.empty()) return fail("unknown option " + positional.front() + "\n" + SimUsage());
  if (!o.linkPath.empty() + !o.device.empty() + !o.listen.empty() > 1)
    return fail("--pty-link, --device and --listen exclude each other");
  if (std::string lineError; o.line.Any() && !LineConfigs(o.controller, o.line, lineError)) return fail(lineError);
  return true;
}

// ---------------------------------------------------------------- server

PtyServer::PtyServer(Controller& controller, bool pace, bool echo)
    : controller_(controller), pace_(pace), echo_(echo) {}

PtyServer::~PtyServer() { Close(); }

bool PtyServer::OpenPty(const std::string& linkPath, std::string* error) {
  Close();
  fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
    if (error) *error = Errno("posix_openpt");
    Close();
    return false;
  }
  const char* name = ptsname(fd_);
  if (!name) {
    if (error) *error = Errno("ptsname");
    Close();
    return false;
  }
  slavePath_ = name;
  slaveFd_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  if (slaveFd_ < 0) {
    if (error) *error = Errno("open " + slavePath_);
    Close();
    return false;
  }
  termios t{};
  if (tcgetattr(slaveFd_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slaveFd_, TCSANOW, &t);
  }
  if (!linkPath.empty()) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        if (error) *error = linkPath + ": exists and is not a symbolic link";
        Close();
        return false;
      }
      unlink(linkPath.c_str());
    }
    if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
      if (error) *error = Errno("symlink " + linkPath);
      Close();
      return false;
    }
    linkPath_ = linkPath;
  }
  return true;
}

bool PtyServer::OpenDevice(const std::string& path, std::string* error) {
  Close();
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd_ < 0) {
    if (error) *error = Errno("open " + path);
    return false;
  }
  termios t{};
  if (tcgetattr(fd_, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, SpeedFor(controller_.Config().baud));
    cfsetospeed(&t, SpeedFor(controller_.Config().baud));
    tcsetattr(fd_, TCSANOW, &t);
  }
  slavePath_ = path;
  return true;
}

bool PtyServer::Listen(const std::string& url, std::string* error, const std::string& tlsCert,
                       const std::string& tlsKey) {
  Close();
  auto endpoint = ParseNetEndpoint(url, error);
  if (!endpoint) return false;
  telnet_ = endpoint->kind == NetEndpoint::Kind::Rfc2217;
  if (!endpoint->tls) {
    listenFd_ = ListenOn(url, slavePath_, error);
    return listenFd_ >= 0;
  }
  // Inside TLS: the plain listener on loopback behind the TLS one.
  std::string inner;
  listenFd_ = ListenOn(telnet_ ? "rfc2217://127.0.0.1:0" : "tcp://127.0.0.1:0", inner, error);
  if (listenFd_ < 0) return false;
  tls_ = std::make_unique<TlsFront>();
  if (!tls_->Start(url, tlsCert, tlsKey, std::stoi(inner.substr(inner.rfind(':') + 1)), slavePath_, error)) {
    tls_.reset();
    return false;
  }
  return true;
}

void PtyServer::Close() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  tls_.reset();
  net_.reset();
  if (!linkPath_.empty()) {
    // Remove the link only while it still points at this pty.
    char target[4096];
    ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) unlink(linkPath_.c_str());
    linkPath_.clear();
  }
  if (slaveFd_ >= 0) close(slaveFd_);
  if (fd_ >= 0) close(fd_);
  slaveFd_ = fd_ = -1;
}

int PtyServer::HostBaud() const {
  if (net_) return net_->Baud() ? *net_->Baud() : controller_.Config().baud;
  if (slaveFd_ < 0) return controller_.Config().baud;
  termios t{};
  if (tcgetattr(slaveFd_, &t) != 0) return controller_.Config().baud;
  const speed_t speed = cfgetospeed(&t);
  for (int baud : kBaudTable)
    if (SpeedFor(baud) == speed) return baud;
  return controller_.Config().baud;
}

bool PtyServer::HostAtOurRate() const {
  // A device has a real rate of its own; a pty's slave end shows the host's setting.
  if (anyRate_ || slaveFd_ < 0) return true;
  termios t{};
  if (tcgetattr(slaveFd_, &t) != 0) return true;
  return cfgetospeed(&t) == SpeedFor(controller_.Config().baud);
}

// What one call of Serve carries from one turn of its loop to the next.
struct PtyServer::Serving {
  Serving(const Controller& controller, const ControllerLine* line)
      : origin(clock.Now()), charTime(CharTime(controller.Config().baud)), logged(controller.Log().size()) {
    if (line)
      for (std::size_t k = 0; k < line->Size(); ++k) lineLogged.push_back(line->At(k).Log().size());
  }

  SteadyClock clock;
  const Nanos origin;                          // the log's time zero
  const Nanos charTime;                        // at the controller's own rate
  std::multimap<Nanos, std::uint8_t> pending;  // bytes to send, by the time they are due
  Nanos txFree{0};                             // paced: when the line to the host is free again
  Nanos rxFree{0};                             // paced: when the host's last character has arrived
  std::size_t logged;                          // entries of the controller's log written out
  std::vector<std::size_t> lineLogged;         // the same for each controller of a line
  std::vector<std::uint8_t> encoded;           // a write as the network connection carries it
};

int PtyServer::Serve(int stopFd) {
  if (fd_ < 0 && listenFd_ < 0) return 1;
  Serving s(controller_, line_);
  if (log_) TapTraffic(s);
  for (;;) {
    if (!SendDue(s)) return 1;
    // Listening: a new connection is taken only when none is served.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}, {fd_ < 0 ? listenFd_ : -1, POLLIN, 0}};
    if (PollUntilDue(s, fds, 3) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return 0;
    if (fds[2].revents & POLLIN) {
      AcceptConnection(s);
    } else if (fds[0].revents & POLLIN) {
      if (!HearHost(s)) return 1;
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      HostHungUp(s);
    }
  }
}

// Every frame the controllers hear and send goes to the log.
void PtyServer::TapTraffic(const Serving& s) {
  auto loggedTxFree = std::make_shared<Nanos>(0);
  auto tap = [this, origin = s.origin, charTime = s.charTime, loggedTxFree](const TrafficRecord& r) {
    // Paced, an answer starts once the one before it has left (as the
    // pacing in Queue does it): it is logged when its first character starts.
    TrafficRecord stamped = r;
    if (pace_ && !r.fromHost) {
      stamped.at = std::max(r.at, *loggedTxFree);
      *loggedTxFree = stamped.at + charTime * static_cast<long>(r.bytes.size());
    }
    *log_ << FormatTraffic(stamped, origin) << '\n' << std::flush;
  };
  if (line_)
    for (std::size_t k = 0; k < line_->Size(); ++k) line_->At(k).SetTrafficTap(tap);
  else
    controller_.SetTrafficTap(tap);
}

// Sends the answer bytes that are due. False when a pty or device could not be written.
bool PtyServer::SendDue(Serving& s) {
  const Nanos now = s.clock.Now();
  std::vector<std::uint8_t> burst;
  while (!s.pending.empty() && s.pending.begin()->first <= now) {
    burst.push_back(s.pending.begin()->second);
    s.pending.erase(s.pending.begin());
  }
  // When the last character of the answers is in fact handed to the host
  // (later than due when this process was kept waiting), taken before the
  // write so that a wait after it does not count.
  const Nanos handedOver = s.clock.Now();
  if (!burst.empty() && fd_ >= 0 && !WriteAll(s, burst.data(), burst.size())) {
    if (listenFd_ < 0) return false;
    DropConnection(s);
  } else if (!burst.empty() && s.pending.empty() && pace_ && log_) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%12.6f", static_cast<double>((handedOver - s.origin).count()) / 1e9);
    *log_ << stamp << " SENT\n" << std::flush;
  }
  return true;
}

// Writes all of it (encoded for a network connection), waiting while the
// other end is full. False on a write error.
bool PtyServer::WriteAll(Serving& s, const std::uint8_t* data, std::size_t count) {
  if (net_) {
    s.encoded.clear();
    net_->Encode({data, count}, s.encoded);
    data = s.encoded.data();
    count = s.encoded.size();
  }
  while (count > 0) {
    ssize_t n = write(fd_, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the given descriptors, no longer than until the next byte is due.
int PtyServer::PollUntilDue(const Serving& s, pollfd* fds, int count) {
  timespec timeout{};
  timespec* timeoutPtr = nullptr;
  if (!s.pending.empty()) {
    Nanos wait = std::max(Nanos(0), s.pending.begin()->first - s.clock.Now());
    timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    timeoutPtr = &timeout;
  }
  return ppoll(fds, static_cast<nfds_t>(count), timeoutPtr, nullptr);
}

void PtyServer::AcceptConnection(Serving& s) {
  fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd_ < 0) return;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  net_ = std::make_unique<ComPortServer>(telnet_);
  const auto hello = net_->Greeting();
  if (!hello.empty() && write(fd_, hello.data(), hello.size()) < 0) DropConnection(s);
  if (log_) *log_ << "             # connection on " << slavePath_ << '\n' << std::flush;
}

void PtyServer::DropConnection(Serving& s) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  net_.reset();
  s.pending.clear();
  if (log_) *log_ << "             # connection closed\n" << std::flush;
}

void PtyServer::HostHungUp(Serving& s) {
  if (net_) {
    DropConnection(s);
    return;
  }
  // Nobody holds the other end (a device gone): wait a little, do not spin.
  timespec pause{0, 50'000'000};
  nanosleep(&pause, nullptr);
}

// Reads what the host sent and hands it to the controller(s). False on an
// error that ends serving.
bool PtyServer::HearHost(Serving& s) {
  std::uint8_t buf[512];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO && listenFd_ < 0) return false;
  if (net_ && n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
    // The host closed the connection: wait for the next one.
    DropConnection(s);
    return true;
  }
  const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  std::vector<ComPortServer::Byte> heard;
  if (net_) {
    if (!TakeFromConnection(s, got, heard)) return true;
  } else {
    for (std::uint8_t b : got) heard.push_back({b, std::nullopt});
  }
  IgnoreOtherRate(s, heard);
  if (!PassToControllers(s, heard)) return false;
  LogRequests(s);
  return true;
}

// The data in what came over the network connection; the port commands in it
// are answered at once. False when the connection was dropped.
bool PtyServer::TakeFromConnection(Serving& s, std::span<const std::uint8_t> got,
                                   std::vector<ComPortServer::Byte>& heard) {
  std::vector<std::uint8_t> reply;
  const int purgesBefore = net_->Purges();
  net_->Feed(got, heard, reply);
  if (net_->Purges() != purgesBefore) s.pending.clear();
  // Answers go out as they are, not as data.
  if (!reply.empty() && send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
    DropConnection(s);
    return false;
  }
  return true;
}

// Characters sent at another rate are noise to the controller: it does not
// answer them, whatever they look like here. On a line of several, each
// controller picks the characters at its own rate.
void PtyServer::IgnoreOtherRate(const Serving& s, std::vector<ComPortServer::Byte>& heard) {
  const bool atOurRate = line_  ? true
                         : net_ ? anyRate_ || !net_->Baud() || *net_->Baud() == controller_.Config().baud
                                : HostAtOurRate();
  if (heard.empty() || atOurRate) return;
  if (log_) {
    TrafficRecord r{s.clock.Now() + s.charTime, true, {}, {}};
    for (const auto& h : heard) r.bytes.push_back(h.value);
    *log_ << FormatTraffic(r, s.origin) << '\n'
          << "             # " << heard.size() << " byte(s) at another rate ignored\n"
          << std::flush;
  }
  heard.clear();
}

// Each character to the controller (or the line of them), echoed on a
// two-wire loop; their answers are queued. False when the echo failed.
bool PtyServer::PassToControllers(Serving& s, const std::vector<ComPortServer::Byte>& heard) {
  const int hostBaud = line_ ? HostBaud() : controller_.Config().baud;
  const Nanos lineCharTime = line_ ? CharTime(hostBaud) : s.charTime;
  for (const auto& h : heard) {
    // Paced, the characters of the host also take their time on the
    // line: one arrives a character time after the one before it.
    Nanos at = s.clock.Now();
    if (pace_) {
      s.rxFree = std::max(s.rxFree, at) + lineCharTime;
      at = s.rxFree;
    }
    if (echo_ && !WriteAll(s, &h.value, 1)) return false;
    const auto answers =
        line_ ? line_->Receive(h.value, hostBaud, h.ninth, at) : controller_.Receive(h.value, h.ninth, at);
    for (const auto& t : answers) Queue(s, t, lineCharTime);
  }
  return true;
}

// Paced, an answer starts once the one before it has left and each character
// reaches the host once it has fully arrived, as from a UART; otherwise all
// of it is due at once.
void PtyServer::Queue(Serving& s, const Transmission& t, Nanos lineCharTime) {
  if (!pace_) {
    for (auto b : t.bytes) s.pending.emplace(t.at, b);
    return;
  }
  const Nanos start = std::max(t.at, s.txFree);
  for (std::size_t k = 0; k < t.bytes.size(); ++k)
    s.pending.emplace(start + lineCharTime * static_cast<long>(k + 1), t.bytes[k]);
  s.txFree = start + lineCharTime * t.bytes.size();
}

// The requests the controller(s) handled since the last time.
void PtyServer::LogRequests(Serving& s) {
  if (!log_) return;
  if (line_) {
    for (std::size_t k = 0; k < line_->Size(); ++k) {
      const auto& entries = line_->At(k).Log();
      for (; s.lineLogged[k] < entries.size(); ++s.lineLogged[k])
        *log_ << "             # net " << static_cast<int>(line_->At(k).Config().networkNumber) << ": "
              << ToString(entries[s.lineLogged[k]]) << '\n';
    }
  } else {
    const auto& entries = controller_.Log();
    for (; s.logged < entries.size(); ++s.logged) *log_ << "             # " << ToString(entries[s.logged]) << '\n';
  }
  *log_ << std::flush;
}

namespace {

// The names area contents of a file, as raw bytes; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Several controllers on the line: each starts as the single one would, with
// its own values. Null, with the reason, when the values do not fit together.
std::unique_ptr<ControllerLine> MakeLine(const SimServerOptions& options, const std::vector<std::uint8_t>& image,
                                         std::string& error) {
  auto configs = LineConfigs(options.controller, options.line, error);
  if (!configs) return nullptr;
  auto line = std::make_unique<ControllerLine>(*configs, options.controllerFaults);
  for (std::size_t k = 0; k < line->Size(); ++k) {
    Controller& c = line->At(k);
    if (!image.empty()) c.SetNamesArea(image);
    if (auto s = options.line.silentAfter.find(c.Config().networkNumber); s != options.line.silentAfter.end())
      c.Faults().silentAfterRequests = s->second;
  }
  return line;
}

bool OpenServer(PtyServer& server, const SimServerOptions& options, std::string& error) {
  if (!options.listen.empty()) return server.Listen(options.listen, &error, options.tlsCert, options.tlsKey);
  if (options.device.empty()) return server.OpenPty(options.linkPath, &error);
  return server.OpenDevice(options.device, &error);
}

// What is served where, for the one who started the simulator.
void PrintController(std::ostream& err, const ControllerConfig& c, const SimServerOptions& options,
                     const std::string& where) {
  err << "lorim-sim: model " << static_cast<int>(c.model) << ", network number " << static_cast<int>(c.networkNumber)
      << ", " << c.baud << " baud, " << (c.protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2")
      << " protocol";
  if (c.protocol == ExchangeProtocol::Ft12) err << ", CRC mode " << static_cast<int>(c.crc);
  err << ", on " << where;
  if (!options.linkPath.empty()) err << " (link " << options.linkPath << ")";
  err << '\n' << std::flush;
}

void PrintLine(std::ostream& err, const ControllerLine& line, const std::string& where) {
  const auto& first = line.At(0).Config();
  err << "lorim-sim: " << line.Size() << " controller(s) on one line, "
      << (first.protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2") << " protocol";
  for (std::size_t k = 0; k < line.Size(); ++k) {
    const auto& c = line.At(k).Config();
    char version[8];
    std::snprintf(version, sizeof version, "%04X", c.version);
    err << "; network number " << static_cast<int>(c.networkNumber) << ": model " << static_cast<int>(c.model)
        << ", " << c.baud << " baud, version " << version << (c.password ? ", password" : "");
  }
  err << ", on " << where << '\n' << std::flush;
}

}  // namespace

int RunLorimSim(const SimServerOptions& options, int stopFd, std::ostream& out, std::ostream& err) {
  Controller controller(options.controller);
  controller.Faults() = options.controllerFaults;
  std::vector<std::uint8_t> image;
  if (!options.imagePath.empty()) {
    auto read = ReadImage(options.imagePath);
    if (!read) {
      err << "lorim-sim: cannot read " << options.imagePath << '\n';
      return 1;
    }
    image = std::move(*read);
    controller.SetNamesArea(image);
  }
  std::unique_ptr<ControllerLine> line;
  if (std::string error; options.line.Any() && !(line = MakeLine(options, image, error))) {
    err << "lorim-sim: " << error << '\n';
    return 2;
  }
  std::ofstream logFile;
  std::ostream* log = nullptr;
  if (options.logPath == "-") {
    log = &err;
  } else if (!options.logPath.empty()) {
    logFile.open(options.logPath, std::ios::out | std::ios::app);
    if (!logFile) {
      err << "lorim-sim: cannot open the log " << options.logPath << '\n';
      return 1;
    }
    log = &logFile;
  }

  PtyServer server(line ? line->At(0) : controller, options.pace, options.echo);
  server.SetAnyRate(options.anyRate);
  server.SetLine(line.get());
  if (std::string error; !OpenServer(server, options, error)) {
    err << "lorim-sim: " << error << '\n';
    return 1;
  }
  server.SetLog(log);
  out << server.SlavePath() << '\n' << std::flush;
  if (line)
    PrintLine(err, *line, server.SlavePath());
  else
    PrintController(err, controller.Config(), options, server.SlavePath());
  const int rc = server.Serve(stopFd);
  server.Close();
  return rc;
}

}  // namespace namelor
