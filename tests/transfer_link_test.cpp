// The link-parameters dialog against the controller simulator: the search
// order of numbers and rates, the manual number, cancelling, the electronic
// key question, the password bytes and the check of the controller's set.
#include <gtest/gtest.h>

#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;

// Everything here is local to this file.
namespace {

// The host's traffic cut into runs of characters sent at one rate.
struct Run {
  int baud = 0;
  std::vector<std::uint8_t> bytes;
};
// A new run starts whenever the rate differs from that of the character before, so 300, 600, 300
// gives three runs, not two. Two neighbouring attempts at one rate would fuse into one run. The
// counts below hold because a number's last attempt is at rate index 6 and the next number begins
// again at index 0.
std::vector<Run> RunsByRate(const std::vector<WireChar>& sent) {
  std::vector<Run> runs;
  for (const auto& c : sent) {
    // The emptiness test comes first, since back() on an empty vector is undefined. The run is
    // added together with its first byte, so bytes[0] exists in every run returned.
    if (runs.empty() || runs.back().baud != c.baud) runs.push_back(Run{c.baud, {}});
    runs.back().bytes.push_back(c.value);
  }
  return runs;
}

// Keeps the order and the number of entries but drops address, argument, outcome and time.
// Comparing the result with a full list therefore fails on an extra or missing request, while a
// refused request looks the same as a completed one.
std::vector<Handled> Kinds(const std::vector<LogEntry>& log) {
  std::vector<Handled> k;
  for (const auto& e : log) k.push_back(e.what);
  return k;
}

// Sets three fields and leaves the rest of the configuration at its defaults. Tests that need a
// password or a missing key change the returned copy before they hand it to the Rig.
ControllerConfig At(std::uint8_t net, int baud, ExchangeProtocol protocol = ExchangeProtocol::Traditional) {
  ControllerConfig c;
  c.networkNumber = net;
  c.baud = baud;
  c.protocol = protocol;
  return c;
}

const char* const kTooBig = "Сетевой номер больше допустимого";
const char* const kKeyQuestion = "Установите электронный ключ ";

// ---------------------------------------------------------------- search order

struct SearchCase {
  const char* what;
  ExchangeProtocol protocol;
  std::uint8_t net;
  int baudIndex;
};

// googletest picks this operator up and prints the sentence for a failing case instead of the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const SearchCase& c) { return os << c.what; }

class LinkSearchOrder : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LinkSearchOrder, TriesNumbersThenRatesInAscendingOrderUntilTheControllerAnswers) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Extensible, At(p.net, kBaudTable[p.baudIndex], p.protocol));
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.SearchClicked();

  // Every attempt is one run of characters at its rate. Traditional number 0
  // and FT1.2 send ReadVersion (ENQ first, or a frame with the number as its
  // address byte); traditional numbers 1..127 send their address character.
  const bool traditional = p.protocol == ExchangeProtocol::Traditional;
  std::vector<std::pair<int, std::uint8_t>> expected;  // (rate, key byte)
  // Numbers below the controller's get all seven rates; its own number gets the rates up to and
  // including the right one. Number 2 at rate index 2 gives 7 + 7 + 3 = 17 attempts, number 0 at
  // index 5 gives 6. The key byte is 0x05 for traditional number 0, otherwise the number itself.
  for (int n = 0; n <= p.net; ++n)
    for (int b = 0; b <= 6 && !(n == p.net && b > p.baudIndex); ++b)
      expected.emplace_back(kBaudTable[b], traditional ? (n == 0 ? 0x05 : n) : n);
  auto runs = RunsByRate(rig.line.HostSent());
  ASSERT_EQ(runs.size(), expected.size());
  // Position of the key byte in a run: the first character in the traditional protocol, the third
  // byte of the frame in FT1.2.
  const std::size_t keyAt = traditional ? 0 : 2;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].baud, expected[i].first);
    ASSERT_GT(runs[i].bytes.size(), keyAt);
    EXPECT_EQ(runs[i].bytes[keyAt], expected[i].second);
    // The last run is left out because the successful attempt goes on with whole requests at the
    // same rate. FT1.2 is left out because even an attempt without an answer sends a complete
    // frame.
    if (i + 1 < runs.size() && traditional) {
      EXPECT_EQ(runs[i].bytes.size(), 1u) << "a failed attempt sends one character";
    }
  }

  // Found: the state, then (no password typed) the version and the set mark.
  std::vector<Handled> requests = {Handled::ReadVersion, Handled::ReadStatus, Handled::ReadVersion,
                                   Handled::ReadModelMark};
  // With a traditional number above 0 the controller is reached by its address character, which
  // the simulator logs as an entry of its own. Number 0 and FT1.2 are found by the version read
  // itself, so their list has four entries instead of five.
  if (traditional && p.net > 0) requests.insert(requests.begin(), Handled::AddressProbe);
  EXPECT_EQ(Kinds(rig.Sim().Log()), requests);
  EXPECT_EQ(rig.state.selectedNetworkNumber, p.net);
  EXPECT_EQ(rig.state.settings.NetworkNumber, p.net);
  EXPECT_EQ(rig.state.settings.BaudIndex, p.baudIndex);
  EXPECT_EQ(rig.state.transferResult, 0);
  EXPECT_EQ(dialog.LinkResult(), "OK");
  EXPECT_EQ(rig.linkView.label3.back(), "Сетевой номер  " + std::to_string(p.net));
  // The dialog's list of rates is shifted by one against the rate table, because its position 0 is
  // the automatic choice: rate index 5 (9600) is item 6.
  EXPECT_EQ(rig.linkView.label4.back(), std::string("Скорость обмена ") + BaudItems()[p.baudIndex + 1]);
  // The first tick of the timer closes the dialog.
  EXPECT_TRUE(dialog.OnTimer());
  EXPECT_TRUE(rig.linkView.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkSearchOrder,
    ::testing::Values(SearchCase{"traditional, number 0 at 9600", ExchangeProtocol::Traditional, 0, 5},
                      SearchCase{"traditional, number 0 at 300", ExchangeProtocol::Traditional, 0, 0},
                      SearchCase{"traditional, number 2 at 1200", ExchangeProtocol::Traditional, 2, 2},
                      SearchCase{"FT1.2, number 0 at 19200", ExchangeProtocol::Ft12, 0, 6},
                      SearchCase{"FT1.2, number 1 at 2400", ExchangeProtocol::Ft12, 1, 3}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LinkSearch, NoControllerLeavesNoLinkAndTheDialogOpen) {
  ControllerConfig c = At(0, 9600);
  Rig rig(DeviceModel::Model10Extensible, c);
  rig.Sim().Faults().silent = true;
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.SearchClicked();
  // 128 numbers at 7 rates.
  EXPECT_EQ(RunsByRate(rig.line.HostSent()).size(), 128u * 7u);
  // 255 is the value for no number selected; the numbers searched end at 127.
  EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
  EXPECT_EQ(dialog.LinkResult(), "не установлена");
  EXPECT_EQ(rig.linkView.label4.back(), "Скорость обмена ");
  EXPECT_FALSE(dialog.OnTimer());
}

// ---------------------------------------------------------------- manual number

struct ManualCase {
  const char* what;
  bool hex;
  const char* field;
  int comboIndex;  // 0 = "Подбор"
  std::uint8_t controllerNet;
  std::vector<int> ratesTried;  // in order
  const char* label3;
};

std::ostream& operator<<(std::ostream& os, const ManualCase& c) { return os << c.what; }

class LinkManualNumber : public ::testing::TestWithParam<ManualCase> {};

// The box is unticked and a number typed, so the loop over the numbers falls away and the rates
// remain. The controller sits at 31 and 9600 in each case, hence six attempts with the automatic
// rate and a single one when 9600 is chosen in the list.
TEST_P(LinkManualNumber, OnlyTheTypedNumberIsTried) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Extensible, At(p.controllerNet, 9600));
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  rig.linkView.label3.clear();
  dialog.searchTicked = false;
  dialog.CheckBox1Click();
  // The base has to be set before the text is processed: ParseNumber gives 31 for 1F in base 16,
  // but 1 * 10 + 15 = 25 in base 10.
  dialog.hexSelected = p.hex;
  dialog.edit1 = p.field;
  dialog.Edit1Change();
  dialog.comboIndex = p.comboIndex;
  dialog.SearchClicked();

  auto runs = RunsByRate(rig.line.HostSent());
  ASSERT_EQ(runs.size(), p.ratesTried.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].baud, p.ratesTried[i]) << i;
    EXPECT_EQ(runs[i].bytes[0], p.controllerNet) << "the address character of the typed number";
  }
  // Compared as the whole history: one text, written once and not once per rate, with the hex
  // digit in capitals even when the field held 1f.
  EXPECT_EQ(rig.linkView.label3, std::vector<std::string>{p.label3});
  EXPECT_EQ(rig.state.selectedNetworkNumber, p.controllerNet);
  EXPECT_EQ(dialog.LinkResult(), "OK");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkManualNumber,
    ::testing::Values(
        ManualCase{"hex 1F", true, "1F", 0, 31, {300, 600, 1200, 2400, 4800, 9600}, "Сетевой номер  1F"},
        ManualCase{"hex 1f, lower case", true, "1f", 0, 31, {300, 600, 1200, 2400, 4800, 9600}, "Сетевой номер  1F"},
        ManualCase{"dec 31", false, "31", 0, 31, {300, 600, 1200, 2400, 4800, 9600}, "Сетевой номер  31"},
        ManualCase{"dec 31 at the chosen 9600", false, "31", 6, 31, {9600}, "Сетевой номер  31"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct RejectedNumberCase {
  bool hex;
  const char* field;
};

std::ostream& operator<<(std::ostream& os, const RejectedNumberCase& c) {
  return os << (c.hex ? "hex " : "dec ") << c.field;
}

class LinkNumberTooBig : public ::testing::TestWithParam<RejectedNumberCase> {};

// The limit is checked twice, first by reading the field directly and then through the search
// button. Edit1Change is not called, so the refusal cannot come from the keystroke handler.
TEST_P(LinkNumberTooBig, IsRefusedAndNoSearchStarts) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Extensible, At(0, 9600));
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  // A value that is neither the typed number nor 255, so that a wrongly stored number and a reset
  // to no selection would both show at the end.
  rig.state.selectedNetworkNumber = 7;  // from an earlier showing
  dialog.FormActivate();
  dialog.searchTicked = false;
  dialog.hexSelected = p.hex;
  dialog.edit1 = p.field;
  EXPECT_FALSE(dialog.ReadNetworkNumberField());
  EXPECT_EQ(rig.linkView.statuses.back(), kTooBig);
  // Cleared so that the next check finds a text written by SearchClicked itself and not the one
  // from the direct call.
  rig.linkView.statuses.clear();

  dialog.SearchClicked();
  EXPECT_EQ(rig.linkView.statuses.back(), kTooBig);
  EXPECT_TRUE(rig.line.HostSent().empty());
  EXPECT_TRUE(rig.linkView.label3.empty() || rig.linkView.label3.back().empty());
  EXPECT_EQ(rig.state.selectedNetworkNumber, 7) << "the number stays as it was";
  EXPECT_EQ(dialog.LinkResult(), "");
}

