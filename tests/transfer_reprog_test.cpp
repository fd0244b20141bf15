// The reprogramming exchange's own pieces: the texts of the execution byte
// and the dropping of the echo on a two-wire loop.
#include <gtest/gtest.h>

#include "transfer/reprog.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;

// Everything here is local to this file.
namespace {

struct ExecutionTextCase {
  std::uint8_t byte;
  std::string text;
};
std::ostream& operator<<(std::ostream& os, const ExecutionTextCase& c) { return os << static_cast<int>(c.byte); }

class ExecutionTexts : public ::testing::TestWithParam<ExecutionTextCase> {};

TEST_P(ExecutionTexts, TestedInOrderWithTheByteInBrackets) {
  EXPECT_EQ(ExecutionErrorText(GetParam().byte), GetParam().text);
}

const std::string kDeveloper = "\rОбратитесь к разработчику";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionTexts,
    ::testing::Values(
        ExecutionTextCase{0x62, "Не установлена перемычка программирования\rПеревключите, пожалуйста, ЛОРИМ  (62)"},
        // Bit 0x08 is tested before 0x20 and 0x40.
        ExecutionTextCase{0x28, "Напряжение программирования вне допуска" + kDeveloper + "  (28)"},
        ExecutionTextCase{0x6A, "Напряжение программирования вне допуска" + kDeveloper + "  (6A)"},
        ExecutionTextCase{0x60, "Ошибка стирания микросхемы" + kDeveloper + "  (60)"},
        ExecutionTextCase{0x40, "Cтирание микросхемы приостановлено" + kDeveloper + "  (40)"},
        ExecutionTextCase{0x01, "Ошибка программирования 01" + kDeveloper + "  (01)"},
        ExecutionTextCase{0x82, "Ошибка программирования 82" + kDeveloper + "  (82)"}));

TEST(SkipEcho, StopsAtTheFirstEmptyReadOrAfterN) {
  struct {
    std::size_t waiting;  // echo bytes on their way
    std::size_t n;
    std::size_t left;  // bytes still to read afterwards
    bool waitedForNothing;
  } cases[] = {{2, 2, 0, false}, {5, 2, 3, false}, {3, 131, 0, true}, {0, 2, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waiting);
    Rig rig(DeviceModel::Model10Extensible);
    rig.line.AttachPeer(nullptr);
    rig.port.OpenPort("Com1", 5, 1);
    rig.port.SetReadTimeout(std::chrono::seconds(2));
    rig.line.PeerSend(std::vector<std::uint8_t>(c.waiting, 0xAB));
    const Nanos start = rig.clock.Now();
    SkipEcho(rig.port, c.n);
    // An empty read is one whole read time-out.
    EXPECT_EQ(rig.clock.Now() - start >= std::chrono::seconds(2), c.waitedForNothing);
    std::uint8_t buf[16];
    rig.port.SetReadTimeout(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.port.PortRead(buf, sizeof buf), c.left);
  }
}

}  // namespace
