// Control of the controller from the transfer window, against the simulator:
// reading the state, stopping, restarting, waiting for a mode and the goodbye.
#include <gtest/gtest.h>

#include "names/image_codec.h"
#include "tests/rig.h"
#include "tests/sim_log.h"
#include "tests/case_names.h"

using namespace namelor;
using namespace namelor::testing;

// Everything here is local to this file.
namespace {

// The tests run a Transfer against a rig that joins a simulated controller, the line, a clock and
// a scripted window. The usual order is to connect, clear the logs so that only the tested step is
// counted, set faults and answers, call one method, and then compare the controller's log, the
// texts shown and the shared state. The controller mode and the transfer result live in that
// shared state, so they outlast a single Transfer. Parameterised tables cover stopping, restarting
// and the goodbye; the last group runs the window as a whole, including its gauges, timer and
// retry.
const char* const kNoAnswer = "Ничего мне Блок не отвечает ... Попробуйте перевключить ЛОРИМ ";
const char* const kCannotStop =
    "Невозможно перевести ЛОРИМ в состояние СТОП\rпроверьте достоверность введенного пароля ЛОРИМ";
const char* const kRestartQuestion = "Перезапустить ЛОРИМ?";

std::size_t Count(const std::vector<LogEntry>& log, Handled what) { return EntriesOf(log, what).size(); }

// ---------------------------------------------------------------- EnsureStopped

struct StopCase {
  const char* what;
  // This is the mode the simulated controller is really in, whatever state byte the fault below
  // makes it report.
  ControllerRunMode initial;
  // When set, this byte is reported as the state in place of the real one; when empty, the real
  // state is seen.
  std::optional<std::uint8_t> forcedS1;
  ControllerMode before;  // ControllerMode left by an earlier transfer
  // The simulator accepts the stop request but keeps running.
  bool refuseStop;
  bool stopSent;
  bool message;  // the "cannot stop" message
  // This is the mode left in the shared state afterwards; a controller found restarting is
  // recorded as Stopped.
  ControllerMode after;
  const char* lastModeLine;
};
// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class EnsureStoppedCases : public ::testing::TestWithParam<StopCase> {};

TEST_P(EnsureStoppedCases, StopOnlyWhenRunning) {
  const auto p = GetParam();
  ControllerConfig c;
  c.initialMode = p.initial;
  Rig rig(DeviceModel::Model10Base, c);
  ASSERT_TRUE(rig.Connect());
  // Clearing after the connection makes the first log entry the first request of EnsureStopped,
  // which the check on log.front() relies on.
  rig.Sim().ClearLog();
  // The faults are set only now so that they do not disturb the connection.
  rig.Sim().Faults().forcedS1 = p.forcedS1;
  rig.Sim().Faults().refuseStop = p.refuseStop;
  // The remembered mode decides how the state 0x18 is read, so it must be in place before the
  // call.
  rig.state.controllerMode = p.before;

  Transfer t(rig.state, rig.port, rig.transferView);
  const Nanos start = rig.clock.Now();
  const int result = t.EnsureStopped();

  const auto& log = rig.Sim().Log();
  EXPECT_EQ(Count(log, Handled::Stop), p.stopSent ? 1u : 0u);
  EXPECT_EQ(log.front().what, Handled::ReadStatus) << "the state is read first";
  EXPECT_EQ(rig.state.controllerMode, p.after);
  EXPECT_EQ(rig.transferView.label3.back(), p.lastModeLine);
  // The return value is 0 even when the controller could not be stopped; the outcome is found in
  // controllerMode and in the message.
  EXPECT_EQ(result, 0);
  if (p.message) {
    ASSERT_EQ(rig.transferView.script.messages, std::vector<std::string>{kCannotStop});
    // The no-answer note comes first, after 17 units of waiting.
    const auto& ev = rig.transferView.events;
    // The size is checked first because ev.size() - 2 would wrap round for a shorter list.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[ev.size() - 2], std::string("label3: ") + kNoAnswer);
    EXPECT_EQ(ev.back(), std::string("message: ") + kCannotStop);
    // The time is taken from the rig's clock. It is a lower bound, since the requests themselves
    // may add to the wait.
    EXPECT_GE(rig.clock.Now() - start, 17 * kLinkTimeUnit);
  } else {
    EXPECT_TRUE(rig.transferView.script.messages.empty());
  }
}

// State 0x18 does not name a mode, so the earlier one is used. After Stopped or Restarting no stop
// is sent. After Running a stop is sent, but the state stays 0x18, the mode stays Running and the
// wait ends in the message. State 0x10 counts as restarting and needs no stop either.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureStoppedCases,
    ::testing::Values(StopCase{"already stopped", ControllerRunMode::Stopped, std::nullopt, ControllerMode::Running,
                               false, false, false, ControllerMode::Stopped, "Режим: ОСТАНОВ"},
                      StopCase{"restarting", ControllerRunMode::Running, 0x10, ControllerMode::Running, false, false,
                               false, ControllerMode::Stopped, "Режим: ПЕРЕЗАПУСК"},
                      StopCase{"0x18 after a stopped one", ControllerRunMode::Running, 0x18, ControllerMode::Stopped,
                               false, false, false, ControllerMode::Stopped, "Режим: ОСТАНОВ"},
                      StopCase{"0x18 after a restarting one", ControllerRunMode::Running, 0x18,
                               ControllerMode::Restarting, false, false, false, ControllerMode::Stopped,
                               "Режим: ПЕРЕЗАПУСК"},
                      StopCase{"0x18 after a running one", ControllerRunMode::Running, 0x18, ControllerMode::Running,
                               false, true, true, ControllerMode::Running, kNoAnswer},
                      StopCase{"running, stops", ControllerRunMode::Running, std::nullopt, ControllerMode::Running,
                               false, true, false, ControllerMode::Stopped, "Режим: ОСТАНОВ"},
                      StopCase{"running, stop taken but never carried out", ControllerRunMode::Running, std::nullopt,
                               ControllerMode::Running, true, true, true, ControllerMode::Running, kNoAnswer}),
    namelor::testing::ByCaseName());

