#include "link/posix_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace namelor {

namespace {

using SteadyTime = std::chrono::steady_clock;

// What a format change waits beyond the queue's own sending time for the
// characters before it to leave: a USB adapter's turn-round is about a
// millisecond; one that has stopped sending is not waited for longer.
constexpr auto kFormatDrainSlack = std::chrono::milliseconds(5);

timespec ToTimespec(SteadyTime::duration d) {
  if (d.count() < 0) d = SteadyTime::duration::zero();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
  return ts;
}

void SleepUntil(SteadyTime::time_point t) {
  std::this_thread::sleep_until(t);
}

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

}  // namespace

PortHolder FindPortHolder(const std::string& devicePath, const std::string& procRoot) {
  struct stat target {};
  if (::stat(devicePath.c_str(), &target) != 0) return {};
  auto same = [&](const struct stat& st) {
    if (S_ISCHR(target.st_mode)) return S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev;
    return st.st_dev == target.st_dev && st.st_ino == target.st_ino;
  };
  DIR* proc = ::opendir(procRoot.c_str());
  if (!proc) return {};
  PortHolder found;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fdDir = procRoot + "/" + e->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;  // another user's process
    bool holds = false;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && same(st)) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (!holds) continue;
    found.pid = static_cast<int>(pid);
    std::ifstream comm(procRoot + "/" + e->d_name + "/comm");
    std::getline(comm, found.name);
    break;
  }
  ::closedir(proc);
  return found;
}

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry {};
  group* result = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == 0 && result) return result->gr_name;
  return std::to_string(gid);
}

bool VanishedDeviceError(int err) { return err == EIO || err == ENODEV || err == ENXIO; }

}  // namespace

PosixSerial::PosixSerial() = default;
PosixSerial::~PosixSerial() { Close(); }

bool PosixSerial::Open(const std::string& path, OpenFailure* failure) {
  Close();
  auto fail = [&](int err, int fd) {
    if (fd >= 0) ::close(fd);
    if (failure) {
      *failure = OpenFailure{};
      failure->device = path;
      failure->error = err;
      failure->systemText = std::strerror(err);
      struct stat st {};
      if (err == EACCES && ::stat(path.c_str(), &st) == 0) failure->group = GroupName(st.st_gid);
      if (err == EBUSY) {
        // Looked for once this process's own descriptor is closed.
        PortHolder holder = FindPortHolder(path);
        failure->holderPid = holder.pid;
        failure->holderName = holder.name;
      }
    }
    return false;
  };
  if (path.empty()) return fail(ENOENT, -1);
  // Non-blocking, so that the open does not wait for carrier; reads and
  // writes wait in poll.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, -1);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(errno, fd);  // not a terminal device
  const termios found = tio;
  // TIOCEXCL does not hold against root; the lock holds against every opener
  // that goes through this layer.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    return fail(err == EWOULDBLOCK ? EBUSY : err, fd);
  }
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno, fd);

  // Raw bytes: no line discipline processing, no flow control (the program
  // drives RTS itself, and XON/XOFF would eat data bytes), no parity check on
  // reception. VMIN 1 makes an empty non-blocking read report EAGAIN, so that
  // a read of 0 bytes means the device hung up.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IMAXBEL);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno, fd);
  ::tcflush(fd, TCIOFLUSH);

  // USB adapters otherwise hold back received bytes for up to 16 ms (FTDI),
  // which would come on top of every answer. Drivers without the flag (a pty,
  // most UARTs) refuse TIOCGSERIAL or ignore it.
  lowLatencySet_ = false;
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && !(info.flags & ASYNC_LOW_LATENCY)) {
    info.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(fd, TIOCSSERIAL, &info) == 0;
  }

  fd_ = fd;
  found_ = std::make_unique<termios>(found);
  gone_ = false;
  aheadBegin_ = aheadEnd_ = 0;
  settingsErrno_ = 0;
  modemLinesRefused_ = 0;
  queueDrained_ = false;
  report_ = TransmitterReport::Unknown;
  wireEnd_ = SteadyTime::now();
  return true;
}

void PosixSerial::Close() {
  if (fd_ < 0) return;
  if (lowLatencySet_ && !gone_) {
    // Back as it was found, for the next program that uses the port.
    serial_struct info{};
    if (::ioctl(fd_, TIOCGSERIAL, &info) == 0) {
      info.flags &= ~ASYNC_LOW_LATENCY;
      ::ioctl(fd_, TIOCSSERIAL, &info);
    }
  }
  lowLatencySet_ = false;
  // The settings as they were found, for the next program that uses the
  // port: the mark or space parity of an address probe cut short (an
  // interrupt) does not stay behind. The characters written before leave first.
  if (found_ && !gone_) {
    WaitTransmitterEmpty(kFormatDrainSlack);
    ApplySettings(TCSANOW, *found_);
  }
  found_.reset();
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  gone_ = false;
  aheadBegin_ = aheadEnd_ = 0;
}