// 128 and hex 80 are the first values above the limit of 127. Hex 80000000 becomes negative as a
// signed 32-bit value, so a bare comparison with 127 would let it through; ParseNumber marks such
// inputs with its overflow flag. The fields hold nothing but digits, so they can serve in the test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, LinkNumberTooBig,
                         ::testing::Values(RejectedNumberCase{false, "200"}, RejectedNumberCase{false, "128"},
                                           RejectedNumberCase{true, "80"},
                                           // Beyond 32 bits these wrap to 5; still too big.
                                           RejectedNumberCase{false, "4294967301"},
                                           RejectedNumberCase{true, "100000005"}, RejectedNumberCase{true, "80000000"},
                                           RejectedNumberCase{false, "99999999999999999999999999"}),
                         [](const auto& info) { return std::string(info.param.hex ? "hex_" : "dec_") + info.param.field; });

TEST(LinkNumberField, TooBigIsShownAtTheKeystrokeThatMakesItSo) {
  Rig rig(DeviceModel::Model10Extensible);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.searchTicked = false;
  std::vector<bool> accepted;
  for (const char* typed : {"2", "20", "200"}) {
    rig.linkView.statuses.clear();
    dialog.edit1 = typed;
    dialog.Edit1Change();
    // A step counts as accepted when the refusal is missing from the texts of this step. Clearing
    // the list at the top of the loop keeps the earlier steps out.
    accepted.push_back(std::find(rig.linkView.statuses.begin(), rig.linkView.statuses.end(), kTooBig) ==
                       rig.linkView.statuses.end());
  }
  // The outer parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas and see too many macro arguments.
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(rig.state.selectedNetworkNumber, 20) << "the last number that fit";
  dialog.edit1.clear();
  // ParseNumber gives 0 for an empty text, and 0 is a valid network number, so the handler has to
  // treat the empty field apart from a typed 0.
  dialog.Edit1Change();
  EXPECT_EQ(rig.state.selectedNetworkNumber, 255) << "an empty field means search";
}

