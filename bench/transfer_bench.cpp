// namelor-bench: full reads and writes of every model through namelor-cli,
// over a pseudo-terminal, against lorim-sim sending its answers at the line
// rate (--pace), at 9600 and 19200 baud, in the traditional protocol and (for
// the models that speak it) in FT1.2, each CRC mode at least once. The model
// 17 read also runs over the network: namelor-cli on rfc2217://127.0.0.1:PORT,
// served by the real ser2net (Telnet RFC 2217 accepter on loopback) from the
// same pty; those rows end in "rfc2217", and in "rfc2217 nodelay" where
// ser2net's character delay is off (by default it holds what the controller
// sends until the line has been quiet for two characters' time, at least 1 ms),
// and in "rfc2217+tls nodelay" the same inside TLS (ser2net's ssl accepter,
// a certificate for 127.0.0.1 made for the run by openssl, pinned).
//
// The accounting of a run, all of it from the simulator's traffic log:
//   wire s    the characters either way, 11 bits each at the line rate;
//   pause s   the waits the protocol requires, each one found in the log as
//             a gap at least as long, before the request it precedes: the
//             echo probe on a current loop (100 ms listening and 100 ms
//             pause after each of its two 0xFF bytes), 2 ms
//             after each ready byte (traditional), 1000 ms after the buffer
//             copy requests 0x22 (and 0x55 of the base model's write), 100 ms
//             between the state polls while the controller stops (the
//             controller's stop time runs inside them);
//   peer s    the controller's own time before its answers (0 unless --peer-delays);
//   own s     everything else of the wall time: start-up, the program's
//             turnaround, FT1.2's quiet-line wait, saving the file, exit;
//   ratio     wall / (wire + pauses + peer); own time counts against it. A
//             ratio below 0.98 means the accounting is wrong, and fails;
//   turn ms   the program's turnaround per exchange, from the end of an
//             answer (or the moment the simulator in fact handed its last
//             character over, when that was later) to the start of the next
//             request, less the pause the protocol requires there: median
//             and worst;
//   cpu       user + system time of namelor-cli.
// Each run's pauses are listed under the table with the gaps that hold them.
// Targets: ratio <= 1.05, cpu <= 2 % of wall, median turnaround <= 1 ms, for
// the serial rows; the network rows are shown against them for information
// (ser2net's character delay and the connection's set-up are not the
// program's), and fail only on a failed run or impossible accounting.
//
// usage: namelor-bench BUILD_DIR [--keep DIR] [--peer-delays] [--only TEXT]
//   --keep DIR      keep each run's traffic log there
//   --peer-delays   let the simulator keep its default delays (3 ms before each
//                   answer, 20 ms before each execution byte)
//   --only TEXT     only the runs whose name holds TEXT ("model 2", "ft12", "19200 read")
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "names/list_files.h"
#include "tests/loopback.h"
#include "settings/link_settings.h"

extern char** environ;