TEST(EnsureStopped, ModeZeroEighteenKeepsTheModeOfAnEarlierTransfer) {
  ControllerConfig c;
  c.initialMode = ControllerRunMode::Stopped;
  Rig rig(DeviceModel::Model10Base, c);
  ASSERT_TRUE(rig.Connect());
  {
    // The first Transfer is gone before the second is made, so the mode can only be carried over
    // by the shared state.
    Transfer first(rig.state, rig.port, rig.transferView);
    first.EnsureStopped();
  }
  ASSERT_EQ(rig.state.controllerMode, ControllerMode::Stopped);
  rig.Sim().ClearLog();
  // From here the state byte no longer tells the mode; the second call has only the remembered
  // Stopped to go by.
  rig.Sim().Faults().forcedS1 = 0x18;
  Transfer second(rig.state, rig.port, rig.transferView);
  second.EnsureStopped();
  EXPECT_EQ(Count(rig.Sim().Log(), Handled::Stop), 0u);
  EXPECT_EQ(rig.state.controllerMode, ControllerMode::Stopped);
}

TEST(EnsureStopped, KeyQuestionNoSendsNoStopAndTheReadGoesOn) {
  Rig rig(DeviceModel::Model10Base);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  rig.Sim().SetKeyMissing(true);
  // Answers are used in the order the questions come up, and declining the key must not cancel the
  // read.
  rig.transferView.script.answers = {false, false};  // the key; the restart
  EXPECT_EQ(rig.Run(false), kListRead);
  EXPECT_EQ(rig.transferView.script.questions,
            (std::vector<std::string>{"Установите электронный ключ ", kRestartQuestion}));
  const auto& log = rig.Sim().Log();
  EXPECT_EQ(Count(log, Handled::Stop), 0u);
  // The base model's 4096 bytes are read as 32 blocks of 128, so the count shows that the whole
  // list was read.
  EXPECT_EQ(Count(log, Handled::ReadBlock128), 32u);
}

TEST(EnsureStopped, KeyQuestionYesStops) {
  Rig rig(DeviceModel::Model10Base);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  rig.Sim().SetKeyMissing(true);
  // One answer is enough, because EnsureStopped is called directly and the restart question
  // belongs to a full run.
  rig.transferView.script.answers = {true};
  Transfer t(rig.state, rig.port, rig.transferView);
  t.EnsureStopped();
  EXPECT_EQ(Count(rig.Sim().Log(), Handled::Stop), 1u);
  EXPECT_EQ(rig.state.controllerMode, ControllerMode::Stopped);
}

TEST(EnsureStopped, FailedStateReadShowsTheStatusAndSendsNothingElse) {
  Rig rig(DeviceModel::Model10Base);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  // The next request, which is the state read, is refused.
  rig.Sim().Faults().rejectNext = 1;
  Transfer t(rig.state, rig.port, rig.transferView);
  EXPECT_EQ(t.EnsureStopped(), 0) << "the failed state read is shown, not taken as the outcome";
  EXPECT_EQ(rig.transferView.statuses.back(), "Cтатус: несовп КС передачи");
  // A single entry means that the state read was not repeated and no stop followed it.
  EXPECT_EQ(rig.Sim().Log().size(), 1u);
  EXPECT_TRUE(rig.transferView.script.questions.empty());
}

// ---------------------------------------------------------------- OfferRestart

struct RestartCase {
  const char* what;
  bool yes;
  int rejected;       // restart requests refused in a row
  int restartFrames;  // restart requests sent
  // This is the last text in the mode label; it is not compared when the answer is No, since the
  // label then stays untouched.
  const char* lastModeLine;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.what; }

class OfferRestartCases : public ::testing::TestWithParam<RestartCase> {};

TEST_P(OfferRestartCases, RestartRequestsThenTheWaitForRunning) {
  const auto p = GetParam();
  ControllerConfig c;
  c.initialMode = ControllerRunMode::Stopped;
  Rig rig(DeviceModel::Model10Base, c);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  // The raw bytes are cleared as well, because the restart requests are counted on the line: a
  // refused one is logged as a bad frame and not as a restart.
  rig.line.ClearHostSent();
  rig.Sim().Faults().rejectNext = p.rejected;
  rig.transferView.script.answers = {p.yes};
  // The value 42 is an arbitrary marker; any write to the result by OfferRestart would replace it.
  rig.state.transferResult = 42;

  Transfer t(rig.state, rig.port, rig.transferView);
  t.OfferRestart();

  EXPECT_EQ(rig.transferView.script.questions, std::vector<std::string>{kRestartQuestion});
  EXPECT_EQ(CountSequence(rig.line.HostSent(), TraditionalFrameOf(RestartController())), p.restartFrames);
  const auto& log = rig.Sim().Log();
  if (!p.yes) {
    EXPECT_TRUE(rig.line.HostSent().empty()) << "no request, no wait";
    EXPECT_TRUE(rig.transferView.label3.empty());
  } else {
    EXPECT_EQ(rig.transferView.label3.front(), "минуточку ...");
    // The wait polls the state after the last restart request.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().what, Handled::ReadStatus);
    EXPECT_EQ(rig.transferView.label3.back(), p.lastModeLine);
  }
  EXPECT_EQ(rig.state.transferResult, 42) << "OfferRestart keeps the result";
}

// Requests stop at the first one accepted, with three at most: two refusals give 2 + 1 = 3 frames,
// and three refusals also give 3, with no fourth attempt.
INSTANTIATE_TEST_SUITE_P(Cases, OfferRestartCases,
                         ::testing::Values(RestartCase{"No", false, 0, 0, ""},
                                           RestartCase{"Yes", true, 0, 1, "Режим: РАБОТА"},
                                           RestartCase{"Yes, two refused", true, 2, 3, "Режим: РАБОТА"},
                                           // The controller never restarts; the wait runs out.
                                           RestartCase{"Yes, three refused", true, 3, 3, kNoAnswer}),
                         namelor::testing::ByCaseName());

