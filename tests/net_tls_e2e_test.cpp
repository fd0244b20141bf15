// namelor-cli inside TLS, as the built programs: through the real ser2net's
// TLS accepter (telnet(rfc2217),ssl(...),tcp on loopback) serving the pty of
// lorim-sim, with certificates made for the test by the openssl program: a
// write and a read back of every model, the server's certificate checked
// against the test CA (--tls-ca) and pinned (the server's own certificate
// as --tls-ca); a server whose certificate is signed by another CA, expired,
// or made for another host is refused with that reason and the controller
// hears nothing; a server that requires a client certificate takes the
// command with one and refuses it without.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli_process.h"
#include "tests/cli_samples.h"
#include "tests/loopback.h"
#include "tests/net_peer.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace namelor::loopback;
using namelor::nettest::StopChild;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the openssl program (Debian package openssl, which libssl-dev brings); false when it failed.
bool OpenSsl(const std::string& dir, std::vector<std::string> args) {
  std::string path = "/usr/bin/openssl";
  for (const char* p : {"/usr/bin/openssl", "/usr/local/bin/openssl"})
    if (access(p, X_OK) == 0) {
      path = p;
      break;
    }
  args.insert(args.begin(), path);
  const ProcessResult r = RunProcess(args, dir, {}, 60s);
  if (r.exitCode != 0) ADD_FAILURE() << Summary(r);
  return r.exitCode == 0;
}

// The certificates of the tests, made once into a folder of their own:
//   ca.pem, other-ca.pem     two CAs;
//   server.pem/.key          for 127.0.0.1 and localhost, by ca.pem;
//   expired.pem              the same, expired a day ago;
//   wrong-host.pem           for wrong.example only, by ca.pem;
//   foreign.pem              for 127.0.0.1, by other-ca.pem;
//   client.pem/.key          a client's, by ca.pem.
// The server certificates share server.key.
class TestCerts {
 public:
  static const TestCerts& Get() {
    static const TestCerts certs;
    return certs;
  }
  std::string operator()(const std::string& name) const { return dir_ / name; }
  bool Ready() const { return ready_; }

 private:
  TestCerts() {
    const std::string d = dir_.Path();
    auto ca = [&](const std::string& name) {
      return OpenSsl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                         name + ".key", "-out", name + ".pem", "-days", "3650", "-subj", "/CN=NameLor test " + name,
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    };
    auto request = [&](const std::string& key, const std::string& cn) {
      return OpenSsl(d, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                         key + ".key", "-out", key + ".csr", "-subj", "/CN=" + cn});
    };
    auto sign = [&](const std::string& csr, const std::string& out, const std::string& by, const std::string& days,
                    const std::string& ext, int serial) {
      WriteFile(dir_ / (out + ".ext"), ext);
      return OpenSsl(d, {"x509", "-req", "-in", csr + ".csr", "-CA", by + ".pem", "-CAkey", by + ".key",
                         "-set_serial", std::to_string(serial), "-days", days, "-extfile", out + ".ext", "-out",
                         out + ".pem"});
    };
    const std::string server = "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n";
    ready_ = ca("ca") && ca("other-ca") && request("server", "127.0.0.1") && request("client", "namelor") &&
             sign("server", "server", "ca", "30", server, 2) && sign("server", "expired", "ca", "-1", server, 3) &&
             sign("server", "wrong-host", "ca", "30",
                  "subjectAltName=DNS:wrong.example\nextendedKeyUsage=serverAuth\n", 4) &&
             sign("server", "foreign", "other-ca", "30", server, 5) &&
             sign("client", "client", "ca", "30", "extendedKeyUsage=clientAuth\n", 6);
  }
  TempDir dir_;
  bool ready_ = false;
};