// Unticking the box without typing a number does not narrow the search. With the controller at
// number 1 and 600 baud it takes seven attempts for number 0 and two for number 1.
TEST(LinkNumberField, EmptyFieldUntickedSearchesAllNumbers) {
  Rig rig(DeviceModel::Model10Extensible, At(1, 600));
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.searchTicked = false;
  dialog.edit1.clear();
  dialog.SearchClicked();
  EXPECT_EQ(rig.state.selectedNetworkNumber, 1);
  // The label changes once per number, not once per attempt: nine attempts leave two number texts
  // after the blank one.
  EXPECT_EQ(rig.linkView.label3, (std::vector<std::string>{"", "Сетевой номер  0", "Сетевой номер  1"}));
}

struct ParseCase {
  const char* field;
  int base;
  std::int32_t value;
  bool overflow;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.field << " base " << c.base; }

class ParseNumberCases : public ::testing::TestWithParam<ParseCase> {};

// The value is kept modulo 2^32 as a signed number even when the flag is set, so a caller has to
// look at the flag before it uses the value: 4294967301 is 2^32 + 5 and comes back as 5.
TEST_P(ParseNumberCases, DigitsLettersAndOverflow) {
  const auto p = GetParam();
  ParsedNumber n = ParseNumber(p.field, p.base);
  EXPECT_EQ(n.value, p.value);
  EXPECT_EQ(n.overflow, p.overflow);
}

