// namelor-cli against lorim-sim on a real pseudo-terminal, both run as the
// built programs: reading what the simulated controller holds, writing a
// list and reading it back byte for byte, for every model and protocol; the
// network-number search; a wrong password; the four-wire refusal; a failed
// write; and a line with no controller on it.
//
// The real waits of the protocol cost real time here (the dialog's timer of
// 1 s, the pauses of 1 s around the reprogramming buffer, the address probes
// of 100 ms), so each case names the network number and rate it needs.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/link_settings.h"
#include "tests/cli_process.h"
#include "tests/cli_samples.h"

using namespace namelor;
using namespace namelor::clitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct ModelCase {
  DeviceModel model;
  const char* protocol;  // "trad" or "ft12"
  int crc;
  int net;
  bool viaNameCfg;  // the settings come from Name.Cfg instead of options
};

std::string Ext(DeviceModel m) { return ListFileExtension(m); }

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "model " << static_cast<int>(c.model) << ", " << c.protocol << ", crc " << c.crc << ", net " << c.net
      << (c.viaNameCfg ? ", Name.Cfg" : "");
}

std::string CaseName(const ::testing::TestParamInfo<ModelCase>& info) {
  const auto& c = info.param;
  return "Model" + std::to_string(static_cast<int>(c.model)) + "_" + c.protocol + "_crc" + std::to_string(c.crc) +
         "_net" + std::to_string(c.net) + (c.viaNameCfg ? "_NameCfg" : "");
}

// The simulator's options for a case; fast stop and restart.
std::vector<std::string> SimArgs(const ModelCase& c) {
  return {"--model", std::to_string(static_cast<int>(c.model)), "--protocol", c.protocol, "--crc", std::to_string(c.crc),
          "--net", std::to_string(c.net), "--stop-time", "100", "--restart-time", "200"};
}

// The link options of namelor-cli for a case, or nothing when Name.Cfg gives them.
std::vector<std::string> LinkArgs(const ModelCase& c) {
  std::vector<std::string> a{"--net", std::to_string(c.net), "--baud", "5"};
  if (c.viaNameCfg) return a;
  a.insert(a.end(), {"--port", "Com1", "--model", std::to_string(static_cast<int>(c.model)), "--protocol", c.protocol});
  if (std::string(c.protocol) == "ft12") a.insert(a.end(), {"--crc", std::to_string(c.crc)});
  return a;
}

std::string NameCfgFor(const ModelCase& c) {
  LinkSettings s;
  s.PortIndex = 0;
  s.Model = static_cast<std::uint8_t>(c.model);
  s.Link = c.model == DeviceModel::Model10Extensible ? 1 : 0;
  s.Protocol = std::string(c.protocol) == "ft12" ? 1 : 0;
  s.Crc = static_cast<std::uint8_t>(c.crc);
  auto bytes = s.ToBytes();
  return std::string(bytes.begin(), bytes.end());
}

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " after " +
         std::to_string(r.seconds) + " s\n--- stderr:\n" + r.err;
}

}  // namespace

class CliModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CliModels, ReadsTheControllerThenWritesAListAndReadsItBack) {
  const ModelCase c = GetParam();
  TempDir dir;
  const std::string ext = Ext(c.model);

  // The controller holds list A; list B is to be written. Both are in the form
  // that a controller gives back, so that a read-back can match byte for byte.
  const NameList a = Canonical(SampleList(c.model, 0), c.model);
  const NameList b = Canonical(SampleList(c.model, 1), c.model);
  WriteFile(dir / "a.img", ImageOf(a, c.model));
  WriteFile(dir / ("b." + ext), ListFileBytes(b, c.model));
  if (c.viaNameCfg) WriteFile(dir / "Name.Cfg", NameCfgFor(c));

  std::vector<std::string> simArgs = SimArgs(c);
  simArgs.insert(simArgs.end(), {"--image", dir / "a.img"});
  SimProcess sim(dir.Path(), simArgs);
  ASSERT_TRUE(sim.Ready()) << sim.Log();