void PosixSerial::NoteError(int err) {
  settingsErrno_ = err;
  if (VanishedDeviceError(err)) gone_ = true;
}

void PosixSerial::SetFormat(const CharFormat& format, bool drainFirst) {
  if (fd_ < 0 || gone_) return;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) {
    NoteError(errno);
    return;
  }
  if (speed_t speed = SpeedFor(format.baud); speed != B0) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    baud_ = format.baud;
  }
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= CS8;
  switch (format.parity) {
    case Parity::None: break;
    case Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
  }
  if (format.stopBits >= 2) tio.c_cflag |= CSTOPB;
  // The characters already written leave in the old format; the wait is
  // bounded, where TCSADRAIN would wait for as long as the device does not
  // send.
  if (drainFirst) WaitTransmitterEmpty(kFormatDrainSlack);
  if (ApplySettings(TCSANOW, tio) == 0)
    settingsErrno_ = 0;
  else
    NoteError(errno);
}

void PosixSerial::SetModemLine(int bit, bool on) {
  if (fd_ < 0 || gone_) return;
  // A device without modem lines (a pseudo-terminal, some adapters) refuses
  // them for as long as it is open; the line direction is switched before
  // every request, so the refusal is learnt once per open port.
  if (modemLinesRefused_ != 0) {
    settingsErrno_ = modemLinesRefused_;
    return;
  }
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) {
    settingsErrno_ = 0;
    return;
  }
  if (errno == ENOTTY || errno == EINVAL) modemLinesRefused_ = errno;
  NoteError(errno);
}

void PosixSerial::SetDtr(bool on) { SetModemLine(TIOCM_DTR, on); }
void PosixSerial::SetRts(bool on) { SetModemLine(TIOCM_RTS, on); }

void PosixSerial::SetBreak(bool on) {
  if (fd_ < 0 || gone_) return;
  if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0)
    settingsErrno_ = 0;
  else
    NoteError(errno);
}

int PosixSerial::QueryLsr(unsigned int* lsr) {
  if (lsrQuery_) return lsrQuery_(fd_, lsr);
  return ::ioctl(fd_, TIOCSERGETLSR, lsr);
}

int PosixSerial::QueryOutputQueue(int* queued) {
  if (outqQuery_) return outqQuery_(fd_, queued);
  return ::ioctl(fd_, TIOCOUTQ, queued);
}

int PosixSerial::ApplySettings(int when, const termios& tio) {
  if (settingsCall_) return settingsCall_(fd_, when, &tio);
  return ::tcsetattr(fd_, when, &tio);
}

