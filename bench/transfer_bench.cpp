// namelor-bench: full reads and writes of every model through namelor-cli,
// over a pseudo-terminal, against lorim-sim sending its answers at the line
// rate (--pace), at 9600 and 19200 baud. For each run: the wall time, the
// wire time of the bytes exchanged (11 bits a character, counted in the
// simulator's traffic log), the fixed pauses of the procedures, the ratio of
// the wall time to wire time plus pauses, and the CPU time of namelor-cli.
//
// usage: namelor-bench BUILD_DIR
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

struct Child {
  pid_t pid = -1;
};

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

// Bytes in the traffic log, either way.
long CountLoggedBytes(const std::string& log) {
  std::istringstream in(log);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, dir, byte;
    if (!(words >> time >> dir) || (dir != "RX" && dir != "TX")) continue;
    while (words >> byte) ++n;
  }
  return n;
}

struct Row {
  int model;
  int baud;
  bool write;
  int exit;
  double wall, wire, pauses, cpu;
  long bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: namelor-bench BUILD_DIR\n";
    return 2;
  }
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
        r.bytes = CountLoggedBytes(ReadAll(log));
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
        if (r.exit != 0) std::cerr << "model " << model << " " << baud << (write ? " write" : " read") << ": exit "
                                   << r.exit << "\n" << ReadAll(dir + "/cli.err");
        rows.push_back(r);
      }
    }
  }
  std::filesystem::remove_all(dir);

  std::printf("%-6s %-6s %-6s %5s %7s %8s %8s %8s %7s %8s %6s %s\n", "model", "baud", "op", "exit", "bytes",
              "wall s", "wire s", "pause s", "ratio", "cpu s", "cpu %", "targets");
  bool allMet = true;
  for (const Row& r : rows) {
    const double ratio = r.wall / (r.wire + r.pauses);
    const double cpuPct = 100.0 * r.cpu / r.wall;
    const bool met = r.exit == 0 && ratio <= 1.10 && cpuPct <= 5.0;
    allMet = allMet && met;
    std::printf("%-6d %-6d %-6s %5d %7ld %8.3f %8.3f %8.3f %7.3f %8.3f %6.2f %s\n", r.model, r.baud,
                r.write ? "write" : "read", r.exit, r.bytes, r.wall, r.wire, r.pauses, ratio, r.cpu, cpuPct,
                met ? "met" : "MISSED");
  }
  return allMet ? 0 : 1;
}
