// lorim-sim's server code on a real pseudo-terminal, run in-process on a
// thread: the link appears, a traditional ReadStatus goes through the pty,
// an image written with the reprogramming protocol reads back, and a stop
// removes the link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "sim/pty_server.h"
#include "tests/sim_host.h"
#include "tests/test_files.h"

using namespace namelor;
using namespace namelor::simtest;
namespace fs = std::filesystem;

namespace {

// lorim-sim with the given options, serving on a thread until destroyed.
class RunningSim {
 public:
  explicit RunningSim(std::vector<std::string> args) {
    link_ = dir_ / "com1";
    args.push_back("--pty-link");
    args.push_back(link_);
    std::string error;
    parsed_ = ParseSimOptions(args, options_, &error);
    EXPECT_TRUE(parsed_) << error;
    if (!parsed_ || pipe(stop_) != 0) return;
    thread_ = std::thread([this] { rc_ = RunLorimSim(options_, stop_[0], out_, err_); });
    // Wait for the link (the server prints the slave path once it is there).
    for (int i = 0; i < 500 && !fs::is_symlink(link_); ++i) std::this_thread::sleep_for(milliseconds(10));
  }
  ~RunningSim() { Stop(); }
  int Stop() {
    if (thread_.joinable()) {
      const char c = 'x';
      EXPECT_EQ(write(stop_[1], &c, 1), 1);
      thread_.join();
      close(stop_[0]);
      close(stop_[1]);
    }
    return rc_;
  }
  const std::string& LinkPath() const { return link_; }
  std::string Err() const { return err_.str(); }
  std::string Out() const { return out_.str(); }

 private:
  testfiles::TempDir dir_;  // holds the link; goes after the server has stopped
  std::string link_;
  SimServerOptions options_;
  bool parsed_ = false;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  int rc_ = -1;
  std::ostringstream out_, err_;
};

}  // namespace

TEST(SimPty, ReadStatusThroughThePseudoTerminal) {
  RunningSim sim({"--model", "1", "--mode", "stop", "--key-missing"});
  ASSERT_TRUE(fs::is_symlink(sim.LinkPath()));
  int fd = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  {
    TtyPort port(fd);
    TradReply r = TradRequest(port, {0x01, 0x40, 0x00}, 2);
    EXPECT_TRUE(r.ready);
    EXPECT_EQ(r.ack, 0x06);
    EXPECT_TRUE(r.sumOk);
    EXPECT_EQ(r.data, (Bytes{0x80, 0x08}));
  }
  close(fd);
  const std::string slave = fs::read_symlink(sim.LinkPath()).string();
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(sim.LinkPath())));  // the link is gone
  EXPECT_EQ(sim.Out(), slave + "\n");
}

TEST(SimPty, AddressProbeOnALineWithoutNinthBit) {
  RunningSim sim({"--net", "12", "--log", "-"});
  int fd = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  {
    TtyPort port(fd);
    Link link{port, ExchangeProtocol::Traditional, CrcMode::CrcOff, 12};
    port.Send({0x05});  // not addressed yet: not heard
    EXPECT_TRUE(port.Read(1, milliseconds(200)).empty());
    ASSERT_TRUE(link.Probe());
    EXPECT_TRUE(link.Request({0x01, 0x40, 0x1E}, 2));
  }
  close(fd);
  EXPECT_EQ(sim.Stop(), 0);
  // The traffic log shows the probe and its echo.
  EXPECT_NE(sim.Err().find("RX 0C"), std::string::npos) << sim.Err();
  EXPECT_NE(sim.Err().find("TX 0C"), std::string::npos);
}

// A controller on a wire hears nothing sensible from a host at another rate;
// the simulator's pty end does the same unless told to hear any rate.
TEST(SimPty, AnswersOnlyAtItsOwnRate) {
  struct Case {
    std::vector<std::string> options;
    speed_t hostSpeed;
    bool answers;
  };
  const Case cases[] = {
      {{"--baud", "9600"}, B300, false},
      {{"--baud", "9600"}, B19200, false},
      {{"--baud", "9600"}, B9600, true},
      {{"--baud", "4800"}, B4800, true},
      {{"--baud", "9600", "--any-rate"}, B300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.size() > 2 ? "any rate" : c.options[1] + " vs host " + std::to_string(c.hostSpeed));
    RunningSim sim(c.options);
    int fd = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    {
      TtyPort port(fd, c.hostSpeed);
      TradReply r = TradRequest(port, {0x01, 0x40, 0x00}, 2);
      EXPECT_EQ(r.ready, c.answers);
    }
    close(fd);
  }
}

TEST(SimPty, ImageWrittenThroughThePtyReadsBack) {
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.name);
    RunningSim sim({"--model", std::to_string(static_cast<int>(m.model)), "--protocol", "ft12", "--crc", "2", "--net",
                    "4", "--password", "BEEF", "--stop-time", "50", "--exec-delay", "1", "--reply-delay", "1"});
    int fd = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    {
      TtyPort port(fd);
      Link link{port, ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 4};
      const Bytes image = TestImage(static_cast<std::size_t>(m.blocks) * 128, 40);
      ASSERT_EQ(WriteNames(link, m, image, 0xBEEF, false, std::chrono::milliseconds(0)), "");
      auto read = ReadNames(link, m);  // the password still holds: no restart in between
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, image);
    }
    close(fd);
    EXPECT_EQ(sim.Stop(), 0);
  }
}

TEST(SimOptions, CommandLine) {
  SimServerOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--model", "3", "--net", "127", "--baud", "2400", "--protocol", "ft12", "--crc", "1",
                               "--password", "1f2E", "--key-missing=3", "--version", "0a01", "--exec", "62:5",
                               "--no-exec", "--nak-frame", "4", "--echo", "--pace"},
                              o, &error))
      << error;
  EXPECT_EQ(o.controller.model, DeviceModel::Model17);
  EXPECT_EQ(o.controller.networkNumber, 127);
  EXPECT_EQ(o.controller.baud, 2400);
  EXPECT_EQ(o.controller.protocol, ExchangeProtocol::Ft12);
  EXPECT_EQ(o.controller.crc, CrcMode::CrcInData);
  EXPECT_EQ(o.controller.password, 0x1F2E);
  EXPECT_TRUE(o.controller.keyMissing);
  EXPECT_EQ(o.controller.keyMissingReads, 3);
  EXPECT_EQ(o.controller.version, 0x0A01);
  ASSERT_EQ(o.controllerFaults.reprog.size(), 2u);
  EXPECT_EQ(o.controllerFaults.reprog[0].value, 0x62);
  EXPECT_EQ(o.controllerFaults.reprog[0].count, 5);
  EXPECT_FALSE(o.controllerFaults.reprog[1].value);
  EXPECT_EQ(o.controllerFaults.rejectRequests, std::vector<int>{4});
  EXPECT_TRUE(o.echo && o.pace);
}