namespace {

using namespace namelor::loopback;
using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& extraEnv,
            const std::string& out, const std::string& err) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  if (chdir(cwd.c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (const auto& v : extraEnv) putenv(const_cast<char*>(v.c_str()));
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line of the traffic log: "SECONDS RX|TX HEX...". An RX entry is stamped
// when its first character has fully arrived (the simulator paces the host's
// characters at the line rate), a TX entry when its first character starts
// (the simulator hands each character over once it has fully left).
// The comment lines "# Name outcome [arg]" after it name the request of the
// RX entry before them.
struct Entry {
  bool rx = false;
  double start = 0, end = 0;
  double handedOver = 0;  // an answer: when its last character reached the program
  long count = 0;
  std::string first;               // the first byte, as two hex digits
  std::vector<std::string> names;  // "ReadStatus", "Buffer 22", ...
};

std::vector<Entry> ParseLog(const std::string& log, double charTime) {
  std::vector<Entry> out;
  std::istringstream in(log);
  std::string line;
  long lastRx = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string a, b;
    if (!(words >> a >> b)) continue;
    if (a == "#") {
      if (lastRx < 0) continue;
      std::string outcome, arg;
      words >> outcome >> arg;
      out[static_cast<std::size_t>(lastRx)].names.push_back(b + (arg.size() == 2 ? " " + arg : ""));
      continue;
    }
    if (b == "SENT") {
      // The simulator handed the last character of its answers to the
      // program at this time (later than due when it was kept waiting).
      if (!out.empty() && !out.back().rx)
        out.back().handedOver = std::strtod(a.c_str(), nullptr);
      continue;
    }
    if (b != "RX" && b != "TX") continue;
    Entry e;
    e.rx = b == "RX";
    const double stamp = std::strtod(a.c_str(), nullptr);
    std::string byte;
    while (words >> byte) {
      if (e.count == 0) e.first = byte;
      ++e.count;
    }
    e.start = e.rx ? stamp - charTime : stamp;
    e.end = e.start + static_cast<double>(e.count) * charTime;
    if (e.rx) lastRx = static_cast<long>(out.size());
    out.push_back(e);
  }
  return out;
}

// A wait the protocol requires, and the gap in the log that holds it.
struct Pause {
  std::string what;
  double required = 0;
  long times = 0;
  double shortestGap = 1e9;
  long notSeen = 0;  // gaps shorter than the wait: the accounting does not hold
  double tolerance = 0.0005;
};

struct Row {
  int model = 0, baud = 0, protocol = 0, crc = 0, net = 0;
  bool write = false;
  int network = 0;  // 1: through ser2net over RFC 2217; 2: the same with its character delay off; 3: 2 in TLS
  int exit = 0;
  long bytes = 0;
  double wall = 0, wire = 0, pauses = 0, peer = 0, own = 0, cpu = 0;
  double turnMedian = 0, turnWorst = 0;
  std::vector<Pause> pauseList;
  std::string Name() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "model %d %5d %-5s %s%s", model, baud, write ? "write" : "read",
                  protocol == 0 ? "trad" : (std::string("ft12 crc") + std::to_string(crc)).c_str(),
                  network == 0   ? ""
                  : network == 1 ? " rfc2217"
                  : network == 2 ? " rfc2217 nodelay"
                                 : " rfc2217+tls nodelay");
    return buf;
  }
};