  auto run = [&](std::vector<std::string> args, const std::string& answer) {
    auto link = LinkArgs(c);
    args.insert(args.end(), link.begin(), link.end());
    args.push_back(answer);
    return RunCli(args, dir.Path(), sim.Link());
  };

  // Read what the controller holds.
  ProcessResult read1 = run({"read", "-o", "a-read." + ext}, "--no");
  ASSERT_EQ(read1.exitCode, 0) << Describe(read1) << sim.Log();
  EXPECT_EQ(ReadFile(dir / ("a-read." + ext)), ListFileBytes(a, c.model));
  EXPECT_NE(read1.err.find("Список имен прочитан из ЛОРИМ"), std::string::npos) << read1.err;

  // Write list B (Yes to the overwrite question of the base set and to the restart).
  ProcessResult write = run({"write", "b." + ext}, "--yes");
  ASSERT_EQ(write.exitCode, 0) << Describe(write) << sim.Log();
  EXPECT_NE(write.err.find("записан в ЛОРИМ"), std::string::npos) << write.err;
  EXPECT_EQ(write.err.find("не полностью"), std::string::npos) << write.err;

  // Read it back.
  ProcessResult read2 = run({"read", "-o", "b-read." + ext}, "--no");
  ASSERT_EQ(read2.exitCode, 0) << Describe(read2) << sim.Log();
  EXPECT_EQ(ReadFile(dir / ("b-read." + ext)), ReadFile(dir / ("b." + ext)));

