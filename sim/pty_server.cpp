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
         "                       (bytes only); port 0 takes a free port; the URL is printed\n"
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
      .Value("--listen", "--listen takes rfc2217://HOST:PORT or tcp://HOST:PORT",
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

bool PtyServer::Listen(const std::string& url, std::string* error) {
  Close();
  listenFd_ = ListenOn(url, slavePath_, error);
  if (listenFd_ < 0) return false;
  telnet_ = url.rfind("rfc2217://", 0) == 0;
  return true;
}

void PtyServer::Close() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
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

int PtyServer::Serve(int stopFd) {
  if (fd_ < 0 && listenFd_ < 0) return 1;
  SteadyClock clock;
  const Nanos origin = clock.Now();
  const Nanos charTime(11LL * 1'000'000'000LL / controller_.Config().baud);  // the simulator's own, on purpose
  std::multimap<Nanos, std::uint8_t> pending;  // bytes to send, by the time they are due
  Nanos txFree{0};
  if (log_) {
    auto loggedTxFree = std::make_shared<Nanos>(0);
    auto tap = [this, origin, charTime, loggedTxFree](const TrafficRecord& r) {
      // Paced, an answer starts once the one before it has left (as the
      // pacing below does it): it is logged when its first character starts.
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
  Nanos rxFree{0};
  std::size_t logged = controller_.Log().size();
  std::vector<std::size_t> lineLogged;
  if (line_)
    for (std::size_t k = 0; k < line_->Size(); ++k) lineLogged.push_back(line_->At(k).Log().size());
  auto dropConnection = [&] {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    net_.reset();
    pending.clear();
    if (log_) *log_ << "             # connection closed\n" << std::flush;
  };

  std::vector<std::uint8_t> encoded;
  auto writeAll = [this, &encoded](const std::uint8_t* data, std::size_t count) {
    if (net_) {
      encoded.clear();
      net_->Encode({data, count}, encoded);
      data = encoded.data();
      count = encoded.size();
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
  };

  for (;;) {
    // Send what is due.
    Nanos now = clock.Now();
    std::vector<std::uint8_t> burst;
    while (!pending.empty() && pending.begin()->first <= now) {
      burst.push_back(pending.begin()->second);
      pending.erase(pending.begin());
    }
    // When the last character of the answers is in fact handed to the host
    // (later than due when this process was kept waiting), taken before the
    // write so that a wait after it does not count.
    const Nanos handedOver = clock.Now();
    if (!burst.empty() && fd_ >= 0 && !writeAll(burst.data(), burst.size())) {
      if (listenFd_ < 0) return 1;
      dropConnection();
    } else if (!burst.empty() && pending.empty() && pace_ && log_) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%12.6f", static_cast<double>((handedOver - origin).count()) / 1e9);
      *log_ << stamp << " SENT\n" << std::flush;
    }

    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (!pending.empty()) {
      Nanos wait = std::max(Nanos(0), pending.begin()->first - clock.Now());
      timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
      timeoutPtr = &timeout;
    }
    // Listening: a new connection is taken only when none is served.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}, {fd_ < 0 ? listenFd_ : -1, POLLIN, 0}};
    int ready = ppoll(fds, 3, timeoutPtr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return 0;
    if (fds[2].revents & POLLIN) {
      fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd_ >= 0) {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        net_ = std::make_unique<ComPortServer>(telnet_);
        const auto hello = net_->Greeting();
        if (!hello.empty() && write(fd_, hello.data(), hello.size()) < 0) dropConnection();
        if (log_) *log_ << "             # connection on " << slavePath_ << '\n' << std::flush;
      }
      continue;
    }
    if (fds[0].revents & POLLIN) {
      std::uint8_t buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO && listenFd_ < 0) return 1;
      if (net_ && n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        // The host closed the connection: wait for the next one.
        dropConnection();
        continue;
      }
      std::vector<ComPortServer::Byte> heard;
      if (net_) {
        std::vector<std::uint8_t> reply;
        const int purgesBefore = net_->Purges();
        net_->Feed({buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))}, heard, reply);
        if (net_->Purges() != purgesBefore) pending.clear();
        // Answers go out as they are, not as data.
        if (!reply.empty() && send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
          dropConnection();
          continue;
        }
      } else {
        for (ssize_t i = 0; i < n; ++i) heard.push_back({buf[i], std::nullopt});
      }
      // Characters sent at another rate are noise to the controller: it does
      // not answer them, whatever they look like here.
      // On a line of several, each controller picks the characters at its own rate.
      const bool atOurRate = line_ ? true
                             : net_ ? anyRate_ || !net_->Baud() || *net_->Baud() == controller_.Config().baud
                                    : HostAtOurRate();
      const int hostBaud = line_ ? HostBaud() : controller_.Config().baud;
      const Nanos lineCharTime = line_ ? Nanos(11LL * 1'000'000'000LL / hostBaud) : charTime;
      if (!heard.empty() && !atOurRate) {
        if (log_) {
          TrafficRecord r{clock.Now() + charTime, true, {}, {}};
          for (const auto& h : heard) r.bytes.push_back(h.value);
          *log_ << FormatTraffic(r, origin) << '\n'
                << "             # " << heard.size() << " byte(s) at another rate ignored\n"
                << std::flush;
        }
        heard.clear();
      }
      for (const auto& h : heard) {
        // Paced, the characters of the host also take their time on the
        // line: one arrives a character time after the one before it.
        Nanos at = clock.Now();
        if (pace_) {
          rxFree = std::max(rxFree, at) + lineCharTime;
          at = rxFree;
        }
        if (echo_ && !writeAll(&h.value, 1)) return 1;
        auto answers = line_ ? line_->Receive(h.value, hostBaud, h.ninth, at) : controller_.Receive(h.value, h.ninth, at);
        for (auto& t : answers) {
          Nanos start = t.at;
          if (pace_) {
            start = std::max(start, txFree);
            // Each character reaches the host once it has fully arrived, as from a UART.
            for (std::size_t k = 0; k < t.bytes.size(); ++k)
              pending.emplace(start + lineCharTime * static_cast<long>(k + 1), t.bytes[k]);
            txFree = start + lineCharTime * t.bytes.size();
          } else {
            for (auto b : t.bytes) pending.emplace(start, b);
          }
        }
      }
      if (log_ && line_) {
        for (std::size_t k = 0; k < line_->Size(); ++k) {
          const auto& entries = line_->At(k).Log();
          for (; lineLogged[k] < entries.size(); ++lineLogged[k])
            *log_ << "             # net " << static_cast<int>(line_->At(k).Config().networkNumber) << ": "
                  << ToString(entries[lineLogged[k]]) << '\n';
        }
        *log_ << std::flush;
      } else if (log_) {
        const auto& entries = controller_.Log();
        for (; logged < entries.size(); ++logged) *log_ << "             # " << ToString(entries[logged]) << '\n';
        *log_ << std::flush;
      }
    } else if (net_ && (fds[0].revents & (POLLHUP | POLLERR))) {
      dropConnection();
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Nobody holds the other end (a device gone): wait a little, do not spin.
      timespec pause{0, 50'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

int RunLorimSim(const SimServerOptions& options, int stopFd, std::ostream& out, std::ostream& err) {
  Controller controller(options.controller);
  controller.Faults() = options.controllerFaults;
  std::vector<std::uint8_t> image;
  if (!options.imagePath.empty()) {
    std::ifstream in(options.imagePath, std::ios::binary);
    if (!in) {
      err << "lorim-sim: cannot read " << options.imagePath << '\n';
      return 1;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    controller.SetNamesArea(image);
  }
  // Several controllers on the line: each starts as the one above would, with its own values.
  std::unique_ptr<ControllerLine> line;
  if (options.line.Any()) {
    std::string error;
    auto configs = LineConfigs(options.controller, options.line, error);
    if (!configs) {
      err << "lorim-sim: " << error << '\n';
      return 2;
    }
    line = std::make_unique<ControllerLine>(*configs, options.controllerFaults);
    for (std::size_t k = 0; k < line->Size(); ++k) {
      Controller& c = line->At(k);
      if (!image.empty()) c.SetNamesArea(image);
      if (auto s = options.line.silentAfter.find(c.Config().networkNumber); s != options.line.silentAfter.end())
        c.Faults().silentAfterRequests = s->second;
    }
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
  std::string error;
  const bool opened = !options.listen.empty()   ? server.Listen(options.listen, &error)
                      : options.device.empty() ? server.OpenPty(options.linkPath, &error)
                                               : server.OpenDevice(options.device, &error);
  if (!opened) {
    err << "lorim-sim: " << error << '\n';
    return 1;
  }
  server.SetLog(log);
  out << server.SlavePath() << '\n' << std::flush;
  if (line) {
    const auto& first = line->At(0).Config();
    err << "lorim-sim: " << line->Size() << " controller(s) on one line, "
        << (first.protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2") << " protocol";
    for (std::size_t k = 0; k < line->Size(); ++k) {
      const auto& c = line->At(k).Config();
      char version[8];
      std::snprintf(version, sizeof version, "%04X", c.version);
      err << "; network number " << static_cast<int>(c.networkNumber) << ": model " << static_cast<int>(c.model)
          << ", " << c.baud << " baud, version " << version << (c.password ? ", password" : "");
    }
    err << ", on " << server.SlavePath() << '\n' << std::flush;
    int rc = server.Serve(stopFd);
    server.Close();
    return rc;
  }
  const auto& c = controller.Config();
  err << "lorim-sim: model " << static_cast<int>(c.model) << ", network number " << static_cast<int>(c.networkNumber)
      << ", " << c.baud << " baud, " << (c.protocol == ExchangeProtocol::Traditional ? "traditional" : "FT1.2")
      << " protocol";
  if (c.protocol == ExchangeProtocol::Ft12) err << ", CRC mode " << static_cast<int>(c.crc);
  err << ", on " << server.SlavePath();
  if (!options.linkPath.empty()) err << " (link " << options.linkPath << ")";
  err << '\n' << std::flush;
  int rc = server.Serve(stopFd);
  server.Close();
  return rc;
}

}  // namespace namelor
