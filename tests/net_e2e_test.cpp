// namelor-cli over the network, as the built programs: through the real
// ser2net serving the pseudo-terminal of lorim-sim (a Telnet RFC 2217
// accepter and a raw TCP one, loopback only), a write and a read back for
// every model in each protocol it has, one at network number 5 (the address
// character in mark parity); and the failures of a server: one that never
// answers SET-PARITY, one that refuses COM-PORT-OPTION, a connection closed
// in the middle of a write, a raw TCP port asked for a parity, ser2net
// stopped in the middle of a scan, a read and a write.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>

#include "settings/link_settings.h"
#include "tests/cli_process.h"
#include "tests/cli_samples.h"
#include "tests/loopback.h"
#include "tests/net_peer.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace namelor::nettest;
using namespace namelor::loopback;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// ser2net in the foreground with two accepters on loopback for one device:
// Telnet with RFC 2217, and raw TCP; the device is opened at each connection.
class Ser2net {
 public:
  // Both ports are picked before the server starts, because the configuration has to name them.
  // The constructor does not throw or assert when the start fails; it leaves Ready() false, and
  // the test has to check that before it uses Url().
  Ser2net(const std::string& dir, const std::string& device) : rfcPort_(FreeTcpPort()), rawPort_(FreeTcpPort()) {
    const std::string config = dir + "/ser2net.yaml";
    WriteFile(config, "connection: &rfc2217\n"
                      "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfcPort_) + "\n"
                      "  connector: serialdev," + device + ",9600n82,local\n"
                      "connection: &raw\n"
                      "  accepter: tcp,127.0.0.1," + std::to_string(rawPort_) + "\n"
                      "  connector: serialdev," + device + ",9600n82,local\n");
    const std::string path = Ser2netPath();
    // Without an installed ser2net nothing is started: pid_ stays -1 and Ready() false.
    if (path.empty()) return;
    int log = open((dir + "/ser2net.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Output and errors go to one log file, which the tests print when the server does not become
    // ready.
    pid_ = Spawn({path, "-n", "-c", config, "-P", dir + "/ser2net.pid"}, dir, {}, log, log);
    if (log >= 0) close(log);
    // Waits up to about 5 seconds, 500 steps of 10 ms. Both accepters must listen, since a test
    // may use either one and a connection made too early would be refused.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      if (Listening(rfcPort_) && Listening(rawPort_)) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Ser2net() { StopChild(pid_); }
  // The server goes away under its connections.
  void Shut() {
    StopChild(pid_);
    // The destructor calls StopChild too. Without the reset it would get the number of a process
    // that is already gone, which the system may have given to another.
    pid_ = -1;
  }
  bool Ready() const { return ready_; }
  std::string Url(const std::string& scheme) const {
    // Only "tcp" selects the raw port; every other scheme gets the RFC 2217 one.
    return scheme + "://127.0.0.1:" + std::to_string(scheme == "tcp" ? rawPort_ : rfcPort_);
  }

 private:
  int rfcPort_, rawPort_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// lorim-sim --listen URL (port 0), with the URL it took.
class SimListening {
 public:
  // Port 0 lets the system choose a free port, so the real address is known only from the first
  // line the simulator prints. If that line does not come within about 5 seconds, Url() stays
  // empty, and the test must check for this.
  SimListening(const std::string& dir, const std::string& scheme, std::vector<std::string> args) {
    std::vector<std::string> argv{SimPath(), "--listen", scheme + "://127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outPath = dir + "/sim-listen.out";
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((dir + "/sim-listen.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = Spawn(argv, dir, {}, out, err);
    close(out);
    close(err);
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      std::string text = ReadFile(outPath);
      // The file is read while the simulator may still be writing it. Waiting for the newline
      // keeps half a URL from being taken for the whole.
      if (auto nl = text.find('\n'); nl != std::string::npos) {
        url_ = text.substr(0, nl);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~SimListening() { StopChild(pid_); }
  const std::string& Url() const { return url_; }
  // Searches from the right because the scheme has a colon as well. An empty URL makes std::stoi
  // throw, so check Url() first.
  int Port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

// Passes one connection through to `upstream` and closes both sides once the
// host has sent `limit` bytes: a server that goes away during a transfer.
class CuttingProxy {
 public:
  // The socket listens before the constructor returns, so a client may connect at once. The thread
  // starts in the body, not in the initializer list, because stop_ and cut_ are declared after
  // thread_ and must be initialized before Run reads them.
  CuttingProxy(int upstream, long limit) : upstream_(upstream), limit_(limit) {
    listenFd_ = ListenLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  // The order matters: the flag ends the loops in Run, join waits for that, and only then may the
  // listening socket be closed, since Run still polls it.
  ~CuttingProxy() {
    stop_ = true;
    thread_.join();
    close(listenFd_);
  }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  bool Cut() const { return cut_; }

 private:
  void Run() {
    pollfd l{listenFd_, POLLIN, 0};
    int client = -1;
    // The short timeout of 20 ms lets the loop notice stop_ even when no client ever connects.
    while (!stop_ && client < 0)
      if (poll(&l, 1, 20) > 0) client = accept(listenFd_, nullptr, nullptr);
    if (client < 0) return;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(upstream_));
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      long sent = 0;
      while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // A timeout goes back to the loop condition, so an idle connection does not hold up the
        // destructor.
        if (poll(p, 2, 20) <= 0) continue;
        char buf[4096];
        // A hang-up is handled like data: recv then returns 0 or an error, which ends the loop.
        if (p[0].revents & (POLLIN | POLLHUP)) {
          ssize_t n = recv(client, buf, sizeof buf, 0);
          if (n <= 0) break;
          (void)!send(server, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
          // Only bytes from the host count, not the answers. The block that reaches the limit is
          // still passed on whole: with a limit of 2500, 2400 bytes sent and a block of 300, the
          // cut comes after 2700.
          sent += n;
          if (sent >= limit_) {
            // Set nowhere else, so a connection that one of the peers ended leaves Cut() false and
            // the test can tell the two apart.
            cut_ = true;
            break;
          }
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
          ssize_t n = recv(server, buf, sizeof buf, 0);
          if (n <= 0) break;
          (void)!send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
      }
    }
    // Reached from every way out of the loop and after a failed connect, so the client always sees
    // its connection end.
    close(server);
    close(client);
  }

  int upstream_;
  long limit_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Both flags are shared between the test's thread and Run, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
};

// One row of the network tests. The simulator and the command line are set up from the same row,
// so that protocol, CRC and network number agree on both sides.
struct NetCase {
  DeviceModel model;
  const char* protocol;  // "trad" or "ft12"
  int crc;
  int net;
  const char* scheme;  // "rfc2217" or "tcp"
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as NetCase.
void PrintTo(const NetCase& c, std::ostream* os) {
  *os << c.scheme << " model " << static_cast<int>(c.model) << " " << c.protocol << " crc " << c.crc << " net " << c.net;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, which is why all five fields go in.
std::string CaseName(const ::testing::TestParamInfo<NetCase>& info) {
  const auto& c = info.param;
  return std::string(c.scheme) + "_Model" + std::to_string(static_cast<int>(c.model)) + "_" + c.protocol + "_crc" +
         std::to_string(c.crc) + "_net" + std::to_string(c.net);
}

std::vector<std::string> LinkArgs(const NetCase& c, const std::string& url) {
  std::vector<std::string> a{"--port", url, "--model", std::to_string(static_cast<int>(c.model)), "--protocol",
                             c.protocol, "--net", std::to_string(c.net), "--baud", "5"};
  // The CRC option goes only with ft12; for "trad" the crc field of a row has no effect on the
  // command line.
  if (std::string(c.protocol) == "ft12") a.insert(a.end(), {"--crc", std::to_string(c.crc)});
  return a;
}

}  // namespace

class NetSer2net : public ::testing::TestWithParam<NetCase> {};

// The simulator starts with list a while the file to write holds list b. The two differ in their
// sample number, so that a read back of b shows the write took place rather than the old content.
TEST_P(NetSer2net, WritesAListAndReadsItBackThroughSer2net) {
  const NetCase c = GetParam();
  ASSERT_FALSE(Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  TempDir dir;
  const std::string ext = ListFileExtension(c.model);
  const NameList a = Canonical(SampleList(c.model, 0), c.model);
  const NameList b = Canonical(SampleList(c.model, 1), c.model);
  WriteFile(dir / "a.img", ImageOf(a, c.model));
  WriteFile(dir / ("b." + ext), ListFileBytes(b, c.model));

  SimProcess sim(dir.Path(), {"--model", std::to_string(static_cast<int>(c.model)), "--protocol", c.protocol, "--crc",
                              std::to_string(c.crc), "--net", std::to_string(c.net), "--stop-time", "100",
                              "--restart-time", "200", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  // The simulator has to be ready first, because ser2net is given its link as the device. At the
  // end the objects go in reverse order: the server, the simulator, then the directory both use.
  Ser2net server(dir.Path(), sim.Link());
  ASSERT_TRUE(server.Ready()) << ReadFile(dir / "ser2net.log");

  // Adds the connection options and the answer to a subcommand, so that WriteThenReadBack needs to
  // know nothing of the network. The server's log joins the simulator's in its failure messages.
  auto run = [&](std::vector<std::string> args, const std::string& answer) {
    auto link = LinkArgs(c, server.Url(c.scheme));
    args.insert(args.end(), link.begin(), link.end());
    args.push_back(answer);
    return RunCli(args, dir.Path(), "", 90s);
  };
  WriteThenReadBack(run, dir, ext, [&] { return sim.Log() + ReadFile(dir / "ser2net.log"); });
}

// Both raw TCP rows use network number 0, because a number other than 0 needs a parity change that
// raw TCP cannot ask for. The ft12 rows go through CRC settings 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Net, NetSer2net,
    ::testing::Values(NetCase{DeviceModel::Model10Base, "trad", 0, 0, "rfc2217"},
                      NetCase{DeviceModel::Model10Minimal, "trad", 0, 0, "rfc2217"},
                      NetCase{DeviceModel::Model10Extensible, "trad", 0, 5, "rfc2217"},
                      NetCase{DeviceModel::Model17, "trad", 0, 0, "rfc2217"},
                      NetCase{DeviceModel::Model10Minimal, "ft12", 0, 3, "rfc2217"},
                      NetCase{DeviceModel::Model10Extensible, "ft12", 1, 0, "rfc2217"},
                      NetCase{DeviceModel::Model17, "ft12", 2, 0, "rfc2217"},
                      NetCase{DeviceModel::Model17, "trad", 0, 0, "tcp"},
                      NetCase{DeviceModel::Model10Extensible, "ft12", 1, 0, "tcp"}),
    CaseName);

// A scripted server and the text its failure must leave in the error output, so that the user
// learns which request went wrong.
struct ServerFault {
  const char* name;
  Rfc2217Peer::Script script;
  const char* reason;
};
void PrintTo(const ServerFault& c, std::ostream* os) { *os << c.name; }

class NetServerFaults : public ::testing::TestWithParam<ServerFault> {};

// The command must give up by itself with status 1, not be ended by the 60 second limit, and a
// failed read must not leave an output file behind.
TEST_P(NetServerFaults, EndWithStatus1AndTheHostAndReason) {
  const ServerFault& f = GetParam();
  TempDir dir;
  Rfc2217Peer peer(f.script);
  ProcessResult r = RunCli({"read", "-o", "x.lap", "--port", peer.Url(), "--model", "2", "--net", "0", "--baud", "5",
                            "--no"},
                           dir.Path(), "", 60s);
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(f.reason), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.lap"));
}

Rfc2217Peer::Script NoParityAnswer() {
  Rfc2217Peer::Script s;
  // 3 is the SET-PARITY command of RFC 2217.
  s.unanswered = {3};
  return s;
}
Rfc2217Peer::Script NoComPort() {
  Rfc2217Peer::Script s;
  s.refuseComPort = true;
  return s;
}

INSTANTIATE_TEST_SUITE_P(Net, NetServerFaults,
                         ::testing::Values(ServerFault{"SetParityUnanswered", NoParityAnswer(), "SET-PARITY"},
                                           ServerFault{"ComPortRefused", NoComPort(), "COM-PORT-OPTION"}),
                         [](const ::testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });

// The simulator is reached through CuttingProxy, which drops the connection in the middle of the
// names. The command must report the failure, must not claim that the list was written, and must
// leave the source file as it was.
TEST(NetE2e, AConnectionCutDuringTheWriteIsNotWrittenAndTheListStays) {
  TempDir dir;
  const NameList b = Canonical(SampleList(DeviceModel::Model10Extensible, 1), DeviceModel::Model10Extensible);
  const std::string list = ListFileBytes(b, DeviceModel::Model10Extensible);
  WriteFile(dir / "b.lap", list);
  SimListening sim(dir.Path(), "rfc2217", {"--model", "2", "--stop-time", "100", "--restart-time", "200"});
  // Has to come before sim.Port(), which cannot parse an empty URL.
  ASSERT_FALSE(sim.Url().empty());
  // The names go out from about the 500th byte to the 5500th.
  CuttingProxy proxy(sim.Port(), 2500);
  ProcessResult r = RunCli({"write", "b.lap", "--port", proxy.Url(), "--model", "2", "--net", "0", "--baud", "5",
                            "--yes"},
                           dir.Path(), "", 90s);
  // Shows that the failure came from the planned cut and not from an earlier error, which would
  // satisfy the checks on status and host as well.
  EXPECT_TRUE(proxy.Cut());
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.err.find("записан в ЛОРИМ"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  // Either wording is right: a closed TCP connection may show up as an orderly end or, when unread
  // bytes were pending, as a reset.
  EXPECT_TRUE(r.err.find("закрыто") != std::string::npos || r.err.find("разорвано") != std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "b.lap"), list);
}

TEST(NetE2e, RawTcpRefusesANetworkNumberAndSendsNothingInAWrongFormat) {
  TempDir dir;
  SimListening sim(dir.Path(), "tcp", {"--model", "2", "--net", "5", "--log", dir / "sim.log"});
  ASSERT_FALSE(sim.Url().empty());
  ProcessResult r =
      RunCli({"read", "-o", "x.lap", "--port", sim.Url(), "--model", "2", "--net", "5", "--baud", "5", "--no"},
             dir.Path(), "", 60s);
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  // The message has to name the scheme that can carry the parity, so that the user knows what to
  // use instead.
  EXPECT_NE(r.err.find("rfc2217://"), std::string::npos) << r.err;
  // The address character (05 in mark parity) never went out without its parity.
  const std::string log = ReadFile(dir / "sim.log");
  // Without a connection the next check would pass for nothing, since an empty log holds no
  // received characters either.
  EXPECT_NE(log.find("connection on"), std::string::npos) << log;
  EXPECT_EQ(log.find(" RX 05"), std::string::npos) << log;
}

// ser2net stopped while a command runs: the connection is gone as an
// unplugged adapter is, and the command ends at once with its reason. The
// scan lists the controller it found before and does not call itself done.
struct StopCase {
  const char* name;
  std::vector<std::string> sim;  // lorim-sim options
  std::vector<std::string> cli;  // namelor-cli before --port
  const char* marker;            // the server is stopped once the simulator's log holds this...
  int count;                     // ...this many times
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class NetServerStopped : public ::testing::TestWithParam<StopCase> {};

// Counts matches that do not overlap, going on behind each one. The text looked for must not be
// empty, or the search would stay in place forever.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The command runs in its own thread while this one watches the simulator's log. Once the marker
// has appeared often enough the server is stopped, and the time from there to the end of the
// command is measured.
TEST_P(NetServerStopped, EndsTheCommandWithinThreeSecondsWithTheConnectionsReason) {
  const StopCase& c = GetParam();
  ASSERT_FALSE(Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  TempDir dir;
  const NameList a = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  const NameList b = Canonical(SampleList(DeviceModel::Model17, 1), DeviceModel::Model17);
  WriteFile(dir / "a.img", ImageOf(a, DeviceModel::Model17));
  WriteFile(dir / "b.l17", ListFileBytes(b, DeviceModel::Model17));
  std::vector<std::string> simArgs{"--log", dir / "sim.log", "--stop-time", "100", "--restart-time", "200",
                                   "--image", dir / "a.img"};
  simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
  SimProcess sim(dir.Path(), simArgs);
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  Ser2net server(dir.Path(), sim.Link());
  ASSERT_TRUE(server.Ready()) << ReadFile(dir / "ser2net.log");

  std::vector<std::string> args = c.cli;
  args.insert(args.end(), {"--port", server.Url("rfc2217")});
  // The thread writes r and ended, and this function reads them only after join, so they need no
  // lock.
  ProcessResult r;
  std::chrono::steady_clock::time_point ended;
  std::thread run([&] {
    r = RunCli(args, dir.Path(), "", 120s);
    ended = std::chrono::steady_clock::now();
  });
  bool reached = false;
  // Gives the command at least 30 seconds, 3000 steps of 10 ms, to get to the marker.
  for (int i = 0; i < 3000 && !reached; ++i) {
    reached = Occurrences(ReadFile(dir / "sim.log"), c.marker) >= c.count;
    if (!reached) std::this_thread::sleep_for(10ms);
  }
  // Taken before Shut, so the 3 seconds checked below include the time needed to stop the server.
  const auto stopped = std::chrono::steady_clock::now();
  server.Shut();
  run.join();
  // Checked only after the join: a fatal check returns from the test, and destroying a thread that
  // is still joinable would end the whole test program.
  ASSERT_TRUE(reached) << "the command did not get as far as " << c.marker << "\n" << Summary(r) << sim.Log();
  const double afterStop = std::chrono::duration<double>(ended - stopped).count();
  EXPECT_LT(afterStop, 3.0) << Summary(r);
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.find("закрыто") != std::string::npos || r.err.find("разорвано") != std::string::npos) << r.err;
  if (c.cli.front() == "scan") {
    // The first text is not part of the second, because the word "не" stands in its middle, so the
    // two checks do not contradict each other.
    EXPECT_EQ(r.err.find("Опрос линии завершен"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Опрос линии не завершен"), std::string::npos) << r.err;
    // Controller 3 answered before the stop, 40 comes after it.
    EXPECT_NE(r.out.find("\n3 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n40 "), std::string::npos) << r.out;
  } else {
    // The success message depends on the command. The two file checks below run for both: a read
    // must not create x.l17, and neither command may change b.l17.
    EXPECT_EQ(r.err.find(c.cli.front() == "read" ? "прочитан из ЛОРИМ" : "записан в ЛОРИМ"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.l17"));
    EXPECT_EQ(ReadFile(dir / "b.l17"), ListFileBytes(b, DeviceModel::Model17));
  }
}

// The markers put the stop inside the work: the scan has seen controller 3 but not yet 40, and the
// read and the write have come to their fourth logged block, when the transfer is under way.
INSTANTIATE_TEST_SUITE_P(
    Net, NetServerStopped,
    ::testing::Values(
        StopCase{"Scan", {"--model", "3", "--net", "3,40"}, {"scan", "--net", "1-127", "--baud", "5"}, "# net 3:", 3},
        StopCase{"Read", {"--model", "3"}, {"read", "-o", "x.l17", "--model", "3", "--net", "0", "--baud", "5", "--no"},
                 "ReadBlock", 4},
        StopCase{"Write", {"--model", "3"}, {"write", "b.l17", "--model", "3", "--net", "0", "--baud", "5", "--yes"},
                 "ReprogData", 4}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });
