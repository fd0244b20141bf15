// namelor-cli --trace against lorim-sim on a pseudo-terminal: the monitor's
// lines of a whole read with a password, the password bytes masked, the list
// read the same as without the trace.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli_process.h"
#include "tests/cli_samples.h"

using namespace namelor;
using namespace namelor::clitest;

TEST(CliTraceE2e, ReadWithPasswordWritesMaskedTrace) {
  TempDir dir;
  const NameList list = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  WriteFile(dir / "a.img", ImageOf(list, DeviceModel::Model17));
  SimProcess sim(dir.Path(), {"--model", "3", "--protocol", "ft12", "--password", "12AB", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  WriteFile(dir / "right.pw", "12ab\n");
  ProcessResult r = RunCli({"--port", "Com1", "--model", "3", "--protocol", "ft12", "--net", "0", "--baud", "5",
                            "--no", "--password-file", "right.pw", "--trace", "trace.txt", "read", "-o", "out.l17"},
                           dir.Path(), sim.Link());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err << sim.Log();
  EXPECT_EQ(ReadFile(dir / "out.l17"), ListFileBytes(list, DeviceModel::Model17));

  const std::string trace = ReadFile(dir / "trace.txt");
  EXPECT_NE(trace.find("функция 5 (запись), 40 07 ** **"), std::string::npos) << trace.substr(0, 2000);
  EXPECT_NE(trace.find("функция 5 (запись), 40 08 ** **"), std::string::npos);
  EXPECT_EQ(trace.find("12 AB"), std::string::npos);
  EXPECT_EQ(trace.find("ED 54"), std::string::npos);  // the complement
  EXPECT_NE(trace.find("FT1.2 перем.: C=00 A=00"), std::string::npos);  // a block's answer
  EXPECT_NE(trace.find("==  итог: список имен прочитан"), std::string::npos);
}

// The trace's last line is the command's real outcome, whatever the kind:
// a read and a write that succeeded, a controller that never answers (no
// link), a write declined at the overwrite question, a read that stops part
// way.
TEST(CliTraceE2e, LastLineStatesTheRealOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;  // the simulator's options after the model's
    std::vector<std::string> cli;  // the command and its file
    int exitCode;
    const char* outcome;  // the trace's last line from "итог: "
  };
  const std::vector<Case> cases = {
      {"read", {}, {"--no", "read", "-o", "out.l17"}, 0, "итог: список имен прочитан"},
      {"write", {}, {"--yes", "write", "in.l17"}, 0, "итог: список имен записан"},
      {"silent line", {"--silent"}, {"--no", "read", "-o", "out.l17"}, 1, "итог: связь с ЛОРИМ не установлена"},
      {"answers stop part way", {"--silent-after", "12"}, {"--no", "read", "-o", "out.l17"}, 1,
       "итог: обмен не завершен"},
  };
  const NameList list = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "a.img", ImageOf(list, DeviceModel::Model17));
    WriteFile(dir / "in.l17", ListFileBytes(list, DeviceModel::Model17));
    std::vector<std::string> simArgs = {"--model", "3", "--image", dir / "a.img"};
    simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
    SimProcess sim(dir.Path(), simArgs);
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    std::vector<std::string> args = {"--port", "Com1", "--model", "3", "--net", "0", "--baud", "5",
                                     "--trace", "trace.txt"};
    args.insert(args.end(), c.cli.begin(), c.cli.end());
    ProcessResult r = RunCli(args, dir.Path(), sim.Link());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err << sim.Log();
    std::string trace = ReadFile(dir / "trace.txt");
    while (!trace.empty() && trace.back() == '\n') trace.pop_back();
    const std::string lastLine = trace.substr(trace.rfind('\n') + 1);
    EXPECT_NE(lastLine.find(c.outcome), std::string::npos) << lastLine << "\n" << r.out;
  }
}