// 1A in base 10 is 1 * 10 + 10 = 20. FFFFFFFF has all 32 bits set and reads as -1. Leading zeros
// do not count towards the overflow, which depends on the value and not on the number of digits.
// The lowest value is written as -2147483647 - 1 because the literal 2147483648 is too large for a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(Cases, ParseNumberCases,
                         ::testing::Values(ParseCase{"", 10, 0, false}, ParseCase{"127", 10, 127, false},
                                           ParseCase{"1F", 16, 31, false}, ParseCase{"1f", 16, 31, false},
                                           // Letters count in base 10 too; other characters are skipped.
                                           ParseCase{"1A", 10, 20, false}, ParseCase{"1 2-3", 10, 123, false},
                                           ParseCase{"2147483647", 10, 2147483647, false},
                                           ParseCase{"7FFFFFFF", 16, 2147483647, false},
                                           ParseCase{"2147483648", 10, -2147483647 - 1, true},
                                           ParseCase{"4294967301", 10, 5, true}, ParseCase{"FFFFFFFF", 16, -1, true},
                                           ParseCase{"100000005", 16, 5, true},
                                           ParseCase{"0000000000000000000000042", 10, 42, false}));

TEST(LinkKeys, InvalidCharactersAreDroppedWithTheirText) {
  Rig rig(DeviceModel::Model10Extensible);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  // Tag 1 follows the selected base: b passes with hex and fails without. Tag 2 takes b even
  // though hex is off. Codes 8, 13 and 10 are backspace, carriage return and line feed, which pass
  // although they are no digits.
  struct {
    bool hex;
    int tag;
    char32_t key;
    bool passes;
  } cases[] = {
      {false, 1, U'7', true}, {false, 1, U'b', false}, {true, 1, U'b', true},   {true, 1, U'B', true},
      {false, 2, U'b', true}, {true, 1, U'g', false},  {false, 2, U'g', false}, {false, 1, 8, true},
      {false, 1, 13, true},   {false, 1, 10, true},    {false, 1, U'ж', false}, {false, 1, U'-', false},
  };
  for (const auto& c : cases) {
    rig.linkView.statuses.clear();
    dialog.hexSelected = c.hex;
    EXPECT_EQ(dialog.Edit1KeyPress(c.tag, c.key), c.passes) << static_cast<int>(c.key);
    ASSERT_FALSE(rig.linkView.statuses.empty());
    EXPECT_EQ(rig.linkView.statuses.front(), "") << "each key clears the status bar first";
    if (!c.passes) {
      EXPECT_EQ(rig.linkView.statuses.back().rfind("Недопустимый символ  ", 0), 0u);
    }
  }
  rig.linkView.statuses.clear();
  dialog.hexSelected = true;
  dialog.Edit1KeyPress(1, U'g');
  EXPECT_EQ(rig.linkView.statuses.back(), "Недопустимый символ  g");
  dialog.Edit1KeyPress(1, U'ж');
  EXPECT_EQ(rig.linkView.statuses.back(), "Недопустимый символ  ж");
}

// ---------------------------------------------------------------- cancel

struct CancelCase {
  const char* what;
  ExchangeProtocol protocol;
  bool ticked;
  const char* field;  // manual number
  int releases;       // release requests heard by the controller
};

std::ostream& operator<<(std::ostream& os, const CancelCase& c) { return os << c.what; }

class LinkCancel : public ::testing::TestWithParam<CancelCase> {};

// A first showing finds the controller at number 12, which stays selected;
// the second showing is left with "Выход" as the search begins.
TEST_P(LinkCancel, ExitBeforeTheFirstAttemptSendsOnlyTheGoodbye) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Extensible, At(12, 9600, p.protocol));
  ASSERT_TRUE(rig.Connect());
  // The first showing has requests and characters of its own. Both records are emptied so that the
  // counts below belong to the second showing.
  rig.Sim().ClearLog();
  rig.line.ClearHostSent();

  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormActivate();
  dialog.searchTicked = p.ticked;
  dialog.edit1 = p.field;
  int calls = 0;
  // The hook runs when the program processes its messages. Leaving on the first call places the
  // click inside SearchClicked, before the first attempt; the counter keeps later calls from
  // clicking again.
  rig.hooks.onPollStop = [&] {
    if (++calls == 1) dialog.ExitClicked();
  };
  dialog.SearchClicked();

  // The count of releases and the size of the whole log must both equal the same number, so the
  // log holds releases and nothing else.
  EXPECT_EQ(static_cast<int>(EntriesOf(rig.Sim().Log(), Handled::Release).size()), p.releases);
  EXPECT_EQ(rig.Sim().Log().size(), static_cast<std::size_t>(p.releases)) << "no attempt is made";
  if (p.releases == 0) {
    EXPECT_TRUE(rig.line.HostSent().empty());
  }
  EXPECT_EQ(CountSequence(rig.line.HostSent(), TraditionalFrameOf(ReleaseController())), p.releases);
  EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
  EXPECT_TRUE(rig.state.searchCancelled);
  EXPECT_TRUE(rig.linkView.closed);
  EXPECT_TRUE(dialog.OnTimer());
}

// The goodbye needs the traditional protocol, an unticked box and a number above 0. Each of the
// last three cases drops one of these conditions and expects no release.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCancel,
    ::testing::Values(CancelCase{"traditional, manual 12", ExchangeProtocol::Traditional, false, "12", 1},
                      CancelCase{"traditional, search", ExchangeProtocol::Traditional, true, "", 0},
                      CancelCase{"traditional, manual 0", ExchangeProtocol::Traditional, false, "0", 0},
                      CancelCase{"FT1.2, manual 12", ExchangeProtocol::Ft12, false, "12", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The click comes in the middle of the search: the attempt at 300 has been made, and the one at
// 600 must not start. The controller listens at 9600, so the single ENQ at 300 leaves no entry in
// its log.
TEST(LinkSearchCancel, ExitDuringASearchStopsAtTheNextAttempt) {
  Rig rig(DeviceModel::Model10Extensible, At(0, 9600));
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  int calls = 0;
  // Messages run before the search and before every attempt: the third
  // time is before the attempt at 600 baud.
  rig.hooks.onPollStop = [&] {
    if (++calls == 3) dialog.ExitClicked();
  };
  dialog.SearchClicked();
  auto runs = RunsByRate(rig.line.HostSent());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].baud, 300);
  EXPECT_EQ(runs[0].bytes, std::vector<std::uint8_t>{0x05});
  EXPECT_TRUE(rig.Sim().Log().empty());
  EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
  EXPECT_EQ(dialog.LinkResult(), "не установлена");
  EXPECT_TRUE(rig.linkView.closed);
  EXPECT_TRUE(dialog.OnTimer());
}