TEST(OfferRestart, ThreeFailedRestartsStillWaitForRunning) {
  ControllerConfig c;
  c.initialMode = ControllerRunMode::Stopped;
  Rig rig(DeviceModel::Model10Base, c);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  // The three refusals are used up by the three restart requests, so the state reads that follow
  // are answered normally.
  rig.Sim().Faults().rejectNext = 3;
  rig.transferView.script.answers = {true};
  Transfer t(rig.state, rig.port, rig.transferView);
  const Nanos start = rig.clock.Now();
  t.OfferRestart();
  const auto& log = rig.Sim().Log();
  // Three refused requests and at least one state read are needed before the entries below may be
  // indexed.
  ASSERT_GE(log.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)].what, Handled::BadFrame) << i;
  // A second passes before each request.
  EXPECT_GE(log[0].at - start, std::chrono::milliseconds(1000));
  // The gaps are measured between log entries, so the pause has to come before each retry and not
  // only before the first request.
  EXPECT_GE(log[1].at - log[0].at, std::chrono::milliseconds(1000));
  EXPECT_GE(log[2].at - log[1].at, std::chrono::milliseconds(1000));
  EXPECT_EQ(Count(log, Handled::Restart), 0u);
  EXPECT_GT(Count(log, Handled::ReadStatus), 10u) << "polled through the whole wait";
  EXPECT_EQ(rig.transferView.label3.back(), kNoAnswer);
  // The polls were answered and kept showing a stopped controller, so the mode reflects what was
  // read and not the restart that was asked for.
  EXPECT_EQ(rig.state.controllerMode, ControllerMode::Stopped);
}

// ---------------------------------------------------------------- SendRelease

struct ByeCase {
  const char* what;
  ExchangeProtocol protocol;
  // This is the number the host believes is selected. It may lie outside 1 to 127, which the
  // controller itself is not given.
  std::uint8_t selected;
  bool sent;
};
void PrintTo(const ByeCase& c, std::ostream* os) { *os << c.what; }

class ByeByeCases : public ::testing::TestWithParam<ByeCase> {};

TEST_P(ByeByeCases, ReleaseOnlyUnderTheTraditionalProtocolToNumbersOneTo127) {
  const auto p = GetParam();
  ControllerConfig c;
  c.protocol = p.protocol;
  // Numbers above 127 are replaced by 0 for the controller; the value under test is put into the
  // host's state further down.
  c.networkNumber = p.selected <= 127 ? p.selected : 0;
  Rig rig(DeviceModel::Model10Extensible, c);
  // A release that is expected to arrive needs a working link, so these cases connect through the
  // link dialog. The others must send nothing, and an open port is enough to show that.
  if (p.sent) {
    // Connected to the controller at its number, which is then selected.
    rig.port.OpenPort("Com1", 5, 1);
    ASSERT_TRUE(rig.RunLinkDialog([&](LinkParameters& d) {
      d.searchTicked = false;
      d.edit1 = std::to_string(p.selected);
    }));
  } else {
    rig.port.OpenPort("Com1", 5, 1);
    rig.state.settings.NetworkNumber = c.networkNumber;
  }
  // This is set after connecting, so that both branches enter ExitClicked with exactly the number
  // of the case.
  rig.state.selectedNetworkNumber = p.selected;
  // The link dialog has already exchanged frames, which would otherwise be counted along with the
  // release.
  rig.Sim().ClearLog();
  rig.line.ClearHostSent();

  Transfer t(rig.state, rig.port, rig.transferView);
  t.ExitClicked();

  if (p.sent) {
    EXPECT_EQ(CountSequence(rig.line.HostSent(), TraditionalFrameOf(ReleaseController())), 1);
    // One entry in total also shows that nothing but the release was sent on exit.
    ASSERT_EQ(rig.Sim().Log().size(), 1u);
    EXPECT_EQ(rig.Sim().Log()[0].what, Handled::Release);
  } else {
    EXPECT_TRUE(rig.line.HostSent().empty());
  }
}

// The numbers sit on both edges of the range: 0 and 1, 127 and 128, plus 255. The FT1.2 case uses
// 12, which is inside the range, so the number cannot be what holds the release back.
INSTANTIATE_TEST_SUITE_P(Cases, ByeByeCases,
                         ::testing::Values(ByeCase{"traditional 1", ExchangeProtocol::Traditional, 1, true},
                                           ByeCase{"traditional 127", ExchangeProtocol::Traditional, 127, true},
                                           ByeCase{"traditional 0", ExchangeProtocol::Traditional, 0, false},
                                           ByeCase{"traditional 255", ExchangeProtocol::Traditional, 255, false},
                                           ByeCase{"traditional 128", ExchangeProtocol::Traditional, 128, false},
                                           ByeCase{"FT1.2 12", ExchangeProtocol::Ft12, 12, false}),
                         namelor::testing::ByCaseName());

