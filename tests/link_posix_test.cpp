// The termios backend on a pseudo-terminal pair: the slave is opened through
// the backend, the test drives the master. A pty refuses parity and the
// modem-line ioctls; nothing here depends on those results.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "link/exchange.h"
#include "link/posix_serial.h"
#include "link/serial_port.h"
#include "link_rig.h"

using namespace namelor;
using namespace namelor::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slavePath_ = name;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  void MasterWrite(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads from the master until `count` bytes came or 2 s passed.
  Bytes MasterRead(std::size_t count) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buf[512];
      ssize_t n = read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Waits until the slave has `count` bytes ready to read.
  bool WaitSlaveInput(int slaveFd, int count) {
    for (int i = 0; i < 200; ++i) {
      int ready = 0;
      if (ioctl(slaveFd, FIONREAD, &ready) == 0 && ready >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  int master_ = -1;
  std::string slavePath_;
};

double MillisSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(PtyPair, TotalTimeOutsHold) {
  PosixSerial port;
  std::string error;
  ASSERT_TRUE(port.Open(slavePath_, &error)) << error;
  std::uint8_t buf[4];
  for (auto timeout : {100ms, 1000ms}) {
    port.SetReadTimeout(timeout);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf, 1), 0u);
    double ms = MillisSince(t0);
    EXPECT_GE(ms, timeout.count() - 1.0);
    EXPECT_LE(ms, timeout.count() + 300.0);
  }
}

TEST_F(PtyPair, TimeOutIsTotalNotBetweenCharacters) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  port.SetReadTimeout(100ms);
  // A byte every 40 ms: an inter-character time-out would wait for all ten.
  std::thread feeder([this] {
    for (std::uint8_t i = 0; i < 10; ++i) {
      std::uint8_t b = i;
      (void)!write(master_, &b, 1);
      std::this_thread::sleep_for(40ms);
    }
  });
  std::uint8_t buf[10] = {};
  auto t0 = std::chrono::steady_clock::now();
  std::size_t got = port.Read(buf, 10);
  double ms = MillisSince(t0);
  feeder.join();
  EXPECT_LT(got, 10u);
  EXPECT_GE(ms, 99.0);
  EXPECT_LE(ms, 350.0);
  // The rest is there to read, in order.
  port.SetReadTimeout(2s);
  got += port.Read(buf + got, 10 - got);
  ASSERT_EQ(got, 10u);
  for (std::uint8_t i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i);
}

TEST_F(PtyPair, ReadReturnsOnceAllBytesCame) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  port.SetReadTimeout(1s);
  MasterWrite({1, 2, 3});
  std::uint8_t buf[3] = {};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buf, 3), 3u);
  EXPECT_LT(MillisSince(t0), 500.0);
}

TEST_F(PtyPair, EveryByteValuePassesUnchangedBothWays) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  MasterWrite(all);
  Bytes in(256);
  port.SetReadTimeout(2s);
  ASSERT_EQ(port.Read(in.data(), in.size()), 256u);
  EXPECT_EQ(in, all);
  ASSERT_TRUE(port.Write(all.data(), all.size()));
  EXPECT_EQ(MasterRead(256), all);
}

TEST_F(PtyPair, PurgeDropsPendingInput) {
  PosixSerial port;
  ASSERT_TRUE(port.Open(slavePath_, nullptr));
  MasterWrite({7, 8, 9});
  ASSERT_TRUE(WaitSlaveInput(port.Fd(), 3));
  port.PurgeInput();
  port.SetReadTimeout(100ms);
  std::uint8_t buf[3] = {};
  EXPECT_EQ(port.Read(buf, 3), 0u);
  MasterWrite({4});
  EXPECT_EQ(port.Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], 4);
}

TEST_F(PtyPair, SecondOpenerIsRefusedUntilTheFirstCloses) {
  PosixSerial first, second;
  ASSERT_TRUE(first.Open(slavePath_, nullptr));
  std::string error;
  EXPECT_FALSE(second.Open(slavePath_, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(slavePath_, &error)) << error;
}

TEST_F(PtyPair, OnlyExistingTerminalsOpen) {
  PosixSerial port;
  std::string error;
  EXPECT_FALSE(port.Open("/nonexistent/namelor-tty", &error));
  EXPECT_FALSE(error.empty());
  char file[] = "/tmp/namelor-notatty-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(port.Open(file, &error));
  EXPECT_FALSE(port.IsOpen());
  unlink(file);
}

TEST_F(PtyPair, MissingDeviceShowsTheOpenErrorWithThePortName) {
  PosixSerial device;
  SteadyClock clock;
  LinkSettings settings;
  PortAddressTable table{};
  RecordingHooks hooks;
  SerialPort port(device, clock, settings, table, hooks, [](const std::string& name) -> std::optional<std::string> {
    if (name == "NAMELOR_COM3") return "/nonexistent/namelor-tty";
    return std::nullopt;
  });
  EXPECT_FALSE(port.OpenPort("Com3", 5, 1));
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(hooks.errors.size(), 1u);
  EXPECT_EQ(hooks.errors[0], "Ошибка открытия последовательного порта Com3");
}

TEST_F(PtyPair, PortKeepsWorkingWhereTheDriverRefusesParityAndLines) {
  // RS-485 with a network number: parity, modem lines, break and the
  // transmitter state are all asked of a pty, which refuses or ignores them.
  PosixSerial device;
  SteadyClock clock;
  LinkSettings settings;
  settings.Link = static_cast<std::uint8_t>(LinkType::Rs485);
  settings.NetworkNumber = 5;
  settings.Protocol = 1;
  PortAddressTable table{};
  RecordingHooks hooks;
  const std::string path = slavePath_;
  SerialPort port(device, clock, settings, table, hooks, [path](const std::string& name) -> std::optional<std::string> {
    if (name == "NAMELOR_COM1") return path;
    return std::nullopt;
  });
  ASSERT_TRUE(port.OpenPort("Com1", 6, 1));
  // The controller's answer is sent as soon as the request has come.
  std::thread controller([this] {
    Bytes request = MasterRead(9);
    if (request.size() == 9) MasterWrite({0x10, 0x00, 0x05, 0x34, 0x12, 0x00, 0x00, 0x4B, 0x16});
  });
  RequestDescriptor request = ReadVersion();
  std::array<std::uint8_t, 11> reply{};
  auto t0 = std::chrono::steady_clock::now();
  auto status = ExchangeRequest(port, request, reply, 2);
  controller.join();
  EXPECT_EQ(status, ExchangeStatus::Ok);
  EXPECT_EQ(reply[0], 0x34);
  EXPECT_EQ(reply[1], 0x12);
  EXPECT_LT(MillisSince(t0), 1000.0);
}