void Account(Row& r, const std::vector<Entry>& log, double charTime) {
  Pause ready{"2 ms after the ready byte", 0.002};
  Pause buffer{"1000 ms after buffer copy 0x22/0x55", 1.0};
  Pause poll{"100 ms between state polls while stopping", 0.1};
  // On a current loop the program sends 0xFF up to twice after opening the
  // port, listening 100 ms and then pausing 100 ms after each: 200 ms from
  // the start of one probe byte to the next byte sent.
  // Both ends of this gap are stamped by the simulator when it got to read
  // the byte: on a loaded machine the first can come late, and the gap look
  // shorter than it was by that much (up to some 15 ms at a load of 16).
  Pause echo{"echo probe of the current loop: 100 ms listening + 100 ms pause after each 0xFF", 0.2 - charTime};
  echo.tolerance = 0.015;
  bool requestSeen = false;
  std::vector<double> turns;
  double lastEnd = 0;
  bool have = false;
  bool bufferWait = false;  // the request before asked for a buffer copy
  bool stopping = false;    // a stop was requested and only state polls followed
  int polls = 0;            // state polls since the stop
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Entry& e = log[i];
    r.bytes += e.count;
    const double gap = have ? e.start - lastEnd : 0;
    // A request starts with ENQ (traditional) or with its frame (FT1.2); its
    // frame is the next RX entry with a name.
    // A reprogramming command starts with K and its complement, without ENQ.
    const bool afterReady = i > 0 && !log[i - 1].rx && log[i - 1].count == 1 && log[i - 1].first == "04";
    const bool reprogCommand = !e.names.empty() && e.names.front().rfind("ReprogCommand", 0) == 0;
    const bool probe = e.rx && !requestSeen && e.count == 1 && e.first == "FF";
    const bool newRequest =
        e.rx && !probe && (r.protocol == 1 || e.first == "05" || (reprogCommand && !afterReady));
    std::vector<std::string> request;
    if (newRequest)
      for (std::size_t k = i; k < log.size() && k < i + 3; ++k)
        if (log[k].rx && !log[k].names.empty()) {
          request = log[k].names;
          break;
        }
    auto names = [&](const std::string& n) { return std::find(request.begin(), request.end(), n) != request.end(); };
    if (!e.rx) {
      if (have && gap > 0) r.peer += gap;
    } else if (have) {
      Pause* required = nullptr;
      const bool afterProbe = !requestSeen && i > 0 && log[i - 1].rx && log[i - 1].count == 1 && log[i - 1].first == "FF";
      if (afterProbe)
        required = &echo;
      else if (r.protocol == 0 && !newRequest && afterReady)
        required = &ready;
      else if (newRequest && bufferWait)
        required = &buffer;
      else if (newRequest && stopping && polls > 0 && names("ReadStatus"))
        required = &poll;
      double turn = gap;
      if (required) {
        ++required->times;
        required->shortestGap = std::min(required->shortestGap, gap);
        if (gap < required->required - required->tolerance) ++required->notSeen;
        r.pauses += required->required;
        turn = gap - required->required;
      }
      if (i > 0 && !log[i - 1].rx) turns.push_back(std::max(0.0, turn));
    }
    if (newRequest) requestSeen = true;
    if (newRequest && !request.empty()) {
      bufferWait = names("Buffer 22") || (r.model == 0 && names("Buffer 55"));
      if (names("Stop")) {
        stopping = true;
        polls = 0;
      } else if (stopping && names("ReadStatus")) {
        ++polls;
      } else {
        stopping = false;
      }
    }
    lastEnd = std::max({lastEnd, e.end, e.handedOver});
    have = true;
  }
  r.wire = static_cast<double>(r.bytes) * charTime;
  for (Pause* p : {&echo, &ready, &buffer, &poll})
    if (p->times > 0) r.pauseList.push_back(*p);
  if (!turns.empty()) {
    std::sort(turns.begin(), turns.end());
    r.turnMedian = turns[turns.size() / 2];
    r.turnWorst = turns.back();
  }
}

