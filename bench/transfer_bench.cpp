// namelor-bench: full reads and writes of every model through namelor-cli,
// over a pseudo-terminal, against lorim-sim sending its answers at the line
// rate (--pace), at 9600 and 19200 baud. For each run: the wall time, the
// wire time of the bytes exchanged (11 bits a character, counted in the
// simulator's traffic log), the fixed pauses of the procedures, the ratio of
// the wall time to wire time plus pauses, and the CPU time of namelor-cli.
//
// The simulated controller answers at once (no reply or execution delay), so
// what is left beyond wire time and pauses is the program's own. Two more
// columns come from the traffic log: "turn s", the program's turnaround
// summed over every exchange (from the end of an answer to the start of the
// next request, leaving out the fixed waits of 90 ms and more), and "peer s",
// the controller's own reply and execution delays (0 unless --peer-delays).
//
// usage: namelor-bench BUILD_DIR [--keep DIR] [--peer-delays]
//   --keep DIR      keep each run's traffic log there, as sim-MODEL-BAUD-OP.log
//   --peer-delays   let the simulator keep its default delays (3 ms before each
//                   answer, 20 ms before each execution byte); they are counted
//                   beside the wire time and pauses in the ratio
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "settings/link_settings.h"

extern char** environ;

namespace {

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

// What the simulator's traffic log tells of one run. An entry is a line
// "SECONDS RX|TX HEX..."; an RX entry is stamped when its first character has
// arrived, a TX entry when its first character is due. Comment lines name
// what the controller did ("# ReprogExecution ..." for an execution byte).
struct LogStats {
  long bytes = 0;       // characters either way
  long answers = 0;     // TX entries that answer a request
  long executions = 0;  // TX entries that are execution bytes
  double turn = 0;      // the program's turnaround, fixed waits left out
  long echoProbes = 0;  // lone 0xFF characters before the first request
};

LogStats ReadTrafficLog(const std::string& log, int baud) {
  const double charTime = 11.0 / baud;
  LogStats st;
  std::istringstream in(log);
  std::string line;
  long transmissions = 0;
  bool have = false, leading = true;
  double lastEnd = 0;
  while (std::getline(in, line)) {
    if (line.find("# ReprogExecution") != std::string::npos) ++st.executions;
    std::istringstream words(line);
    std::string time, dir, byte;
    if (!(words >> time >> dir) || (dir != "RX" && dir != "TX")) continue;
    long n = 0;
    while (words >> byte) ++n;
    st.bytes += n;
    const double stamp = std::strtod(time.c_str(), nullptr);
    const double start = dir == "RX" ? stamp - charTime : stamp;
    if (dir == "TX") ++transmissions;
    if (leading && dir == "RX" && n == 1 && line.find(" RX FF") != std::string::npos)
      ++st.echoProbes;
    else
      leading = false;
    // The program's part: from the end of what was on the line before to
    // the start of its next request, unless that is one of the fixed waits.
    if (dir == "RX" && have) {
      const double gap = start - lastEnd;
      if (gap > 0 && gap < 0.090) st.turn += gap;
    }
    lastEnd = std::max(lastEnd, start + static_cast<double>(n) * charTime);
    have = true;
  }
  st.answers = transmissions - st.executions;
  return st;
}

struct Row {
  int model;
  int baud;
  bool write;
  int exit;
  double wall, wire, pauses, peer, turn, cpu;
  long bytes;
};

}  // namespace