// ---------------------------------------------------------------- the window's run

TEST(TransferWindow, ExitIsDisabledDuringTheRunAndTheTimerClosesOnlyAfterIt) {
  Rig rig(DeviceModel::Model10Minimal);
  ASSERT_TRUE(rig.Connect());
  Transfer t(rig.state, rig.port, rig.transferView);
  std::vector<bool> exitDuring, closeDuring;
  // The hook fires while the run is in progress and samples the window from inside it, pressing
  // the retry button each time as well.
  rig.hooks.onPollStop = [&] {
    exitDuring.push_back(rig.transferView.exitEnabled);
    closeDuring.push_back(t.OnTimer());
    t.RepeatClicked();  // "Повтор" has no effect during a run
  };
  rig.state.listFromFile = false;
  t.FormActivate();
  // Without this check the two none_of tests would pass on empty lists if the hook never fired.
  ASSERT_FALSE(exitDuring.empty());
  EXPECT_TRUE(std::none_of(exitDuring.begin(), exitDuring.end(), [](bool b) { return b; }));
  EXPECT_TRUE(std::none_of(closeDuring.begin(), closeDuring.end(), [](bool b) { return b; }));
  EXPECT_TRUE(rig.transferView.exitEnabled);
  EXPECT_EQ(rig.state.transferResult, kListRead);
  // The timer asks for the window to close once the run has ended, unlike during it.
  EXPECT_TRUE(t.OnTimer());
  // 2560 bytes in blocks of 64 make 40 reads; had a retry press started a second run, there would
  // be more.
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadBlock64).size(), 40u) << "one run only";
}

TEST(TransferWindow, ServiceModeStaysOpenAndRetryRepeatsTheRun) {
  Rig rig(DeviceModel::Model10Minimal);
  ASSERT_TRUE(rig.Connect());
  rig.state.serviceMode = true;
  rig.state.listFromFile = false;
  Transfer t(rig.state, rig.port, rig.transferView);
  t.FormActivate();
  EXPECT_EQ(rig.state.transferResult, kListRead);
  // In service mode the timer does not close the window even after a successful run, which leaves
  // room for the retry.
  EXPECT_FALSE(t.OnTimer());
  // The first run's reads are dropped, so the 40 counted below come from the retry alone.
  rig.Sim().ClearLog();
  t.RepeatClicked();
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadBlock64).size(), 40u);
  EXPECT_EQ(rig.state.transferResult, kListRead);
}

TEST(TransferWindow, BaseWriteShowsTheWriteGaugeAndClosingResetsIt) {
  Rig rig(DeviceModel::Model10Base);
  ASSERT_TRUE(rig.Connect());
  // Each entry gets a different name, and the image is built from the list afterwards, because the
  // write takes its bytes from writeImage.
  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(rig.state.names, i, "W" + std::to_string(i));
  BuildImageFromList(rig.state.names, DeviceModel::Model10Base, rig.state.layout, rig.state.writeImage);
  Transfer t(rig.state, rig.port, rig.transferView);
  // This flag picks the direction of the run: true writes the list to the controller, false reads
  // it.
  rig.state.listFromFile = true;
  t.FormActivate();
  ASSERT_EQ(rig.state.transferResult, kListWritten);
  EXPECT_TRUE(rig.transferView.gauge2Shown);
  EXPECT_EQ(rig.transferView.gauge1, 100);
  EXPECT_EQ(rig.transferView.gauge2, 100);
  // Closing clears the gauges and the status line, so a reopened window does not show the results
  // of the last run.
  t.FormClose();
  EXPECT_FALSE(rig.transferView.gauge2Shown);
  EXPECT_EQ(rig.transferView.gauge1, 0);
  EXPECT_EQ(rig.transferView.gauge2, 0);
  EXPECT_EQ(rig.transferView.statuses.back(), "");
  // The next run hides the write gauge again.
  rig.transferView.gauge2Shown = true;
  rig.state.listFromFile = false;
  t.FormActivate();
  // FormClose had already hidden the gauge, so it was shown again by hand above; only FormActivate
  // can have hidden it this time.
  EXPECT_FALSE(rig.transferView.gauge2Shown);
}

}  // namespace