  // The command line never writes Name.Cfg.
  if (c.viaNameCfg)
    EXPECT_EQ(ReadFile(dir / "Name.Cfg"), NameCfgFor(c));
  else
    EXPECT_FALSE(fs::exists(dir / "Name.Cfg"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, CliModels,
    ::testing::Values(ModelCase{DeviceModel::Model10Base, "trad", 0, 0, false},
                      ModelCase{DeviceModel::Model10Minimal, "trad", 0, 0, true},
                      ModelCase{DeviceModel::Model10Extensible, "trad", 0, 0, false},
                      ModelCase{DeviceModel::Model17, "trad", 0, 0, false},
                      ModelCase{DeviceModel::Model10Minimal, "ft12", 0, 5, false},
                      ModelCase{DeviceModel::Model10Extensible, "ft12", 1, 0, true},
                      ModelCase{DeviceModel::Model17, "ft12", 2, 12, false}),
    CaseName);

TEST(CliE2e, SearchFindsANonZeroNetworkNumber) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--model", "3", "--net", "3", "--baud", "4800"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  // The check box ticked (no --net): numbers 0, 1, 2, 3 are tried at 4800
  // baud. The port is given as a device path, with no NAMELOR_COM1.
  ProcessResult r = RunCli({"read", "--port", sim.Link(), "--model", "3", "--baud", "4800", "--no", "-o", "out.l17"},
                           dir.Path());
  ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim.Log();
  EXPECT_NE(r.err.find("Сетевой номер  3,  Скорость обмена   4800 бод"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(dir / "out.l17"), 5202u);
}

// The simulator hears only its own rate, as a controller on a wire: the
// search of the rates passes 300..4800 and settles on 9600.
TEST(CliE2e, SearchOfTheRateFindsTheControllersRate) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--model", "3", "--baud", "9600"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult r = RunCli({"read", "--port", sim.Link(), "--model", "3", "--net", "0", "--no", "-o", "out.l17"},
                           dir.Path(), "", 120s);
  ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim.Log();
  EXPECT_NE(r.err.find("Скорость обмена   9600 бод"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(dir / "out.l17"), 5202u);
}

TEST(CliE2e, PasswordFromAFileOpensTheNamesAreaAndAWrongOneDoesNot) {
  TempDir dir;
  const NameList list = Canonical(SampleList(DeviceModel::Model17, 0), DeviceModel::Model17);
  WriteFile(dir / "a.img", ImageOf(list, DeviceModel::Model17));
  // FT1.2: a controller that wants the password answers a block read with 0xE5 at once.
  SimProcess sim(dir.Path(), {"--model", "3", "--protocol", "ft12", "--password", "12AB", "--image", dir / "a.img"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  const std::vector<std::string> link{"--port", "Com1", "--model", "3", "--protocol", "ft12", "--net", "0",
                                      "--baud", "5", "--no"};

  WriteFile(dir / "wrong.pw", "4321\n");
  auto args = link;
  args.insert(args.end(), {"--password-file", "wrong.pw", "read", "-o", "wrong.l17"});
  ProcessResult wrong = RunCli(args, dir.Path(), sim.Link());
  EXPECT_EQ(wrong.exitCode, 1) << Describe(wrong);
  EXPECT_FALSE(fs::exists(dir / "wrong.l17"));
  EXPECT_NE(wrong.err.find("Список имен не прочитан"), std::string::npos) << wrong.err;

  WriteFile(dir / "right.pw", "12ab\r\n");
  args = link;
  args.insert(args.end(), {"--password-file", "right.pw", "read", "-o", "right.l17"});
  ProcessResult right = RunCli(args, dir.Path(), sim.Link());
  ASSERT_EQ(right.exitCode, 0) << Describe(right) << sim.Log();
  EXPECT_EQ(ReadFile(dir / "right.l17"), ListFileBytes(list, DeviceModel::Model17));
  // The password appears nowhere in what the program prints.
  EXPECT_EQ(right.err.find("12ab"), std::string::npos);
  EXPECT_EQ(right.err.find("12AB"), std::string::npos);
}

TEST(CliE2e, WriteOverATwoWireLoopToAModel10SetIsRefused) {
  TempDir dir;
  WriteFile(dir / "list.lam", ListFileBytes(SampleList(DeviceModel::Model10Minimal), DeviceModel::Model10Minimal));
  // A line that echoes every byte: the echo probe finds a two-wire loop.
  SimProcess sim(dir.Path(), {"--model", "1", "--echo"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult r = RunCli({"write", "--port", "Com1", "--model", "1", "--link", "1", "--yes", "list.lam"},
                           dir.Path(), sim.Link(), 20s);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Запись имен в ЛОРИМ 10 возможна только \nпо четырехпроводной линии связи"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("записан в ЛОРИМ"), std::string::npos) << r.err;
  EXPECT_LT(r.seconds, 10.0);
}

TEST(CliE2e, AFailedWriteIsNotReportedAsWritten) {
  TempDir dir;
  WriteFile(dir / "list.lap", ListFileBytes(SampleList(DeviceModel::Model10Extensible), DeviceModel::Model10Extensible));
  // No programming jumper: every execution byte is 0x62.
  SimProcess sim(dir.Path(), {"--model", "2", "--no-jumper", "--stop-time", "100"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  ProcessResult r = RunCli({"write", "--port", "Com1", "--model", "2", "--net", "0", "--baud", "5", "--yes", "list.lap"},
                           dir.Path(), sim.Link());
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Список имен не записан"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("записан в ЛОРИМ"), std::string::npos) << r.err;
}

TEST(CliE2e, NoControllerOnTheLineEndsWithNotEstablishedInBoundedTime) {
  TempDir dir;
  SimProcess sim(dir.Path(), {"--model", "2", "--silent"});
  ASSERT_TRUE(sim.Ready()) << sim.Log();
  // One network number at one rate, tried by the 100 ms address probe (the
  // search of every number is timed on the simulated line).
  ProcessResult r = RunCli({"read", "--port", "Com1", "--model", "2", "--net", "3", "--baud", "5", "--no", "-o", "out.lap"},
                           dir.Path(), sim.Link(), 60s);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Параметры связи: не установлена"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Список имен не прочитан: связь с ЛОРИМ не установлена"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.lap"));
  EXPECT_LT(r.seconds, 10.0) << Describe(r);
  EXPECT_FALSE(fs::exists(dir / "Name.Cfg"));
}