int main(int argc, char** argv) {
  std::string keep;
  bool peerDelays = false;
  bool usage = argc < 2;
  for (int i = 2; i < argc && !usage; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc)
      keep = std::filesystem::absolute(argv[++i]).string();
    else if (a == "--peer-delays")
      peerDelays = true;
    else
      usage = true;
  }
  if (usage) {
    std::cerr << "usage: namelor-bench BUILD_DIR [--keep DIR] [--peer-delays]\n";
    return 2;
  }
  if (!keep.empty()) std::filesystem::create_directories(keep);
  // The simulator's defaults, kept with --peer-delays.
  const double replyDelay = peerDelays ? 0.003 : 0, execDelay = peerDelays ? 0.020 : 0;
  const std::string bin = std::filesystem::absolute(argv[1]).string();
  const std::string cli = bin + "/namelor-cli", sim = bin + "/lorim-sim";
  char tmpl[] = "/tmp/namelor-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);

  std::vector<Row> rows;
  for (int model = 0; model <= 3; ++model) {
    const auto layout = *namelor::ModelLayoutFor(static_cast<std::uint8_t>(model));
    const std::string ext = namelor::ListFileExtension(static_cast<namelor::DeviceModel>(model));
    for (int baud : {9600, 19200}) {
      const int baudIndex = baud == 9600 ? 5 : 6;
      for (bool write : {false, true}) {
        const std::string log = dir + "/sim.log", link = dir + "/com1";
        std::filesystem::remove(log);
        std::vector<std::string> simArgs{sim, "--pty-link", link, "--model", std::to_string(model), "--baud",
                                         std::to_string(baud), "--pace", "--log", log, "--stop-time", "100",
                                         "--restart-time", "200"};
        if (!peerDelays) simArgs.insert(simArgs.end(), {"--reply-delay", "0", "--exec-delay", "0"});
        pid_t simPid = Spawn(simArgs, dir, {}, dir + "/sim.out", dir + "/sim.err");
        for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string file = write ? "list." + ext : "out." + ext;
        if (write) {
          // A list with every name blank but valid: the write sends every block all the same.
          std::ofstream(dir + "/" + file, std::ios::binary)
              << std::string(static_cast<std::size_t>(layout.ListFileRecords()) * 18, '\0');
        } else {
          std::filesystem::remove(dir + "/" + file);
        }
        std::vector<std::string> cliArgs{cli, write ? "write" : "read", "--port", "Com1", "--model",
                                         std::to_string(model), "--net", "0", "--baud", std::to_string(baudIndex),
                                         "--no", "-q"};
        if (write)
          cliArgs.push_back(file);
        else
          cliArgs.insert(cliArgs.end(), {"-o", file});
        const auto start = Clock::now();
        pid_t pid = Spawn(cliArgs, dir, {"NAMELOR_COM1=" + link}, dir + "/cli.out", dir + "/cli.err");
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        kill(simPid, SIGTERM);
        waitpid(simPid, nullptr, 0);

        Row r{};
        r.model = model;
        r.baud = baud;
        r.write = write;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.wall = wall;
        const LogStats st = ReadTrafficLog(ReadAll(log), baud);
        r.bytes = st.bytes;
        r.turn = st.turn;
        r.peer = static_cast<double>(st.answers) * replyDelay + static_cast<double>(st.executions) * execDelay;
        r.wire = static_cast<double>(r.bytes) * 11.0 / baud;
        r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        // The fixed waits: the link-parameters dialog closes at its timer's
        // tick 1 s after it opened; the transfer window at its 500 ms tick
        // after the transfer (counted in full); 1000 ms after the buffer
        // request 0x22 (paged write, base read and write) or before 0x44;
        // the write's stop: the controller's 100 ms and one 100 ms poll pause.
        r.pauses = 1.0 + 0.5;
        if (write) r.pauses += 1.0 + 0.1 + 0.1;
        if (!write && model == 0) r.pauses += 1.0;
        if (write && model == 0) r.pauses += 1.0;  // base: the check read also follows a 0x22 and 1000 ms
        // On a current loop the command first probes for an echo: each
        // attempt that hears none is a 100 ms read and a 100 ms pause.
        r.pauses += 0.2 * static_cast<double>(st.echoProbes);
        if (r.exit != 0) std::cerr << "model " << model << " " << baud << (write ? " write" : " read") << ": exit "
                                   << r.exit << "\n" << ReadAll(dir + "/cli.err");
        if (!keep.empty())
          std::filesystem::copy_file(log,
                                     keep + "/sim-" + std::to_string(model) + "-" + std::to_string(baud) +
                                         (write ? "-write.log" : "-read.log"),
                                     std::filesystem::copy_options::overwrite_existing);
        rows.push_back(r);
      }
    }
  }
  std::filesystem::remove_all(dir);

  std::printf("%-6s %-6s %-6s %5s %7s %8s %8s %8s %7s %7s %7s %8s %6s %s\n", "model", "baud", "op", "exit",
              "bytes", "wall s", "wire s", "pause s", "peer s", "turn s", "ratio", "cpu s", "cpu %", "targets");
  bool allMet = true;
  for (const Row& r : rows) {
    const double ratio = r.wall / (r.wire + r.pauses + r.peer);
    const double cpuPct = 100.0 * r.cpu / r.wall;
    const bool met = r.exit == 0 && ratio <= 1.10 && cpuPct <= 5.0;
    allMet = allMet && met;
    std::printf("%-6d %-6d %-6s %5d %7ld %8.3f %8.3f %8.3f %7.3f %7.3f %7.3f %8.3f %6.2f %s\n", r.model, r.baud,
                r.write ? "write" : "read", r.exit, r.bytes, r.wall, r.wire, r.pauses, r.peer, r.turn, ratio, r.cpu,
                cpuPct, met ? "met" : "MISSED");
  }
  return allMet ? 0 : 1;
}