// ---------------------------------------------------------------- key, password, version

TEST(LinkKey, YesRepeatsTheStatusReadOnTheNextTick) {
  ControllerConfig c = At(0, 9600);
  c.keyMissing = true;
  c.keyMissingReads = 2;  // the key is in after the second read
  Rig rig(DeviceModel::Model10Extensible, c);
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  // One Yes for each expected question. Reads 1 and 2 report the key missing and ask, read 3
  // succeeds and asks nothing: three reads, two questions. A Yes leaves the repeated read to the
  // next timer tick instead of looping inside SearchClicked, so the test has to call OnTimer to
  // move on.
  rig.linkView.script.answers = {true, true};
  dialog.SearchClicked();
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadStatus).size(), 1u);
  EXPECT_EQ(rig.linkView.script.questions, std::vector<std::string>{kKeyQuestion});
  EXPECT_EQ(rig.state.statusRetryPending, 2);

  EXPECT_FALSE(dialog.OnTimer());  // second read: still no key, asked again
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadStatus).size(), 2u);
  EXPECT_EQ(rig.linkView.script.questions.size(), 2u);
  EXPECT_EQ(dialog.LinkResult(), "");

  EXPECT_TRUE(dialog.OnTimer());  // third read: key in, version checked, closed
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadStatus).size(), 3u);
  EXPECT_EQ(rig.linkView.script.questions.size(), 2u);
  EXPECT_EQ(dialog.LinkResult(), "OK");
  EXPECT_EQ(rig.Sim().Log().back().what, Handled::ReadModelMark);
  EXPECT_EQ(rig.state.selectedNetworkNumber, 0);
}

// Runs the refusal once for number 0 and once for 12, because the goodbye depends on the number.
// In both cases the selection falls back to 255 and the next tick closes the dialog.
TEST(LinkKey, NoGivesUpWithTheGoodbye) {
  for (std::uint8_t net : {std::uint8_t{0}, std::uint8_t{12}}) {
    SCOPED_TRACE(static_cast<int>(net));
    ControllerConfig c = At(net, 9600);
    c.keyMissing = true;
    Rig rig(DeviceModel::Model10Extensible, c);
    rig.port.OpenPort("Com1", 5, 1);
    LinkParameters dialog(rig.state, rig.port, rig.linkView);
    dialog.FormCreate();
    dialog.FormActivate();
    rig.linkView.script.answers = {false};
    dialog.SearchClicked();
    EXPECT_EQ(rig.linkView.script.questions, std::vector<std::string>{kKeyQuestion});
    EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
    EXPECT_TRUE(rig.state.searchCancelled);
    // Number 0 gets no goodbye; 12 gets it right after its state was read.
    const auto& log = rig.Sim().Log();
    EXPECT_EQ(EntriesOf(log, Handled::Release).size(), net == 0 ? 0u : 1u);
    if (net != 0) {
      EXPECT_EQ(log.back().what, Handled::Release);
    }
    EXPECT_TRUE(EntriesOf(log, Handled::WritePassword).empty());
    EXPECT_TRUE(dialog.OnTimer());
  }
}

struct PasswordCase {
  const char* typed;
  std::uint8_t hi, lo;
};

// PrintTo is googletest's other printing hook, used here in place of operator<<. The quotation
// marks show where the typed text begins and ends.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << "typed \"" << c.typed << '"'; }

class LinkPasswordBytes : public ::testing::TestWithParam<PasswordCase> {};

