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

namespace namelor {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ParseInt(const std::string& text, int base, long min, long max, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

// "62" or "62:5": a byte in hexadecimal and an optional count.
bool ParseByteCount(const std::string& text, std::uint8_t& byte, int& count) {
  auto colon = text.find(':');
  long b = 0, c = 1;
  if (!ParseInt(text.substr(0, colon), 16, 0, 0xFF, b)) return false;
  if (colon != std::string::npos && !ParseInt(text.substr(colon + 1), 10, -1, 1000000, c)) return false;
  byte = static_cast<std::uint8_t>(b);
  count = static_cast<int>(c);
  return true;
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
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  auto& c = o.controller;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto optionalCount = [&](int& count) {
      long n = -1;
      if (inlineValue && !ParseInt(*inlineValue, 10, -1, 1000000, n)) return false;
      count = inlineValue ? static_cast<int>(n) : 1;
      return true;
    };
    std::string v;
    long n = 0;
    if (name == "--pty-link") {
      if (!value(o.linkPath)) return fail("--pty-link needs a path");
    } else if (name == "--device") {
      if (!value(o.device)) return fail("--device needs a path");
    } else if (name == "--listen") {
      if (!value(o.listen) || !ParseNetEndpoint(o.listen, nullptr))
        return fail("--listen takes rfc2217://HOST:PORT or tcp://HOST:PORT");
    } else if (name == "--model") {
      if (!value(v) || !ParseInt(v, 10, 0, 3, n)) return fail("--model takes 0..3");
      c.model = static_cast<DeviceModel>(n);
    } else if (name == "--net") {
      if (!value(v) || !ParseInt(v, 10, 0, 127, n)) return fail("--net takes 0..127");
      c.networkNumber = static_cast<std::uint8_t>(n);
    } else if (name == "--baud") {
      if (!value(v) || !ParseInt(v, 10, 300, 19200, n) ||
          std::find(std::begin(kBaudTable), std::end(kBaudTable), n) == std::end(kBaudTable))
        return fail("--baud takes 300, 600, 1200, 2400, 4800, 9600 or 19200");
      c.baud = static_cast<int>(n);
    } else if (name == "--baud-index") {
      if (!value(v) || !ParseInt(v, 10, 0, 6, n)) return fail("--baud-index takes 0..6");
      c.baud = kBaudTable[n];
    } else if (name == "--protocol") {
      if (!value(v) || (v != "trad" && v != "ft12")) return fail("--protocol takes trad or ft12");
      c.protocol = v == "trad" ? ExchangeProtocol::Traditional : ExchangeProtocol::Ft12;
    } else if (name == "--crc") {
      if (!value(v) || !ParseInt(v, 10, 0, 2, n)) return fail("--crc takes 0, 1 or 2");
      c.crc = static_cast<CrcMode>(n);
    } else if (name == "--even-odd") {
      c.evenOddParity = true;
    } else if (name == "--password") {
      if (!value(v) || !ParseInt(v, 16, 0, 0xFFFF, n)) return fail("--password takes up to four hexadecimal digits");
      c.password = static_cast<std::uint16_t>(n);
    } else if (name == "--key-missing") {
      int count = -1;
      if (inlineValue && !optionalCount(count)) return fail("--key-missing=N takes a number");
      c.keyMissing = true;
      c.keyMissingReads = inlineValue ? count : -1;
    } else if (name == "--mode") {
      if (!value(v)) return fail("--mode takes run, stop or restart");
      if (v == "run")
        c.initialMode = ControllerRunMode::Running;
      else if (v == "stop")
        c.initialMode = ControllerRunMode::Stopped;
      else if (v == "restart")
        c.initialMode = ControllerRunMode::Restarting;
      else
        return fail("--mode takes run, stop or restart");
    } else if (name == "--version") {
      if (!value(v) || !ParseInt(v, 16, 0, 0xFFFF, n)) return fail("--version takes up to four hexadecimal digits");
      c.version = static_cast<std::uint16_t>(n);
    } else if (name == "--loader") {
      c.startInLoader = true;
    } else if (name == "--no-jumper") {
      c.jumperInstalled = false;
    } else if (name == "--image") {
      if (!value(o.imagePath)) return fail("--image needs a file");
    } else if (name == "--echo") {
      o.echo = true;
    } else if (name == "--pace") {
      o.pace = true;
    } else if (name == "--any-rate") {
      o.anyRate = true;
    } else if (name == "--stop-time" || name == "--restart-time" || name == "--reply-delay" ||
               name == "--exec-delay") {
      if (!value(v) || !ParseInt(v, 10, 0, 600000, n)) return fail(name + " takes milliseconds");
      Nanos d = std::chrono::milliseconds(n);
      if (name == "--stop-time") c.stopDelay = d;
      if (name == "--restart-time") c.restartDelay = d;
      if (name == "--reply-delay") c.replyDelay = d;
      if (name == "--exec-delay") c.executeDelay = d;
    } else if (name == "--log") {
      if (!value(o.logPath)) return fail("--log needs a file or -");
    } else if (name == "--silent") {
      o.controllerFaults.silent = true;
    } else if (name == "--silent-after") {
      if (!value(v) || !ParseInt(v, 10, 0, 1000000, n)) return fail("--silent-after takes a number");
      o.controllerFaults.silentAfterRequests = static_cast<int>(n);
    } else if (name == "--nak-frame") {
      if (!value(v) || !ParseInt(v, 10, 1, 1000000, n)) return fail("--nak-frame takes a number from 1");
      o.controllerFaults.rejectRequests.push_back(static_cast<int>(n));
    } else if (name == "--bad-checksum") {
      if (!value(v) || !ParseInt(v, 10, 1, 1000000, n)) return fail("--bad-checksum takes a number from 1");
      o.controllerFaults.badAnswerChecksum = static_cast<int>(n);
    } else if (name == "--keep-block") {
      if (!value(v) || !ParseInt(v, 10, 1, 100, n)) return fail("--keep-block takes a block number from 1");
      o.controllerFaults.keepBlock = static_cast<int>(n);
    } else if (name == "--lose-finish-ack") {
      o.controllerFaults.loseFinishAck = 1;
    } else if (name == "--refuse-stop") {
      o.controllerFaults.refuseStop = true;
    } else if (name == "--ack" || name == "--data-ack" || name == "--exec") {
      std::uint8_t byte = 0;
      int count = 1;
      if (!value(v) || !ParseByteCount(v, byte, count)) return fail(name + " takes HEX[:COUNT]");
      auto stage = name == "--ack"        ? ReprogFault::Stage::CommandAck
                   : name == "--data-ack" ? ReprogFault::Stage::DataAck
                                          : ReprogFault::Stage::Execution;
      o.controllerFaults.reprog.push_back(ReprogFault{stage, byte, count, std::nullopt});
    } else if (name == "--no-ack" || name == "--no-exec") {
      int count = 1;
      if (!optionalCount(count)) return fail(name + "=N takes a number");
      auto stage = name == "--no-ack" ? ReprogFault::Stage::CommandAck : ReprogFault::Stage::Execution;
      o.controllerFaults.reprog.push_back(ReprogFault{stage, std::nullopt, count, std::nullopt});
    } else if (name == "--help" || name == "-h") {
      return fail(SimUsage());
    } else {
      return fail("unknown option " + args[i] + "\n" + SimUsage());
    }
  }
  if (!o.linkPath.empty() + !o.device.empty() + !o.listen.empty() > 1)
    return fail("--pty-link, --device and --listen exclude each other");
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
    controller_.SetTrafficTap([this, origin, charTime, loggedTxFree](const TrafficRecord& r) {
      // Paced, an answer starts once the one before it has left (as the
      // pacing below does it): it is logged when its first character starts.
      TrafficRecord stamped = r;
      if (pace_ && !r.fromHost) {
        stamped.at = std::max(r.at, *loggedTxFree);
        *loggedTxFree = stamped.at + charTime * static_cast<long>(r.bytes.size());
      }
      *log_ << FormatTraffic(stamped, origin) << '\n' << std::flush;
    });
  }
  Nanos rxFree{0};
  std::size_t logged = controller_.Log().size();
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
      const bool atOurRate = net_ ? anyRate_ || !net_->Baud() || *net_->Baud() == controller_.Config().baud
                                  : HostAtOurRate();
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
          rxFree = std::max(rxFree, at) + charTime;
          at = rxFree;
        }
        if (echo_ && !writeAll(&h.value, 1)) return 1;
        for (auto& t : controller_.Receive(h.value, h.ninth, at)) {
          Nanos start = t.at;
          if (pace_) {
            start = std::max(start, txFree);
            // Each character reaches the host once it has fully arrived, as from a UART.
            for (std::size_t k = 0; k < t.bytes.size(); ++k)
              pending.emplace(start + charTime * static_cast<long>(k + 1), t.bytes[k]);
            txFree = start + charTime * t.bytes.size();
          } else {
            for (auto b : t.bytes) pending.emplace(start, b);
          }
        }
      }
      if (log_) {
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
  if (!options.imagePath.empty()) {
    std::ifstream in(options.imagePath, std::ios::binary);
    if (!in) {
      err << "lorim-sim: cannot read " << options.imagePath << '\n';
      return 1;
    }
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    controller.SetNamesArea(image);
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

  PtyServer server(controller, options.pace, options.echo);
  server.SetAnyRate(options.anyRate);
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