// ser2net in the foreground serving `device` to a Telnet RFC 2217 accepter on
// 127.0.0.1; the device is opened at each connection. Returns its pid (0 when
// it did not come up) and the TCP port.
// With `tls`, inside TLS with dir/server.key and dir/server.crt (made once by openssl).
pid_t StartSer2net(const std::string& dir, const std::string& device, bool charDelay, bool tls, int& port) {
  const std::string path = Ser2netPath();
  if (path.empty()) return 0;
  if (tls && !std::filesystem::exists(dir + "/server.crt")) {
    int status = 0;
    waitpid(Spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                   "-nodes", "-keyout", "server.key", "-out", "server.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1"},
                  dir, {}, dir + "/openssl.out", dir + "/openssl.err"),
            &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  }
  port = FreeTcpPort();
  const std::string ssl = tls ? "ssl(key=" + dir + "/server.key,cert=" + dir + "/server.crt)," : "";
  std::ofstream(dir + "/ser2net.yaml") << "connection: &bench\n"
                                       << "  accepter: telnet(rfc2217)," << ssl << "tcp,127.0.0.1," << port << "\n"
                                       << "  connector: serialdev," << device << ",9600n82,local\n"
                                       << "  options:\n"
                                       << "    chardelay: " << (charDelay ? "true" : "false") << "\n";
  pid_t pid = Spawn({path, "-n", "-c", dir + "/ser2net.yaml", "-P", dir + "/ser2net.pid"}, dir, {},
                    dir + "/ser2net.out", dir + "/ser2net.err");
  for (int i = 0; i < 500; ++i) {
    if (Listening(port)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep, only;
  bool peerDelays = false;
  bool usage = argc < 2;
  for (int i = 2; i < argc && !usage; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc)
      keep = std::filesystem::absolute(argv[++i]).string();
    else if (a == "--peer-delays")
      peerDelays = true;
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else
      usage = true;
  }
  if (usage) {
    std::cerr << "usage: namelor-bench BUILD_DIR [--keep DIR] [--peer-delays] [--only TEXT]\n";
    return 2;
  }
  if (!keep.empty()) std::filesystem::create_directories(keep);
  const std::string bin = std::filesystem::absolute(argv[1]).string();
  const std::string cli = bin + "/namelor-cli", sim = bin + "/lorim-sim";
  char tmpl[] = "/tmp/namelor-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);

  // Every model both ways at both rates in the traditional protocol (network
  // number 0); models 1..3 also in FT1.2 at network number 5, the CRC mode
  // turning over from run to run.
  struct Plan {
    int model, baud, protocol, crc, net;
    bool write;
    int network = 0;
  };
  std::vector<Plan> plans;
  int crcTurn = 0;
  for (int protocol : {0, 1})
    for (int model = protocol; model <= 3; ++model)
      for (int baud : {9600, 19200})
        for (bool write : {false, true})
          plans.push_back({model, baud, protocol, protocol == 1 ? (crcTurn++ % 3) : 0, protocol == 1 ? 5 : 0, write});
  // The model 17 read over RFC 2217 through ser2net, beside its pty rows.
  for (int baud : {9600, 19200}) plans.push_back({3, baud, 0, 0, 0, false, 1});
  plans.push_back({3, 9600, 0, 0, 0, false, 2});
  plans.push_back({3, 9600, 0, 0, 0, false, 3});
  // A run's row before its figures.
  auto rowOf = [](const Plan& p) {
    Row r;
    r.model = p.model;
    r.baud = p.baud;
    r.protocol = p.protocol;
    r.crc = p.crc;
    r.net = p.net;
    r.write = p.write;
    r.network = p.network;
    return r;
  };
  if (!only.empty())
    std::erase_if(plans, [&](const Plan& p) { return rowOf(p).Name().find(only) == std::string::npos; });

  std::vector<Row> rows;
  for (const Plan& plan : plans) {
    const auto layout = *namelor::ModelLayoutFor(static_cast<std::uint8_t>(plan.model));
    const std::string ext = namelor::ListFileExtension(static_cast<namelor::DeviceModel>(plan.model));
    const int baudIndex = plan.baud == 9600 ? 5 : 6;
    const std::string log = dir + "/sim.log", link = dir + "/com1";
    std::filesystem::remove(log);
    std::vector<std::string> simArgs{sim, "--pty-link", link, "--model", std::to_string(plan.model), "--baud",
                                     std::to_string(plan.baud), "--pace", "--log", log, "--stop-time", "100",
                                     "--restart-time", "200", "--net", std::to_string(plan.net)};
    if (plan.protocol == 1)
      simArgs.insert(simArgs.end(), {"--protocol", "ft12", "--crc", std::to_string(plan.crc)});
    if (!peerDelays) simArgs.insert(simArgs.end(), {"--reply-delay", "0", "--exec-delay", "0"});
    pid_t simPid = Spawn(simArgs, dir, {}, dir + "/sim.out", dir + "/sim.err");
    for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string port = "Com1";
    pid_t serverPid = 0;
    if (plan.network) {
      int tcpPort = 0;
      serverPid = StartSer2net(dir, link, plan.network == 1, plan.network == 3, tcpPort);
      if (serverPid <= 0) {
        std::cerr << "ser2net did not start (scripts/setup installs it): no run over RFC 2217\n";
        kill(simPid, SIGTERM);
        waitpid(simPid, nullptr, 0);
        continue;
      }
      port = (plan.network == 3 ? "rfc2217+tls://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(tcpPort);
    }
    const std::string file = plan.write ? "list." + ext : "out." + ext;
    if (plan.write) {
      // A list with every name blank but valid: the write sends every block all the same.
      std::ofstream(dir + "/" + file, std::ios::binary)
          << std::string(static_cast<std::size_t>(layout.ListFileRecords()) * 18, '\0');
    } else {
      std::filesystem::remove(dir + "/" + file);
    }
    std::vector<std::string> cliArgs{cli, plan.write ? "write" : "read", "--port", port, "--model",
                                     std::to_string(plan.model), "--net", std::to_string(plan.net), "--baud",
                                     std::to_string(baudIndex), "--no", "-q"};
    if (plan.network == 3) cliArgs.insert(cliArgs.end(), {"--tls-ca", dir + "/server.crt"});
    if (plan.protocol == 1) cliArgs.insert(cliArgs.end(), {"--protocol", "ft12", "--crc", std::to_string(plan.crc)});
    if (plan.write)
      cliArgs.push_back(file);
    else
      cliArgs.insert(cliArgs.end(), {"-o", file});
    const auto start = Clock::now();
    pid_t pid = Spawn(cliArgs, dir, {"NAMELOR_COM1=" + link}, dir + "/cli.out", dir + "/cli.err");
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (serverPid > 0) {
      kill(serverPid, SIGTERM);
      waitpid(serverPid, nullptr, 0);
    }
    kill(simPid, SIGTERM);
    waitpid(simPid, nullptr, 0);

    Row r = rowOf(plan);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.wall = wall;
    const double charTime = 11.0 / plan.baud;
    Account(r, ParseLog(ReadAll(log), charTime), charTime);
    r.own = r.wall - r.wire - r.pauses - r.peer;
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (r.exit != 0) std::cerr << r.Name() << ": exit " << r.exit << "\n" << ReadAll(dir + "/cli.err");
    if (!keep.empty()) {
      std::string name = r.Name();
      for (char& c : name)
        if (c == ' ') c = '-';
      std::filesystem::copy_file(log, keep + "/sim-" + name + ".log", std::filesystem::copy_options::overwrite_existing);
    }
    rows.push_back(r);
  }
  std::filesystem::remove_all(dir);

  std::printf("%-45s %4s %6s %7s %7s %7s %6s %6s %6s %8s %8s %6s %5s %s\n", "run", "exit", "bytes", "wall s", "wire s",
              "pause s", "peer s", "own s", "ratio", "turn ms", "worst ms", "cpu s", "cpu%", "targets");
  bool allMet = true;
  for (const Row& r : rows) {
    const double ratio = r.wall / (r.wire + r.pauses + r.peer);
    const double cpuPct = 100.0 * r.cpu / r.wall;
    long notSeen = 0;
    for (const Pause& p : r.pauseList) notSeen += p.notSeen;
    std::string verdict, over;
    if (r.exit != 0) verdict += " EXIT";
    if (ratio < 0.98 || notSeen > 0) verdict += " IMPOSSIBLE-ACCOUNTING";
    // Over the network the server's own hold and the connection's set-up are
    // in the wall time and the turnaround; those rows show what they add, and
    // the speed targets are the serial rows'.
    std::string& speed = r.network == 0 ? verdict : over;
    if (ratio > 1.05) speed += " RATIO";
    if (cpuPct > 2.0) speed += " CPU";
    if (r.turnMedian > 0.001) speed += " TURNAROUND";
    allMet = allMet && verdict.empty();
    const std::string shown = !verdict.empty() ? "MISSED:" + verdict
                              : !over.empty()  ? "info, over the serial targets:" + over
                              : r.network != 0 ? "info, within the serial targets"
                                               : "met";
    std::printf("%-45s %4d %6ld %7.3f %7.3f %7.3f %6.3f %6.3f %6.3f %8.2f %8.2f %6.3f %5.2f %s\n", r.Name().c_str(),
                r.exit, r.bytes, r.wall, r.wire, r.pauses, r.peer, r.own, ratio, r.turnMedian * 1e3,
                r.turnWorst * 1e3, r.cpu, cpuPct, shown.c_str());
  }
  std::printf("\nprotocol pauses per run (required wait x times; shortest gap in the traffic log that holds it):\n");
  for (const Row& r : rows) {
    std::printf("  %s:", r.Name().c_str());
    if (r.pauseList.empty()) std::printf(" none");
    for (const Pause& p : r.pauseList)
      std::printf("  %s x%ld (shortest gap %.1f ms%s)", p.what.c_str(), p.times, p.shortestGap * 1e3,
                  p.notSeen ? (", " + std::to_string(p.notSeen) + " SHORTER than required").c_str() : "");
    std::printf("\n");
  }
  return allMet ? 0 : 1;
}