// Checks the password on three levels: the start of both frames against literal bytes, the frames
// in the traffic, and their order and effect at the simulator. The literals matter because the
// frames searched for are built with the program's own functions.
TEST_P(LinkPasswordBytes, ComplementThenPlainHighByteFirst) {
  const auto p = GetParam();
  ControllerConfig c = At(0, 9600);
  c.password = static_cast<std::uint16_t>(p.hi << 8 | p.lo);
  Rig rig(DeviceModel::Model10Extensible, c);
  ASSERT_TRUE(rig.Connect(p.typed));

  // The operator ~ works on int, so the cast brings the result back to eight bits: 0xA5 becomes
  // 0x5A and 0xC3 becomes 0x3C.
  const std::uint8_t nhi = static_cast<std::uint8_t>(~p.hi), nlo = static_cast<std::uint8_t>(~p.lo);
  const auto complement = TraditionalFrameOf(WritePasswordComplement(p.hi, p.lo));
  const auto plain = TraditionalFrameOf(WritePassword(p.hi, p.lo));
  EXPECT_EQ(std::vector<std::uint8_t>(complement.begin(), complement.begin() + 6),
            (std::vector<std::uint8_t>{5, 5, 0x40, 0x07, nhi, nlo}));
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin(), plain.begin() + 6),
            (std::vector<std::uint8_t>{5, 5, 0x40, 0x08, p.hi, p.lo}));
  EXPECT_EQ(CountSequence(rig.line.HostSent(), complement), 1);
  EXPECT_EQ(CountSequence(rig.line.HostSent(), plain), 1);

  // The controller took them in that order and granted access.
  EXPECT_EQ(Kinds(rig.Sim().Log()),
            (std::vector<Handled>{Handled::ReadVersion, Handled::ReadStatus, Handled::WritePasswordComplement,
                                  Handled::WritePassword, Handled::ReadVersion, Handled::ReadModelMark}));
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::WritePassword)[0].outcome, Outcome::Done);
  EXPECT_TRUE(rig.Sim().AccessGranted());
}

// Short texts are filled from the right: 123 is 0x0123 and 7 is 0x0007. The index in the name
// keeps A5C3 and a5c3 apart even where case is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, LinkPasswordBytes,
                         ::testing::Values(PasswordCase{"A5C3", 0xA5, 0xC3}, PasswordCase{"a5c3", 0xA5, 0xC3},
                                           PasswordCase{"0102", 0x01, 0x02}, PasswordCase{"123", 0x01, 0x23},
                                           PasswordCase{"1F", 0x00, 0x1F}, PasswordCase{"7", 0x00, 0x07}),
                         [](const auto& info) { return "Typed_" + std::string(info.param.typed) + "_" + std::to_string(info.index); });

// An empty field skips both password requests instead of sending 0x0000, and the connection still
// succeeds.
TEST(LinkPassword, EmptyFieldSendsNothing) {
  Rig rig(DeviceModel::Model10Extensible, At(0, 9600));
  ASSERT_TRUE(rig.Connect(""));
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::WritePasswordComplement).empty());
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::WritePassword).empty());
}

// The complement is the first half of the password exchange. When it is refused, the plain half
// must not follow, the number found stays selected, and the dialog waits without a text or a
// result.
TEST(LinkPassword, RefusedComplementKeepsTheDialogOpenSilently) {
  ControllerConfig c = At(0, 9600);
  Rig rig(DeviceModel::Model10Extensible, c);
  rig.Sim().Faults().rejectRequests = {3};  // version, state, then the complement
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.password = "1234";
  dialog.SearchClicked();
  EXPECT_EQ(rig.state.transferResult, Code(ExchangeStatus::SendChecksumRejected));
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::WritePassword).empty());
  EXPECT_EQ(dialog.LinkResult(), "");
  for (const auto& s : rig.linkView.statuses) EXPECT_EQ(s, "") << "nothing is shown";
  EXPECT_FALSE(dialog.OnTimer());
  EXPECT_EQ(rig.state.selectedNetworkNumber, 0);
}

// The dialog stops at the first failed step: with the state read refused, the typed password is
// not sent and the version check does not run.
TEST(LinkStatus, FailedStateReadIsShownAndTheDialogStaysOpen) {
  Rig rig(DeviceModel::Model10Extensible, At(0, 9600));
  rig.Sim().Faults().rejectRequests = {2};  // the state read after the version
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.password = "1234";
  dialog.SearchClicked();
  EXPECT_EQ(rig.linkView.statuses.back(), "Cтатус:несовп КС передачи");
  EXPECT_EQ(rig.state.transferResult, 3);
  EXPECT_EQ(rig.Sim().Log().size(), 2u) << "no password, no version check";
  EXPECT_EQ(rig.state.selectedNetworkNumber, 0) << "the number found stays";
  EXPECT_EQ(dialog.LinkResult(), "");
  EXPECT_FALSE(dialog.OnTimer());
}

// The link counts as found, with the state read, before the silence begins. The failure is shown
// in the status bar, yet the number is kept and the dialog closes on the tick, unlike after the
// failed state read above.
TEST(LinkVersion, NoAnswerToTheVersionReadNamesTheJumperAndKeepsTheNumber) {
  Rig rig(DeviceModel::Model10Extensible, At(0, 9600));
  rig.Sim().Faults().silentAfterRequests = 2;  // found, state read, then silence
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.SearchClicked();
  EXPECT_EQ(rig.linkView.statuses.back(),
            "Нет связи с ЛОРИМ--Возможно не установлена перемычка разрешения программирования");
  EXPECT_EQ(rig.state.transferResult, 1);
  EXPECT_EQ(rig.state.selectedNetworkNumber, 0);
  EXPECT_TRUE(dialog.OnTimer()) << "\"OK\" was shown before the version read";
}

struct ModelCheckCase {
  const char* what;
  DeviceModel configured;
  DeviceModel controller;
  const char* mismatchName;  // nullptr: match
};

std::ostream& operator<<(std::ostream& os, const ModelCheckCase& c) { return os << c.what; }

class LinkModelCheck : public ::testing::TestWithParam<ModelCheckCase> {};

// The Rig gets the model the controller really is, the state gets the one chosen in the program,
// so the two can differ. A mismatch has a result of its own, 18, and gives up the selection
// although the controller answered.
TEST_P(LinkModelCheck, MarkAgainstTheConfiguredModel) {
  const auto p = GetParam();
  Rig rig(p.controller, At(0, 9600));
  rig.state.settings.Model = static_cast<std::uint8_t>(p.configured);
  rig.state.currentModel = rig.state.settings.Model;
  rig.port.OpenPort("Com1", 5, 1);
  LinkParameters dialog(rig.state, rig.port, rig.linkView);
  dialog.FormCreate();
  dialog.FormActivate();
  dialog.SearchClicked();
  EXPECT_EQ(rig.Sim().Log().back().what, Handled::ReadModelMark);
  if (p.mismatchName) {
    EXPECT_EQ(rig.linkView.script.confirms,
              std::vector<std::string>{std::string("Несоответствие выбранного  ( ") + p.mismatchName +
                                       " )\r и фактического комплекта ЛОРИМ\rФактический комплект ЛОРИМ: " +
                                       SetName(p.controller)});
    EXPECT_EQ(rig.state.transferResult, 18);
    EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
  } else {
    EXPECT_TRUE(rig.linkView.script.confirms.empty());
    EXPECT_EQ(rig.state.transferResult, 0);
    EXPECT_EQ(rig.state.selectedNetworkNumber, 0);
  }
  EXPECT_TRUE(dialog.OnTimer());
}

// Each of the four configured models appears once with a matching controller and once with a
// different one. The expected names carry the blanks of the real texts: two of them end in a
// blank, the other two do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkModelCheck,
    ::testing::Values(
        ModelCheckCase{"minimal, mark 01 FE", DeviceModel::Model10Minimal, DeviceModel::Model10Minimal, nullptr},
        ModelCheckCase{"minimal, mark = version", DeviceModel::Model10Minimal, DeviceModel::Model10Base,
                       "минимальный "},
        ModelCheckCase{"base, mark = version", DeviceModel::Model10Base, DeviceModel::Model10Base, nullptr},
        ModelCheckCase{"base, mark 01 FE", DeviceModel::Model10Base, DeviceModel::Model10Minimal, "базовый "},
        ModelCheckCase{"extensible, mark 03 FC", DeviceModel::Model10Extensible, DeviceModel::Model17, "расширяемый"},
        ModelCheckCase{"17, mark 03 FC", DeviceModel::Model17, DeviceModel::Model17, nullptr},
        ModelCheckCase{"17, mark 02 FD", DeviceModel::Model17, DeviceModel::Model10Extensible, "ЛОРИМ-17"},
        ModelCheckCase{"extensible, mark 02 FD", DeviceModel::Model10Extensible, DeviceModel::Model10Extensible,
                       nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