// ser2net in the foreground with a TLS accepter (Telnet RFC 2217 inside) on
// loopback for one device, showing the certificate `cert`. With
// `clientAuth` it requires a client certificate: ser2net takes the one whose
// subject (CN "namelor") has a folder in its authdir holding that
// certificate and the CA that signed it.
class TlsSer2net {
 public:
  TlsSer2net(const std::string& dir, const std::string& device, const std::string& cert, bool clientAuth = false)
      : port_(FreeTcpPort()) {
    const TestCerts& c = TestCerts::Get();
    std::string options = "  options:\n    chardelay: false\n";
    if (clientAuth) {
      const fs::path allowed = fs::path(dir) / "auth" / "namelor" / "allowed_certs";
      fs::create_directories(allowed);
      fs::copy_file(c("client.pem"), allowed / "client.pem");
      fs::copy_file(c("ca.pem"), allowed / "ca.pem");
      if (!OpenSsl(dir, {"rehash", allowed.string()})) return;
      options += "    authdir: " + (fs::path(dir) / "auth").string() + "\n";
    }
    const std::string ssl = "ssl(key=" + c("server.key") + ",cert=" + cert + (clientAuth ? ",clientauth)" : ")");
    const std::string config = dir + "/ser2net.yaml";
    WriteFile(config, "connection: &tls\n"
                      "  accepter: telnet(rfc2217)," + ssl + ",tcp,127.0.0.1," + std::to_string(port_) + "\n"
                      "  connector: serialdev," + device + ",9600n82,local\n" + options);
    const std::string path = Ser2netPath();
    if (path.empty()) return;
    int log = open((dir + "/ser2net.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = Spawn({path, "-n", "-c", config, "-P", dir + "/ser2net.pid"}, dir, {}, log, log);
    if (log >= 0) close(log);
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      if (Listening(port_)) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~TlsSer2net() { StopChild(pid_); }
  bool Ready() const { return ready_; }
  std::string Url(const std::string& host = "127.0.0.1") const {
    return "rfc2217+tls://" + host + ":" + std::to_string(port_);
  }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct TlsCase {
  DeviceModel model;
  const char* protocol;
  int crc;
  int net;
  bool pinned;  // --tls-ca is the server's own certificate rather than the CA's
};
void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << "model " << static_cast<int>(c.model) << " " << c.protocol << (c.pinned ? " pinned" : " ca");
}

std::vector<std::string> LinkArgs(DeviceModel model, const char* protocol, int crc, int net) {
  std::vector<std::string> a{"--model", std::to_string(static_cast<int>(model)), "--protocol", protocol, "--net",
                             std::to_string(net), "--baud", "5"};
  if (std::string(protocol) == "ft12") a.insert(a.end(), {"--crc", std::to_string(crc)});
  return a;
}

}  // namespace

class NetTlsSer2net : public ::testing::TestWithParam<TlsCase> {};

TEST_P(NetTlsSer2net, WritesAListAndReadsItBackInsideTls) {
  const TlsCase c = GetParam();
  ASSERT_FALSE(Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  const TestCerts& certs = TestCerts::Get();
  ASSERT_TRUE(certs.Ready());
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
  TlsSer2net server(dir.Path(), sim.Link(), certs("server.pem"));
  ASSERT_TRUE(server.Ready()) << ReadFile(dir / "ser2net.log");

  auto run = [&](std::vector<std::string> args, const std::string& answer) {
    args.insert(args.end(), {"--port", server.Url(), "--tls-ca", certs(c.pinned ? "server.pem" : "ca.pem")});
    auto link = LinkArgs(c.model, c.protocol, c.crc, c.net);
    args.insert(args.end(), link.begin(), link.end());
    args.push_back(answer);
    return RunCli(args, dir.Path(), "", 90s);
  };
  WriteThenReadBack(run, dir, ext, [&] { return sim.Log() + ReadFile(dir / "ser2net.log"); });
}

INSTANTIATE_TEST_SUITE_P(
    Tls, NetTlsSer2net,
    ::testing::Values(TlsCase{DeviceModel::Model10Base, "trad", 0, 0, false},
                      TlsCase{DeviceModel::Model10Base, "trad", 0, 5, true},
                      TlsCase{DeviceModel::Model10Minimal, "trad", 0, 0, false},
                      TlsCase{DeviceModel::Model10Minimal, "ft12", 0, 3, true},
                      TlsCase{DeviceModel::Model10Extensible, "trad", 0, 5, false},
                      TlsCase{DeviceModel::Model10Extensible, "ft12", 1, 0, true},
                      TlsCase{DeviceModel::Model17, "trad", 0, 0, true},
                      TlsCase{DeviceModel::Model17, "ft12", 2, 0, false}),
    [](const ::testing::TestParamInfo<TlsCase>& info) {
      const auto& c = info.param;
      return "Model" + std::to_string(static_cast<int>(c.model)) + "_" + c.protocol + "_net" + std::to_string(c.net) +
             (c.pinned ? "_Pinned" : "_CaFile");
    });

// A certificate the program cannot trust ends the command before any byte
// of the controller's protocol goes out: the message names the host and
// the reason, the controller hears nothing and its names stay as they were.
struct RefusedCase {
  const char* name;
  const char* serverCert;  // what ser2net shows
  const char* trusted;     // --tls-ca
  const char* host;        // in the URL
  const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class NetTlsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(NetTlsRefused, EndsWithTheHostAndTheReasonAndTheControllerHearsNothing) {
  const RefusedCase& c = GetParam();
  ASSERT_FALSE(Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  const TestCerts& certs = TestCerts::Get();
  ASSERT_TRUE(certs.Ready());
  TempDir dir;
  const NameList a = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  const NameList b = Canonical(SampleList(DeviceModel::Model17, 1), DeviceModel::Model17);
  WriteFile(dir / "a.img", ImageOf(a, DeviceModel::Model17));
  WriteFile(dir / "b.l17", ListFileBytes(b, DeviceModel::Model17));
  SimProcess sim(dir.Path(), {"--model", "3", "--log", dir / "sim.log", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  TlsSer2net server(dir.Path(), sim.Link(), certs(c.serverCert));
  ASSERT_TRUE(server.Ready()) << ReadFile(dir / "ser2net.log");
  ProcessResult r = RunCli({"write", "b.l17", "--port", server.Url(c.host), "--tls-ca", certs(c.trusted), "--model",
                            "3", "--net", "0", "--baud", "5", "--yes"},
                           dir.Path(), "", 60s);
  EXPECT_EQ(r.exitCode, 1) << Summary(r);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find(c.host), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ничего не отправлено"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("записан в ЛОРИМ"), std::string::npos) << r.err;
  const std::string log = ReadFile(dir / "sim.log");
  EXPECT_EQ(log.find(" RX "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Tls, NetTlsRefused,
    ::testing::Values(
        RefusedCase{"SignedByAnotherCa", "foreign.pem", "ca.pem", "127.0.0.1", "не заверен доверенным центром"},
        RefusedCase{"Expired", "expired.pem", "ca.pem", "127.0.0.1", "истек"},
        RefusedCase{"MadeForAnotherHost", "wrong-host.pem", "ca.pem", "127.0.0.1", "выдан не для 127.0.0.1"},
        RefusedCase{"MadeForAnotherName", "wrong-host.pem", "ca.pem", "localhost", "выдан не для localhost"},
        RefusedCase{"PinnedIsNotTheOneShown", "server.pem", "foreign.pem", "127.0.0.1",
                    "не заверен доверенным центром"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// ser2net requiring the client's certificate: the command
// with the client's certificate and key reads the list; without them it is
// refused with the server's reason and reads nothing.
TEST(NetTls, AServerThatRequiresAClientCertificateTakesOnlyACommandWithOne) {
  ASSERT_FALSE(Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  const TestCerts& certs = TestCerts::Get();
  ASSERT_TRUE(certs.Ready());
  TempDir dir;
  const NameList a = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  WriteFile(dir / "a.img", ImageOf(a, DeviceModel::Model17));
  WriteFile(dir / "a.l17", ListFileBytes(a, DeviceModel::Model17));
  SimProcess sim(dir.Path(), {"--model", "3", "--stop-time", "100", "--restart-time", "200", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  TlsSer2net server(dir.Path(), sim.Link(), certs("server.pem"), /*clientAuth=*/true);
  ASSERT_TRUE(server.Ready()) << ReadFile(dir / "ser2net.log");
  const std::vector<std::string> common{"--port", server.Url(), "--tls-ca", certs("ca.pem"), "--model", "3",
                                        "--net", "0", "--baud", "5", "--no"};

  std::vector<std::string> without{"read", "-o", "none.l17"};
  without.insert(without.end(), common.begin(), common.end());
  ProcessResult refused = RunCli(without, dir.Path(), "", 60s);
  EXPECT_EQ(refused.exitCode, 1) << Summary(refused);
  EXPECT_NE(refused.err.find("127.0.0.1"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("сертификат клиента"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "none.l17"));

  std::vector<std::string> with{"read", "-o", "got.l17", "--tls-cert", certs("client.pem"), "--tls-key",
                                certs("client.key")};
  with.insert(with.end(), common.begin(), common.end());
  ProcessResult read = RunCli(with, dir.Path(), "", 90s);
  ASSERT_EQ(read.exitCode, 0) << Summary(read) << ReadFile(dir / "ser2net.log");
  EXPECT_EQ(ReadFile(dir / "got.l17"), ReadFile(dir / "a.l17"));
}

// lorim-sim serves inside TLS too (--listen rfc2217+tls://... with its
// certificate and key): a read through it gives the names of its image; a
// program that trusts another CA is refused and the simulator hears nothing.
TEST(NetTls, TheSimulatorServesInsideTls) {
  const TestCerts& certs = TestCerts::Get();
  ASSERT_TRUE(certs.Ready());
  TempDir dir;
  const NameList a = Canonical(SampleList(DeviceModel::Model10Extensible, 0), DeviceModel::Model10Extensible);
  WriteFile(dir / "a.img", ImageOf(a, DeviceModel::Model10Extensible));
  WriteFile(dir / "a.lap", ListFileBytes(a, DeviceModel::Model10Extensible));
  const std::string outPath = dir / "sim.out";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open((dir / "sim.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t sim = Spawn({SimPath(), "--listen", "rfc2217+tls://127.0.0.1:0", "--tls-cert", certs("server.pem"),
                           "--tls-key", certs("server.key"), "--model", "2", "--stop-time", "100", "--restart-time",
                           "200", "--image", dir / "a.img", "--log", dir / "sim.log"},
                          dir.Path(), {}, out, err);
  close(out);
  close(err);
  std::string url;
  for (int i = 0; i < 500 && url.empty(); ++i) {
    const std::string text = ReadFile(outPath);
    if (auto nl = text.find('\n'); nl != std::string::npos) url = text.substr(0, nl);
    if (url.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(url.rfind("rfc2217+tls://127.0.0.1:", 0), 0u) << url << ReadFile(dir / "sim.err");
  const std::vector<std::string> link{"--port", url, "--model", "2", "--net", "0", "--baud", "5", "--no"};

  std::vector<std::string> foreign{"read", "-o", "none.lap", "--tls-ca", certs("other-ca.pem")};
  foreign.insert(foreign.end(), link.begin(), link.end());
  ProcessResult refused = RunCli(foreign, dir.Path(), "", 60s);
  EXPECT_EQ(refused.exitCode, 1) << Summary(refused);
  EXPECT_NE(refused.err.find("не заверен доверенным центром"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(dir / "sim.log").find(" RX "), std::string::npos) << ReadFile(dir / "sim.log");

  std::vector<std::string> trusted{"read", "-o", "got.lap", "--tls-ca", certs("ca.pem")};
  trusted.insert(trusted.end(), link.begin(), link.end());
  ProcessResult read = RunCli(trusted, dir.Path(), "", 90s);
  StopChild(sim);
  ASSERT_EQ(read.exitCode, 0) << Summary(read) << ReadFile(dir / "sim.err");
  EXPECT_EQ(ReadFile(dir / "got.lap"), ReadFile(dir / "a.lap"));
}
