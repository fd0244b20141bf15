// Line faults end to end: namelor-cli against lorim-sim's fault options on a
// real pseudo-terminal. Few cases, as the waits cost real seconds here.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli_process.h"
#include "tests/cli_samples.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace std::chrono_literals;

namespace {

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " after " +
         std::to_string(r.seconds) + " s\n--- stderr:\n" + r.err;
}

}  // namespace

TEST(FaultsE2e, ExecutionByteNeverComesWriteFailsAndTheListFileIsKept) {
  TempDir dir;
  const std::string list = ListFileBytes(SampleList(DeviceModel::Model17, 1), DeviceModel::Model17);
  WriteFile(dir / "list.l17", list);
  // No execution byte for the first frame, on all five attempts.
  SimProcess sim(dir.Path(), {"--model", "3", "--stop-time", "100", "--no-exec=5"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult r = RunCli({"write", "--port", "Com1", "--model", "3", "--net", "0", "--baud", "5", "--yes", "list.l17"},
                           dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Нет подтверждения о выполнении команды репрограммации 70"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Список имен не записан"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "list.l17"), list);
  // Five attempts of at most three 2 s reads, the link steps and the stop.
  EXPECT_LT(r.seconds, 5 * 6 + 10.0) << Describe(r);
}

TEST(FaultsE2e, LineDiesDuringAReadNoListIsSavedAndAnOldFileStays) {
  TempDir dir;
  const NameList a = Canonical(SampleList(DeviceModel::Model10Extensible, 0), DeviceModel::Model10Extensible);
  WriteFile(dir / "a.img", ImageOf(a, DeviceModel::Model10Extensible));
  WriteFile(dir / "old.lap", "the engineer's earlier list");
  // Silent from the 10th request frame on: four link requests, then block reads.
  SimProcess sim(dir.Path(), {"--model", "2", "--image", dir / "a.img", "--silent-after", "10"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult r = RunCli({"read", "--port", "Com1", "--model", "2", "--net", "0", "--baud", "5", "--yes", "-o",
                            "old.lap"},
                           dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Список имен не прочитан"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "old.lap"), "the engineer's earlier list");
  // Six tries of a block read that gets no answer (1 s each), the link steps.
  EXPECT_LT(r.seconds, 6 * 1 + 10.0) << Describe(r);
}

// Verify after write: the names area read back and compared with the list written.
struct VerifyCase {
  const char* name;
  std::vector<std::string> simFaults;
  bool verify;
  int exitCode;
  const char* says;  // a text the command line must show
  bool written;      // the controller holds the new list afterwards
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class WriteVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(WriteVerify, ReadBackDecidesTheOutcome) {
  const VerifyCase& c = GetParam();
  TempDir dir;
  const DeviceModel m = DeviceModel::Model17;
  const NameList a = Canonical(SampleList(m, 0), m);
  const NameList b = Canonical(SampleList(m, 1), m);
  WriteFile(dir / "a.img", ImageOf(a, m));
  const std::string list = ListFileBytes(b, m);
  WriteFile(dir / "list.l17", list);
  std::vector<std::string> simArgs = {"--model", "3", "--stop-time", "100", "--image", dir / "a.img"};
  simArgs.insert(simArgs.end(), c.simFaults.begin(), c.simFaults.end());
  std::vector<std::string> args = {"write", "--port", "Com1", "--model", "3", "--net", "0", "--baud", "5", "--no"};
  if (c.verify) args.push_back("--verify");
  args.push_back("list.l17");
  {
    SimProcess sim(dir.Path(), simArgs);
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    ProcessResult r = RunCli(args, dir.Path(), sim.Link(), 60s);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "list.l17"), list);

    // What the controller holds now, read with the program's own read command.
    ProcessResult back = RunCli({"read", "--port", "Com1", "--model", "3", "--net", "0", "--baud", "5", "--no", "-o",
                                 "back.l17"},
                                dir.Path(), sim.Link(), 60s);
    ASSERT_EQ(back.exitCode, 0) << Describe(back);
  }
  const std::string held = ReadFile(dir / "back.l17");
  if (c.written)
    EXPECT_EQ(held, ListFileBytes(b, m));
  else
    EXPECT_NE(held, ListFileBytes(b, m));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, WriteVerify,
    ::testing::Values(
        VerifyCase{"CleanWriteIsVerified", {}, true, 0, "Проверка после записи: список в ЛОРИМ совпадает с записанным",
                   true},
        VerifyCase{"ABlockLeftUnchangedFailsNamingIt",
                   {"--keep-block", "3"},
                   true,
                   1,
                   "Проверка после записи: блок 3 (адрес 8100) в ЛОРИМ отличается от записанного",
                   false},
        VerifyCase{"LostFinishingAcknowledgementWithTheListInPlaceIsWritten",
                   {"--lose-finish-ack"},
                   false,
                   0,
                   "Окончание записи не подтверждено, но список, прочитанный из ЛОРИМ, совпадает с записанным",
                   true}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });
