// Several controllers on one line, end to end: lorim-sim standing for three
// controllers on one pseudo-terminal (different numbers, one at another
// rate, one of another set), namelor-cli scan listing them, write --net
// writing the two of the right set and skipping the third, reading them back,
// one controller falling silent in the middle of its write, the scan of
// a line with nobody on it within the time the program states (on a
// two-wire loop too), and a scan interrupted in its probes.
//
// Real time is spent here on the address probes (100 ms each) and the
// pauses of a write, so the scans name the numbers they need.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/cli_process.h"
#include "tests/cli_samples.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a row, blanks between them squeezed.
std::string Row(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr DeviceModel kModel = DeviceModel::Model10Extensible;

// Three controllers: 3 and 9 at 9600 baud, 5 at 4800; 9 of the minimal set.
// Fast stop and restart. (The program waits out each answer's wire time at
// the line's rate: a list at 2400 baud would cost seconds for nothing.)
std::vector<std::string> Plant(const std::string& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--net",      "3,5,9",       "--baud",      "5:4800", "--model", "2",
                                "--model",    "9:1",         "--version",   "9:0611", "--stop-time", "0",
                                "--restart-time", "100",     "--image",     dir + "/a.img", "--log", dir + "/line.log"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct Lists {
  NameList a = Canonical(SampleList(kModel, 0), kModel);
  NameList b = Canonical(SampleList(kModel, 1), kModel);
  explicit Lists(const TempDir& dir) {
    WriteFile(dir / "a.img", ImageOf(a, kModel));
    WriteFile(dir / "b.lap", ListFileBytes(b, kModel));
  }
};

// The write of list B into 3, 5 and 9 as model 2.
const std::vector<std::string> kWriteB{"write", "--port", "Com1", "--model", "2", "--net", "3,5,9", "--yes", "b.lap"};

// A run of namelor-cli on the plant that leaves a controller unwritten or
// unread: it ends with status 1; `rows` are the lines it printed.
struct PartialRun {
  ProcessResult result;
  std::vector<std::string> rows;
};
PartialRun RunLeavingOneOut(const std::vector<std::string>& args, const TempDir& dir, const SimProcess& sim) {
  PartialRun run{RunCli(args, dir.Path(), sim.Link(), 90s), {}};
  EXPECT_EQ(run.result.exitCode, 1) << Summary(run.result) << sim.Log();
  run.rows = Lines(run.result.out);
  return run;
}

}  // namespace

TEST(LineE2e, ScanListsTheThreeThenWriteSkipsTheOtherSetAndTheListReadsBack) {
  TempDir dir;
  Lists lists(dir);
  SimProcess sim(dir.Path(), Plant(dir.Path()));
  ASSERT_TRUE(sim.Ready()) << sim.Log();

  // Numbers 1..10 at every rate: exactly the three, each with its own fields.
  ProcessResult scan = RunCli({"scan", "--port", "Com1", "--net", "1-10", "-q"}, dir.Path(), sim.Link());
  ASSERT_EQ(scan.exitCode, 0) << Summary(scan) << sim.Log();
  const auto rows = Lines(scan.out);
  ASSERT_EQ(rows.size(), 4u) << scan.out;
  EXPECT_EQ(Row(rows[1]), "3 9600 2 расширяемый 0523 РАБОТА");
  EXPECT_EQ(Row(rows[2]), "5 4800 2 расширяемый 0523 РАБОТА");
  EXPECT_EQ(Row(rows[3]), "9 9600 1 минимальный 0611 РАБОТА");
  // The scan stopped nobody and sent no password.
  const std::string scanLog = ReadFile(dir / "line.log");
  EXPECT_FALSE(Has(scanLog, ": Stop")) << scanLog;
  EXPECT_FALSE(Has(scanLog, ": WritePassword")) << scanLog;

  // The same as JSON, for scripts.
  ProcessResult json = RunCli({"scan", "--port", "Com1", "--net", "9", "--baud", "9600", "--json"}, dir.Path(), sim.Link());
  ASSERT_EQ(json.exitCode, 0) << Summary(json);
  EXPECT_TRUE(Has(json.out, "{\"net\": 9, \"baud\": 9600, \"model\": 1, ")) << json.out;
  EXPECT_TRUE(Has(json.out, "\"version\": \"0611\", \"mark\": \"01FE\", \"state\": \"running\", \"key_wanted\": false"))
      << json.out;

  // Write list B into all three as model 2: 3 and 5 take it, 9 is skipped.
  const PartialRun write = RunLeavingOneOut(kWriteB, dir, sim);
  const auto& table = write.rows;
  ASSERT_EQ(table.size(), 5u) << write.result.out;
  EXPECT_EQ(Row(table[1]), "3 записан");
  EXPECT_EQ(Row(table[2]), "5 записан");
  EXPECT_TRUE(Has(Row(table[3]), "9 пропущен ")) << table[3];
  EXPECT_TRUE(Has(table[3], "Несоответствие выбранного")) << table[3];
  EXPECT_EQ(table[4], "Записано в ЛОРИМ: 2 из 3");
  // Nothing of the write reached 9: no stop, no buffer, no reprogramming.
  std::string writeLog = ReadFile(dir / "line.log");
  for (const char* entry : {"net 9: Stop", "net 9: Buffer", "net 9: Reprog"})
    EXPECT_FALSE(Has(writeLog, entry)) << entry;
  EXPECT_TRUE(Has(writeLog, "net 5: Buffer")) << "the log names the controllers";

  // Read 3 and 5 back, each into its own file.
  ProcessResult read = RunCli({"read", "--port", "Com1", "--model", "2", "--net", "3,5", "-o", "plant-{net}.lap", "--no"},
                              dir.Path(), sim.Link(), 60s);
  ASSERT_EQ(read.exitCode, 0) << Summary(read);
  EXPECT_EQ(Row(Lines(read.out).back()), "Прочитано из ЛОРИМ: 2 из 2");
  EXPECT_EQ(ReadFile(dir / "plant-3.lap"), ReadFile(dir / "b.lap"));
  EXPECT_EQ(ReadFile(dir / "plant-5.lap"), ReadFile(dir / "b.lap"));
}

TEST(LineE2e, Ft12WriteAndReadOfSeveralControllers) {
  TempDir dir;
  Lists lists(dir);
  // FT1.2 with the CRC in the data, all at 9600 baud; 9 of the minimal set.
  SimProcess sim(dir.Path(), {"--protocol", "ft12", "--crc", "1", "--net", "3,5,9", "--model", "2", "--model", "9:1",
                              "--stop-time", "0", "--restart-time", "100", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  const std::vector<std::string> link{"--port", "Com1", "--model", "2", "--protocol", "ft12", "--crc", "1",
                                      "--baud", "9600"};
  auto withLink = [&](std::vector<std::string> args) {
    args.insert(args.end(), link.begin(), link.end());
    return args;
  };
  const PartialRun write = RunLeavingOneOut(withLink({"write", "--net", "3,5,9", "--yes", "b.lap"}), dir, sim);
  const auto& table = write.rows;
  ASSERT_EQ(table.size(), 5u) << write.result.out;
  EXPECT_EQ(Row(table[1]), "3 записан");
  EXPECT_EQ(Row(table[2]), "5 записан");
  EXPECT_TRUE(Has(Row(table[3]), "9 пропущен ")) << table[3];

  RunLeavingOneOut(withLink({"read", "--net", "3,5,9", "-o", "r{net}.lap", "--no"}), dir, sim);
  EXPECT_EQ(ReadFile(dir / "r3.lap"), ReadFile(dir / "b.lap"));
  EXPECT_EQ(ReadFile(dir / "r5.lap"), ReadFile(dir / "b.lap"));
  EXPECT_FALSE(fs::exists(dir / "r9.lap"));
}

TEST(LineE2e, AControllerFallingSilentInItsWriteFailsAloneAndTheOthersAreWritten) {
  TempDir dir;
  Lists lists(dir);
  // All three of the same set; 5 answers its first nine requests (the search,
  // the checks, the stop and the buffer) and then nothing: it falls silent
  // once its reprogramming begins.
  SimProcess sim(dir.Path(), Plant(dir.Path(), {"--model", "9:2", "--silent-after", "5:9"}));
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  const PartialRun write = RunLeavingOneOut(kWriteB, dir, sim);
  const auto& table = write.rows;
  ASSERT_EQ(table.size(), 5u) << write.result.out;
  EXPECT_EQ(Row(table[1]), "3 записан");
  EXPECT_TRUE(Has(Row(table[2]), "5 ошибка ")) << table[2];
  EXPECT_EQ(Row(table[3]), "9 записан");
  EXPECT_EQ(table[4], "Записано в ЛОРИМ: 2 из 3");
  EXPECT_TRUE(Has(ReadFile(dir / "line.log"), "net 5: Buffer done 55")) << "5 fell silent inside its write";
  EXPECT_FALSE(Has(write.result.err + write.result.out, "3 из 3"));

  // --stop-on-error: the first failure ends the run; 9 is not tried.
  ProcessResult stopped = RunCli({"write", "--port", "Com1", "--model", "2", "--net", "5,9", "--stop-on-error", "--yes",
                                  "--baud", "4800", "b.lap"},
                                 dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(stopped.exitCode, 1) << Summary(stopped);
  const auto rows = Lines(stopped.out);
  ASSERT_EQ(rows.size(), 4u) << stopped.out;
  EXPECT_TRUE(Has(Row(rows[1]), "5 ошибка ")) << rows[1];
  EXPECT_EQ(Row(rows[2]), "9 не выполнен остановлено после ошибки (--stop-on-error)");
}

TEST(LineE2e, AScanOfAnEmptyLineEndsWithinTheStatedBound) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--silent"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult help = RunCli({"--help"}, dir.Path());
  EXPECT_TRUE(Has(help.out, "Время опроса линии без контроллеров не более: традиционный протокол - ")) << help.out;

  ProcessResult scan = RunCli({"scan", "--port", "Com1", "--baud", "9600"}, dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(scan.exitCode, 1) << Summary(scan);
  ASSERT_EQ(Lines(scan.out).size(), 1u) << scan.out;  // the heading alone
  // "без ответов не более 13,6 с": the bound the program states for this scan.
  const std::string key = "без ответов не более ";
  const auto at = scan.err.find(key);
  ASSERT_NE(at, std::string::npos) << scan.err;
  std::string number = scan.err.substr(at + key.size(), scan.err.find(' ', at + key.size()) - at - key.size());
  for (char& c : number)
    if (c == ',') c = '.';
  const double bound = std::stod(number);
  EXPECT_GT(bound, 12.7);  // 127 probes of 100 ms at least
  EXPECT_LE(scan.seconds, bound) << Summary(scan);
}

// The same on a two-wire current loop (lorim-sim --echo: every byte comes
// back), which the program finds by its echo probe: twenty empty numbers,
// each one's address coming back from the line, take no longer than the
// bound the program states, as the scan measures itself and as a whole.
TEST(LineE2e, ATwoWireScanOfEmptyNumbersEndsWithinTheStatedBound) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--silent", "--echo"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult scan =
      RunCli({"scan", "--port", "Com1", "--baud", "9600", "--link", "1", "--net", "1-20"}, dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(scan.exitCode, 1) << Summary(scan);
  auto number = [&](const std::string& key) {
    const auto at = scan.err.find(key);
    if (at == std::string::npos) return -1.0;
    std::string n = scan.err.substr(at + key.size(), scan.err.find(' ', at + key.size()) - at - key.size());
    for (char& c : n)
      if (c == ',') c = '.';
    return std::stod(n);
  };
  const double bound = number("без ответов не более ");
  const double took = number("Опрос линии завершен за ");
  ASSERT_GT(bound, 2.0) << scan.err;  // 20 probes of 100 ms at least
  ASSERT_GE(took, 0.0) << scan.err;
  EXPECT_LE(took, bound) << scan.err;
  std::printf("two-wire scan of 20 empty numbers over a pty: %.1f s (program %.2f s), bound %.1f s\n", took,
              scan.seconds, bound);
}

// An interrupt (SIGINT, as Ctrl-C sends it) in the middle of a scan ends it
// at once, and the port is left in the settings it had before: not in the
// mark or space parity of the address probes.
TEST(LineE2e, AnInterruptedScanLeavesNoAddressParityOnThePort) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--silent"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  const int look = open(sim.Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(look, &before), 0);
  const int out = open((dir / "scan.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((dir / "scan.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = Spawn({CliPath(), "scan", "--port", "Com1", "--baud", "9600"}, dir.Path(),
                          {"NAMELOR_COM1=" + sim.Link()}, out, err);
  close(out);
  close(err);
  ASSERT_GT(pid, 0);
  // Well into the probes of the numbers: the port is in the data format then.
  termios during{};
  bool probing = false;
  for (int i = 0; i < 300 && !probing; ++i) {
    std::this_thread::sleep_for(10ms);
    probing = tcgetattr(look, &during) == 0 && (during.c_cflag & CMSPAR) != 0;
  }
  std::this_thread::sleep_for(300ms);
  const auto interrupted = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i) std::this_thread::sleep_for(10ms);
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(dir / "scan.err");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(probing) << "the scan never set the address format";
  EXPECT_LT(after, 1.0);
  EXPECT_NE(ReadFile(dir / "scan.err").find("Опрос линии прерван"), std::string::npos) << ReadFile(dir / "scan.err");
  termios left{};
  ASSERT_EQ(tcgetattr(look, &left), 0);
  EXPECT_EQ(left.c_cflag & CMSPAR, 0u);
  EXPECT_EQ(left.c_cflag, before.c_cflag);
  close(look);
}
