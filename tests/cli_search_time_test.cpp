// The command line's search of every network number on a line with no
// controller, on the simulated line with a virtual clock: every number is
// tried once at the rate given (number 0 by a request, 1..127 by the address
// probe), and the search lasts what those waits add up to: the 1 s time-out
// of the unanswered ENQ, the 100 ms each probe listens, and the characters'
// wire time; no more, and no less (a probe that does not listen could miss a
// controller).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/session.h"
#include "tests/rig.h"
#include "tests/rig_session.h"
#include "tests/test_files.h"

namespace namelor::cli {
namespace {

using namespace std::chrono_literals;

TEST(CommandLineSearch, NoControllerTriesEveryNumberOnceWithinItsWaits) {
  testfiles::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  Options options = testing::CliOptions(Command::Read, dir / "out.l17", dir / "tty", 3);
  options.link = 0;  // RS-232: no echo probe of a current loop first; no number given: the search
  std::string error;
  auto settings = ResolveSettings(options, error);
  ASSERT_TRUE(settings) << error;

  ControllerConfig config;
  config.baud = 9600;
  testing::Rig rig(DeviceModel::Model17, config);
  rig.Sim().Faults().silent = true;

  std::string printed;
  const testing::CliRun run =
      testing::RunCliSession(rig, options, *settings, "", [&printed](const std::string& text) { printed += text; });
  EXPECT_EQ(run.exitCode, kExitFailed);
  const Nanos took = run.took;

  EXPECT_EQ(run.selected, 255);
  EXPECT_NE(printed.find("Параметры связи: не установлена"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Список имен не прочитан: связь с ЛОРИМ не установлена"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.l17"));

  // Number 0: the ENQ of its request, unanswered; then the address
  // characters 1..127, one each, all at 9600 baud.
  const auto& sent = rig.line.HostSent();
  ASSERT_EQ(sent.size(), 128u);
  EXPECT_EQ(sent[0].value, 0x05);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].baud, 9600) << i;
    if (i > 0) {
      EXPECT_EQ(sent[i].value, i) << "the address character of number " << i;
    }
  }

  const Nanos waits = 1s + 127 * 100ms;
  const Nanos wire = 128 * SimLine::CharTime(9600);
  EXPECT_GE(took, waits) << took.count() / 1e9 << " s";
  EXPECT_LE(took, waits + wire + 10ms) << took.count() / 1e9 << " s";
}

}  // namespace
}  // namespace namelor::cli