bool PosixSerial::WaitTransmitterEmpty(Nanos bound) {
  if (fd_ < 0 || gone_) return false;
  // write() returns once the bytes are in the driver's queue, not once they
  // are sent as on a UART fed directly: first let the queue reach the UART,
  // allowing its own sending time on top of the bound. Polling the queue
  // keeps this wait bounded where tcdrain would not be (flow control held,
  // a dead adapter).
  int queued = 0;
  if (QueryOutputQueue(&queued) != 0) {
    NoteError(errno);
    return false;
  }
  if (queued > 0) {
    auto limit = SteadyTime::now() + CharacterTime(baud_) * queued + bound;
    int last = queued;
    while (queued > 0) {
      if (SteadyTime::now() >= limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      last = queued;
      if (QueryOutputQueue(&queued) != 0) {
        NoteError(errno);
        return false;
      }
    }
    // The bytes last seen queued have only now reached the UART (or the
    // adapter), and leave from now on.
    wireEnd_ = std::max(wireEnd_, WireEndOfWrite({}, SteadyTime::now(), static_cast<std::size_t>(last), baud_));
  }
  // Then the UART itself: holding and shift registers empty. Polled without
  // sleeping, as the line must be turned round as soon as the last stop bit
  // has gone.
  if (report_ == TransmitterReport::Unknown || report_ == TransmitterReport::Trusted) {
    unsigned int lsr = 0;
    if (QueryLsr(&lsr) != 0) {
      if (errno == ENOTTY || errno == EINVAL) {
        report_ = TransmitterReport::Missing;
      } else {
        NoteError(errno);
        return false;
      }
    } else {
      auto limit = SteadyTime::now() + bound;
      // A driver that still says "not empty" when the queue has gone and the
      // frame's last character must have left (with two characters' slack)
      // never reports it: it is not asked again while the port stays open.
      const auto surelySent = wireEnd_ + 2 * CharacterTime(baud_);
      for (;;) {
        if (lsr & TIOCSER_TEMT) {
          report_ = TransmitterReport::Trusted;
          return true;
        }
        auto now = SteadyTime::now();
        if (report_ == TransmitterReport::Unknown && now >= surelySent) {
          report_ = TransmitterReport::Stuck;
          break;
        }
        if (now >= limit) return false;
        if (QueryLsr(&lsr) != 0) {
          NoteError(errno);
          return false;
        }
      }
    }
  }
  // No register to ask: the last characters have left once their wire time
  // has passed.
  SleepUntil(std::min(wireEnd_, SteadyTime::now() + bound));
  return true;
}

bool PosixSerial::Write(const std::uint8_t* data, std::size_t count) {
  if (fd_ < 0 || gone_) return false;
  constexpr auto kStall = std::chrono::seconds(5);
  std::size_t done = 0;
  auto lastProgress = SteadyTime::now();
  while (done < count) {
    ssize_t n = ::write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = SteadyTime::now();
      wireEnd_ = WireEndOfWrite(wireEnd_, lastProgress, static_cast<std::size_t>(n), baud_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto remaining = lastProgress + kStall - SteadyTime::now();
      if (remaining <= SteadyTime::duration::zero()) return false;
      pollfd p{fd_, POLLOUT, 0};
      timespec ts = ToTimespec(remaining);
      int r = ::ppoll(&p, 1, &ts, nullptr);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        gone_ = true;
        return false;
      }
      continue;
    }
    if (n < 0) NoteError(errno);
    return false;
  }
  return true;
}

std::size_t PosixSerial::Read(std::uint8_t* buffer, std::size_t count) {
  if (fd_ < 0 || gone_ || count == 0) return 0;
  // A total time-out against a monotonic deadline, however the bytes are spaced.
  const auto deadline = SteadyTime::now() + timeout_;
  std::size_t got = 0;
  auto takeAhead = [&] {
    const std::size_t n = std::min(count - got, aheadEnd_ - aheadBegin_);
    std::memcpy(buffer + got, ahead_.data() + aheadBegin_, n);
    aheadBegin_ += n;
    got += n;
  };
  takeAhead();
  // A read that took less than it asked for, or nothing, has emptied the
  // driver's queue: the next character is waited for before reading again,
  // in this call and in the next one (a caller taking an answer a character
  // at a time would otherwise ask an empty queue before each wait).
  bool drained = queueDrained_;
  bool readTried = false;
  while (got < count) {
    if (!drained) {
      // All that has come, up to the read-ahead buffer's size at least.
      const bool intoAhead = count - got < ahead_.size();
      const std::size_t asked = intoAhead ? ahead_.size() : count - got;
      ssize_t n = ::read(fd_, intoAhead ? ahead_.data() : buffer + got, asked);
      readTried = true;
      if (n > 0) {
        if (intoAhead) {
          aheadBegin_ = 0;
          aheadEnd_ = static_cast<std::size_t>(n);
          takeAhead();
        } else {
          got += static_cast<std::size_t>(n);
        }
        drained = queueDrained_ = static_cast<std::size_t>(n) < asked;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        // A terminal in raw mode with CLOCAL reads 0 bytes only once it has
        // hung up: the device went away.
        gone_ = true;
        break;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        const int err = errno;
        NoteError(err);
        if (!gone_) SleepUntil(deadline);  // any other failure: as a silent line would
        break;
      }
      queueDrained_ = true;
    }
    drained = false;
    auto now = SteadyTime::now();
    // Past the deadline, the driver is still asked once (a zero time-out
    // takes what has come).
    if (now >= deadline && readTried) break;
    pollfd p{fd_, POLLIN, 0};
    timespec ts = ToTimespec(deadline - now);
    int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0 && errno != EINTR) {
      SleepUntil(deadline);
      break;
    }
    // Bytes still waiting are read first; a hang-up is taken once none are left.
    if (r > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      gone_ = true;
      break;
    }
  }
  return got;
}

void PosixSerial::PurgeInput() {
  aheadBegin_ = aheadEnd_ = 0;
  if (fd_ < 0 || gone_) return;
  if (::tcflush(fd_, TCIFLUSH) == 0)
    queueDrained_ = true;
  else
    NoteError(errno);
}

}  // namespace namelor
