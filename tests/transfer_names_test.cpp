// Reading and writing the names area against the controller simulator: the
// block requests, the overwrite question, the data frames byte by byte, the
// reprogramming failures and the closing steps that follow them.
#include <gtest/gtest.h>

#include <functional>

#include "names/image_codec.h"
#include "platform/hex.h"
#include "tests/rig.h"
#include "tests/sim_log.h"
#include "tests/case_names.h"

using namespace namelor;
using namespace namelor::testing;

// Everything here is local to this file.
namespace {

const char* const kRestartQuestion = "Перезапустить ЛОРИМ?";
const char* const kOverwriteQuestion =
    "Список названий записан раньше, при переписи возможны некорректные названия. Выполнить данный режим ?";
// Begins with a carriage return because it is appended to another message as its next line.
const char* const kSwitchOver = "\rПеревключите, пожалуйста, ЛОРИМ";

// The controller's list and the file's list differ in the first letter, so a check can tell which
// of the two a name came from.
std::string ControllerName(int i) { return "C" + std::to_string(i) + " ctl"; }
std::string FileName(int i) { return "F" + std::to_string(i) + " file"; }

// The names area of a list as the program builds it for the model.
std::vector<std::uint8_t> AreaOf(DeviceModel model, const std::function<std::string(int)>& name) {
  // The length is counted in blocks of 128 bytes: 20 blocks make 2560 bytes for the minimal model,
  // 32 make 4096 for the base model. The layout is dereferenced without a test, so the model must
  // be one that ModelLayoutFor knows.
  const ModelLayout layout = *ModelLayoutFor(static_cast<std::uint8_t>(model));
  NameList list;
  for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, name(i));
  DeviceImage image;
  BuildImageFromList(list, model, layout, image);
  return {image.Bytes.begin(), image.Bytes.begin() + 128 * layout.TransferBlocks()};
}

// The list of the file in the program: names and the write image.
void PrepareWrite(Rig& rig, const std::function<std::string(int)>& name = FileName) {
  // Fills the program's list and then builds the write image from it, in that order, since the
  // image is made from the stored names. Model and layout come from the state, so they have to be
  // set before this call.
  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(rig.state.names, i, name(i));
  BuildImageFromList(rig.state.names, rig.state.model(), rig.state.layout, rig.state.writeImage);
}

// Cut to the transferred length, so that it can be compared directly with the simulator's names
// area.
std::vector<std::uint8_t> WriteImageBytes(const Rig& rig) {
  return {rig.state.writeImage.Bytes.begin(),
          rig.state.writeImage.Bytes.begin() + 128 * rig.state.layout.TransferBlocks()};
}

// Base model: a leading 0x44, two address bytes, 64 data bytes and a checksum, 1 + 2 + 64 + 1 =
// 68. The others: two head bytes, 128 data bytes and a checksum, 2 + 128 + 1 = 131. LoaderCommands
// is given this length to tell a data frame from the command after it.
std::size_t FrameSize(DeviceModel model) { return model == DeviceModel::Model10Base ? 68 : 131; }

// The sum is taken modulo 256 by the cast. A frame summed together with its checksum must give 0.
std::uint8_t SumOf(const std::vector<std::uint8_t>& b) {
  unsigned s = 0;
  for (auto v : b) s += v;
  return static_cast<std::uint8_t>(s);
}

std::vector<std::uint8_t> Ks(const std::vector<LoaderCommand>& cmds) {
  std::vector<std::uint8_t> k;
  for (const auto& c : cmds) k.push_back(c.k);
  return k;
}

std::vector<std::uint8_t> Repeat(std::uint8_t k, int n) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(n), k);
}
// Joins command lists in the order in which they are sent. The left side is taken by value, so the
// extended vector is a copy and the operands stay as they were.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns log.size() when the kind is absent, so callers have to compare the result with the size
// before they use it as an index.
std::size_t IndexOfFirst(const std::vector<LogEntry>& log, Handled what) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].what == what) return i;
  return log.size();
}

// ---------------------------------------------------------------- reads

TEST(ReadNamesBase, ThirtyTwoBlockRequestsThenTheRestartQuestionThenSeven) {
  Rig rig(DeviceModel::Model10Base);
  const auto area = AreaOf(DeviceModel::Model10Base, ControllerName);
  rig.Sim().SetNamesArea(area);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  // Captures how many requests the simulator had logged at the moment of the question. Equality
  // with the final size then shows that no request followed the question, which the finished log
  // alone could not tell.
  std::size_t logAtQuestion = 0;
  rig.transferView.script.onAsk = [&](const std::string&) { logAtQuestion = rig.Sim().Log().size(); };

  EXPECT_EQ(rig.Run(false), kListRead);

  const auto& log = rig.Sim().Log();
  auto reads = EntriesOf(log, Handled::ReadBlock128);
  ASSERT_EQ(reads.size(), 32u);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    // The addresses rise by 128: the last of the 32 is 0xC000 + 0x80 * 31 = 0xCF80, which the
    // final status text also names.
    EXPECT_EQ(reads[i].address, 0xC000 + 0x80 * i) << i;
    EXPECT_EQ(reads[i].outcome, Outcome::Done);
  }
  // Copy into the buffer, a second, end of the buffer, then the reads.
  const std::size_t first = IndexOfFirst(log, Handled::ReadBlock128);
  // Guards the two look-backs below: the index is unsigned, and subtracting from 0 or 1 would wrap
  // to a huge value.
  ASSERT_GE(first, 2u);
  EXPECT_EQ(ToString(log[first - 2]), "Buffer done 22");
  EXPECT_EQ(ToString(log[first - 1]), "Buffer done 00");
  EXPECT_GE(log[first - 1].at - log[first - 2].at, std::chrono::milliseconds(1000));
  // The restart question right after the last read; No sends nothing more.
  EXPECT_EQ(rig.transferView.script.questions, std::vector<std::string>{kRestartQuestion});
  EXPECT_EQ(logAtQuestion, log.size());
  EXPECT_EQ(ToString(log.back()), "ReadBlock128 done @CF80");

  for (int i = 0; i < rig.state.layout.NameCount; ++i) EXPECT_EQ(rig.state.names[i].Str(), ControllerName(i)) << i;
  EXPECT_TRUE(std::equal(area.begin(), area.end(), rig.state.readImage.Bytes.begin()));
  EXPECT_EQ(rig.transferView.statuses.back(), "Чтение списка имен по адресу  CF80   OK");
  EXPECT_EQ(rig.transferView.gauge1, 100);
}

struct PagedReadCase {
  const char* what;
  DeviceModel model;
  ExchangeProtocol protocol;
  // The transferred area divided by 64: 2560 bytes need 40 requests, 4096 need 64 and 4608 need
  // 72.
  std::size_t requests;
  std::uint16_t firstAddress;
  std::uint8_t x;
};
void PrintTo(const PagedReadCase& c, std::ostream* os) { *os << c.what; }

class ReadNamesPagedCases : public ::testing::TestWithParam<PagedReadCase> {};

// These models are read in requests of 64 bytes with no preparation before and no question after,
// in contrast to the base model's read above. The traffic of the connection is cleared first, so
// the log holds the transfer alone.
TEST_P(ReadNamesPagedCases, RequestsOf64BytesByAddressThenSeven) {
  const auto p = GetParam();
  ControllerConfig c;
  c.protocol = p.protocol;
  Rig rig(p.model, c);
  const auto area = AreaOf(p.model, ControllerName);
  rig.Sim().SetNamesArea(area);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  EXPECT_EQ(rig.Run(false), kListRead);

  const auto& log = rig.Sim().Log();
  auto reads = EntriesOf(log, Handled::ReadBlock64);
  ASSERT_EQ(reads.size(), p.requests);
  EXPECT_EQ(log.size(), p.requests) << "no stop, no restart, no buffer request";
  for (std::size_t i = 0; i < reads.size(); ++i) {
    // The step equals the request size, so the requests join without a gap. With 40 requests from
    // 0x9000 the last one is at 0x99C0.
    EXPECT_EQ(reads[i].address, p.firstAddress + 0x40 * i) << i;
    EXPECT_EQ(reads[i].arg, p.x) << i;
    EXPECT_EQ(reads[i].outcome, Outcome::Done) << i;
  }
  EXPECT_TRUE(rig.transferView.script.questions.empty());
  for (int i = 0; i < rig.state.layout.NameCount; ++i) EXPECT_EQ(rig.state.names[i].Str(), ControllerName(i)) << i;
  EXPECT_EQ(rig.transferView.gauge1, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNamesPagedCases,
    ::testing::Values(
        PagedReadCase{"minimal", DeviceModel::Model10Minimal, ExchangeProtocol::Traditional, 40, 0x9000, 0x0F},
        PagedReadCase{"minimal FT1.2", DeviceModel::Model10Minimal, ExchangeProtocol::Ft12, 40, 0x9000, 0xFF},
        PagedReadCase{"extensible", DeviceModel::Model10Extensible, ExchangeProtocol::Traditional, 64, 0x8000, 0xF8},
        PagedReadCase{"17", DeviceModel::Model17, ExchangeProtocol::Traditional, 72, 0x8000, 0xF8},
        PagedReadCase{"17 FT1.2", DeviceModel::Model17, ExchangeProtocol::Ft12, 72, 0x8000, 0xF8}),
    namelor::testing::ByCaseName());

struct TenthReadCase {
  const char* what;
  int rejectedTries;  // of the tenth request; 0 with silence from then on
  bool silence;
  int result;
  const char* statusText;
};
void PrintTo(const TenthReadCase& c, std::ostream* os) { *os << c.what; }

class PagedReadFailure : public ::testing::TestWithParam<TenthReadCase> {};

// One name takes 16 bytes, so a request of 64 bytes brings four. Nine good requests fill records 0
// to 35, and the failing tenth leaves record 36 and those after it as they were. A request is
// tried six times: the case with five refusals succeeds on the last try and reads the whole list.
TEST_P(PagedReadFailure, TenthRequestFailingSixTimesLeavesRecordsZeroTo35) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Minimal);
  rig.Sim().SetNamesArea(AreaOf(DeviceModel::Model10Minimal, ControllerName));
  ASSERT_TRUE(rig.Connect());
  // Gives each record a known old text, so that a record the read did not reach can be recognised.
  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(rig.state.names, i, "OLD");
  rig.Sim().ClearLog();
  // The counter also includes the requests of the connection, so the faults are placed relative to
  // it. Six refusals cover requests before + 10 to before + 15, which are the six tries of the
  // tenth block; silence begins once before + 9 requests have been received.
  const int before = rig.Sim().RequestsReceived();
  if (p.silence) {
    rig.Sim().Faults().silentAfterRequests = before + 9;
  } else {
    for (int t = 0; t < p.rejectedTries; ++t) rig.Sim().Faults().rejectRequests.push_back(before + 10 + t);
  }
  const std::size_t heardBefore = rig.Heard().size();

  EXPECT_EQ(rig.Run(false), p.result);

  const auto& log = rig.Sim().Log();
  // The recovered case ends here. Its refused tries are not logged as ReadBlock64, so exactly 40
  // block reads remain, and the failure checks below do not apply to it.
  if (p.result == 7) {
    EXPECT_EQ(EntriesOf(log, Handled::ReadBlock64).size(), 40u);
    return;
  }
  auto reads = EntriesOf(log, Handled::ReadBlock64);
  ASSERT_EQ(reads.size(), 9u);
  EXPECT_EQ(reads.back().address, 0x9200);
  if (p.silence) {
    // Six tries of the tenth request: six ENQs that get no answer.
    std::vector<std::uint8_t> tail;
    std::size_t lastFrameEnd = 0;
    const auto& heard = rig.Heard();
    // Finds where the characters heard after the ninth read begin. The comparison goes by time
    // because the silent tries leave no entry in the log; what remains from there on must be one
    // ENQ per try.
    for (std::size_t i = heardBefore; i < heard.size(); ++i)
      if (heard[i].at <= reads.back().at) lastFrameEnd = i + 1;
    for (std::size_t i = lastFrameEnd; i < heard.size(); ++i) tail.push_back(heard[i].value);
    EXPECT_EQ(tail, std::vector<std::uint8_t>(6, 0x05));
  } else {
    EXPECT_EQ(EntriesOf(log, Handled::BadFrame).size(), 6u);
    EXPECT_EQ(log.back().what, Handled::BadFrame);
  }
  for (int i = 0; i < rig.state.layout.NameCount; ++i)
    EXPECT_EQ(rig.state.names[i].Str(), i < 36 ? ControllerName(i) : "OLD") << i;
  // 0x9000 + 0x40 * 9 = 0x9240: the text names the request that failed, not the last one that
  // succeeded.
  EXPECT_EQ(rig.transferView.statuses.back(), std::string("Чтение списка имен по адресу  9240   ") + p.statusText);
  EXPECT_TRUE(rig.transferView.script.messages.empty());
  // A new window over the same state is enough here, since the result of the failed run is kept in
  // the state and not in the window that ran it.
  Transfer window(rig.state, rig.port, rig.transferView);
  EXPECT_FALSE(window.OnTimer()) << "the window stays open";
}

INSTANTIATE_TEST_SUITE_P(Cases, PagedReadFailure,
                         ::testing::Values(TenthReadCase{"refused six times", 6, false, 3, "несовп КС передачи"},
                                           TenthReadCase{"silent", 0, true, 1, "нет подтв. начала обмена"},
                                           TenthReadCase{"refused five times, then read", 5, false, 7, ""}),
                         namelor::testing::ByCaseName());

// The connection succeeds without the password, but each of the six tries is refused instead of
// bringing data. Result 5 brings up a message about the password, which the failures with results
// 1 and 3 above do not.
TEST(PagedReadFailure, IncompleteDataAfterSixTriesAsksToCheckThePassword) {
  ControllerConfig c;
  c.password = 0x1234;  // reads withheld: no password was given
  Rig rig(DeviceModel::Model10Minimal, c);
  ASSERT_TRUE(rig.Connect());
  rig.Sim().ClearLog();
  EXPECT_EQ(rig.Run(false), 5);
  const auto& log = rig.Sim().Log();
  ASSERT_EQ(log.size(), 6u);
  for (const auto& e : log) EXPECT_EQ(ToString(e), "ReadBlock64 refused @9000");
  EXPECT_EQ(rig.transferView.script.messages,
            std::vector<std::string>{"Ошибки приема данных \rпроверьте достоверность введенного пароля ЛОРИМ"});
  EXPECT_EQ(rig.transferView.statuses.back(), "Чтение списка имен по адресу  9000   не все данные");
}

// ---------------------------------------------------------------- the overwrite question

enum class Area { ControllerList, Erased, ErasedNamesJunkBehind, Blanks };

struct OverwriteCase {
  const char* what;
  Area area;
  std::optional<bool> answer;  // nothing: no question expected
  int result;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.what; }

class OverwriteQuestion : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteQuestion, AskedOnlyWhenTheAreaHoldsAList) {
  const auto p = GetParam();
  Rig rig(DeviceModel::Model10Base);
  std::vector<std::uint8_t> area(4096, 0xFF);
  // The names end at byte 240 * 16 = 3840. The junk case puts printable characters behind that
  // point, the blanks case puts 0x20 before it and leaves 0xFF behind. Neither holds a name within
  // the 240 records, so neither may raise the question.
  switch (p.area) {
    case Area::ControllerList:
      area = AreaOf(DeviceModel::Model10Base, ControllerName);
      break;
    case Area::Erased:
      break;
    case Area::ErasedNamesJunkBehind:
      // Slots 240..255 are no names of this model.
      for (std::size_t i = 240 * 16; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(0x41 + i % 20);
      break;
    case Area::Blanks:
      std::fill(area.begin(), area.begin() + 240 * 16, 0x20);
      break;
  }
  rig.Sim().SetNamesArea(area);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  rig.Sim().ClearLog();
  // The one scripted answer is used up by the overwrite question; the restart question that
  // follows gets none.
  if (p.answer) rig.transferView.script.answers = {*p.answer};

  EXPECT_EQ(rig.Run(true), p.result);

  std::vector<std::string> questions;
  if (p.answer) questions.push_back(kOverwriteQuestion);
  questions.push_back(kRestartQuestion);
  EXPECT_EQ(rig.transferView.script.questions, questions);

  const auto& log = rig.Sim().Log();
  // A write reads without ending the buffer first.
  const std::size_t first = IndexOfFirst(log, Handled::ReadBlock128);
  ASSERT_LT(first, log.size());
  EXPECT_EQ(ToString(log[first - 1]), "Buffer done 22");
  EXPECT_EQ(EntriesOf(log, Handled::ReadBlock128).size(), 32u);
  const auto now = rig.Sim().NamesArea();
  // Result 9 means that the file's image replaced the area byte for byte. A refused overwrite ends
  // as 7, like a plain read: the list read for the check stays in the program, and the buffer is
  // ended with 0x00 without a single loader command.
  if (p.result == 9) {
    EXPECT_EQ(now, WriteImageBytes(rig));
  } else {
    EXPECT_EQ(now, area) << "nothing written";
    EXPECT_TRUE(EntriesOf(log, Handled::ReprogCommand).empty());
    EXPECT_EQ(ToString(log.back()), "Buffer done 00");
    // The names shown are the controller's, not the file's.
    for (int i = 0; i < 240; ++i) EXPECT_EQ(rig.state.names[i].Str(), ControllerName(i)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteQuestion,
                         ::testing::Values(OverwriteCase{"a list, Yes", Area::ControllerList, true, 9},
                                           OverwriteCase{"a list, No", Area::ControllerList, false, 7},
                                           OverwriteCase{"0xFF only", Area::Erased, std::nullopt, 9},
                                           OverwriteCase{"0xFF in the names, other bytes behind",
                                                         Area::ErasedNamesJunkBehind, std::nullopt, 9},
                                           OverwriteCase{"blanks only", Area::Blanks, std::nullopt, 9}),
                         namelor::testing::ByCaseName());

// The base model's transfers end with the window closing by itself, never
// with "Выход": the controller at a network number must still be released, or
// it answers the next search's ENQ and that search finds no link.
struct BaseReleaseCase {
  const char* what;
  bool write;
  std::optional<bool> overwrite;  // the answer to the overwrite question, if asked
  int result;
};
void PrintTo(const BaseReleaseCase& c, std::ostream* os) { *os << c.what; }

class BaseModelRelease : public ::testing::TestWithParam<BaseReleaseCase> {};

// Number 5 is used because a controller at number 0 is not sent a goodbye by the link dialog.
// After the transfer the test drops the selection and searches again, which shows the effect of
// the release and not just its entry in the log.
TEST_P(BaseModelRelease, ACompletedTransferReleasesTheControllerAndTheNextSearchFindsIt) {
  const auto p = GetParam();
  ControllerConfig c;
  c.networkNumber = 5;
  Rig rig(DeviceModel::Model10Base, c);
  // The area must hold a list for the two write cases, otherwise the overwrite question would not
  // come up.
  rig.Sim().SetNamesArea(AreaOf(DeviceModel::Model10Base, ControllerName));
  ASSERT_TRUE(rig.Connect());
  ASSERT_EQ(rig.state.selectedNetworkNumber, 5);
  if (p.write) PrepareWrite(rig);
  if (p.overwrite) rig.transferView.script.answers = {*p.overwrite};
  rig.Sim().ClearLog();

  ASSERT_EQ(rig.Run(p.write), p.result);

  const auto& log = rig.Sim().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().what, Handled::Release);
  EXPECT_EQ(EntriesOf(log, Handled::Release).size(), 1u);

  rig.state.selectedNetworkNumber = 255;
  ASSERT_TRUE(rig.RunLinkDialog()) << "the next search finds no link";
  EXPECT_EQ(rig.state.selectedNetworkNumber, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, BaseModelRelease,
                         ::testing::Values(BaseReleaseCase{"read", false, std::nullopt, 7},
                                           BaseReleaseCase{"write", true, true, 9},
                                           BaseReleaseCase{"write, overwrite refused", true, false, 7}),
                         namelor::testing::ByCaseName());

// The window is driven directly, because the repeat needs the same window a second time. In
// service mode a completed run leaves the controller selected, so the second run needs no new
// search. Two runs of 32 block reads give 64, and the release comes with the exit.
TEST(BaseModelRelease, InServiceModeTheControllerStaysSelectedForTheRepeatedRun) {
  ControllerConfig c;
  c.networkNumber = 5;
  Rig rig(DeviceModel::Model10Base, c);
  ASSERT_TRUE(rig.Connect());
  rig.state.serviceMode = true;
  rig.state.listFromFile = false;
  Transfer t(rig.state, rig.port, rig.transferView);
  rig.Sim().ClearLog();
  // Activation runs the first transfer; with listFromFile set to false it is a read.
  t.FormActivate();
  ASSERT_EQ(rig.state.transferResult, kListRead);
  t.RepeatClicked();  // "Повтор"
  EXPECT_EQ(rig.state.transferResult, kListRead);
  EXPECT_EQ(EntriesOf(rig.Sim().Log(), Handled::ReadBlock128).size(), 64u);
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::Release).empty());
  t.ExitClicked();  // "Выход"
  EXPECT_EQ(rig.Sim().Log().back().what, Handled::Release);
}

// ---------------------------------------------------------------- data frames

struct FrameCase {
  const char* what;
  DeviceModel model;
  std::vector<std::uint8_t> commands;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class WriteFrames : public ::testing::TestWithParam<FrameCase> {};

// Splits the characters heard by the controller into loader commands and rebuilds each expected
// data frame from the write image. The status texts are collected beforehand, as one of them
// belongs to each data frame and must name the same address.
TEST_P(WriteFrames, CommandsAndDataFramesByteForByte) {
  const auto p = GetParam();
  Rig rig(p.model);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  rig.Sim().ClearLog();
  ASSERT_EQ(rig.Run(true), kListWritten);

  const auto cmds = LoaderCommands(rig.Heard(), FrameSize(p.model));
  EXPECT_EQ(Ks(cmds), p.commands);
  const bool base = p.model == DeviceModel::Model10Base;
  const NamesAreaLayout layout = NamesAreaFor(p.model);
  // Counts data frames, not commands. The opening 0x44 and the closing command are passed over by
  // the test for 0x70, so they do not shift the expected address or block.
  int frame = 0;
  std::vector<std::string> writeStatuses;
  for (const auto& s : rig.transferView.statuses)
    if (s.rfind("Запись списка имен по адресу  ", 0) == 0) writeStatuses.push_back(s);
  for (const auto& c : cmds) {
    // Command and complement add up to 0 modulo 256, for example 0x70 + 0x90 = 0x100.
    EXPECT_EQ(static_cast<std::uint8_t>(c.k + c.complement), 0) << "command " << Hex2(c.k);
    if (c.k != 0x70) continue;
    SCOPED_TRACE(frame);
    ASSERT_EQ(c.frame.size(), FrameSize(p.model));
    EXPECT_EQ(SumOf(c.frame), 0);
    std::uint16_t address;
    std::vector<std::uint8_t> payload;
    // Block numbers start at 1. The base model sends each block of 128 bytes as two frames, so
    // frame 5 belongs to block 3 and carries its second half. The other models send a whole block
    // per frame, so frame 5 is block 6.
    auto block = rig.state.writeImage.Block(base ? frame / 2 + 1 : frame + 1);
    if (base) {
      // The write addresses of the base model count from 0, although its reads start at 0xC000:
      // frame 5 goes to 0x0140.
      address = static_cast<std::uint16_t>(0x40 * frame);
      EXPECT_EQ(c.frame[0], 0x44);
      EXPECT_EQ(c.frame[1], address >> 8);
      EXPECT_EQ(c.frame[2], address & 0xFF);
      payload.assign(c.frame.begin() + 3, c.frame.begin() + 67);
      const auto half = block.begin() + (frame % 2) * 64;
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), half));
    } else {
      address = static_cast<std::uint16_t>(layout.writeAddress + 0x80 * frame);
      EXPECT_EQ(c.frame[0], address >> 8);
      // The frame carries the high address byte and a page byte in place of the low one. Two
      // blocks share one high byte, so bit 0x80 of the address selects the page byte: 0x9000 takes
      // pageLow and 0x9080 takes pageHigh.
      EXPECT_EQ(c.frame[1], (address & 0x80) ? layout.pageHigh : layout.pageLow);
      payload.assign(c.frame.begin() + 2, c.frame.begin() + 130);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), block.begin()));
    }
    // Ends the test before the index runs past the list if a frame had no status text.
    ASSERT_LT(static_cast<std::size_t>(frame), writeStatuses.size());
    EXPECT_EQ(writeStatuses[static_cast<std::size_t>(frame)], "Запись списка имен по адресу  " + Hex4(address));
    ++frame;
  }
  // Together with the check inside the loop this demands one status text per frame, with none left
  // over.
  EXPECT_EQ(static_cast<std::size_t>(frame), writeStatuses.size());
  EXPECT_EQ(rig.Sim().NamesArea(), WriteImageBytes(rig));
  EXPECT_EQ(rig.transferView.script.questions.back(), kRestartQuestion);
  const auto& log = rig.Sim().Log();
  // Gives the time of the first log entry that begins with the text. A missing entry is recorded
  // as a failure and yields time 0, so the remaining checks still run but the test cannot pass.
  auto at = [&](const std::string& entry) {
    for (const auto& e : log)
      if (ToString(e).rfind(entry, 0) == 0) return e.at;
    ADD_FAILURE() << "no " << entry;
    return Nanos(0);
  };
  const auto& statuses = rig.transferView.statuses;
  auto shown = [&](const std::string& s) { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); };
  // Copying into the buffer is reported with two blanks, the start of the
  // base model's writing with one.
  EXPECT_TRUE(shown("Копирование в буфер репрогрммации  OK"));
  // The pause of at least a second lies in different places: the base model keeps it between
  // buffer request 0x55 and command 0x44, the other models between the buffer requests 0x22 and
  // 0x55.
  if (base) {
    EXPECT_TRUE(shown("Копирование в буфер репрогрммации OK"));
    EXPECT_GE(at("ReprogCommand done 44") - at("Buffer done 55"), std::chrono::milliseconds(1000));
    EXPECT_EQ(ToString(log.back()), "Buffer done 00") << "the closing buffer request";
  } else {
    EXPECT_GE(at("Buffer done 55") - at("Buffer done 22"), std::chrono::milliseconds(1000));
  }
}

// The base model needs 64 frames of 64 bytes for its 32 blocks, enclosed by 0x44 and 0x7C. The
// others send one frame per block, 20, 32 and 36 of them, with no opening command and 0xCC at the
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFrames,
    ::testing::Values(
        FrameCase{"base", DeviceModel::Model10Base,
                  std::vector<std::uint8_t>{0x44} + Repeat(0x70, 64) + std::vector<std::uint8_t>{0x7C}},
        FrameCase{"minimal", DeviceModel::Model10Minimal, Repeat(0x70, 20) + std::vector<std::uint8_t>{0xCC}},
        FrameCase{"extensible", DeviceModel::Model10Extensible, Repeat(0x70, 32) + std::vector<std::uint8_t>{0xCC}},
        FrameCase{"17", DeviceModel::Model17, Repeat(0x70, 36) + std::vector<std::uint8_t>{0xCC}}),
    namelor::testing::ByCaseName());

// The head bytes are written out by hand for one model, independent of the layout table used
// above. The high byte changes after every second frame while the page byte alternates; the last
// pair stands for 0x9000 + 0x80 * 19 = 0x9980.
TEST(WriteFrames, MinimalAddressAndPageBytes) {
  Rig rig(DeviceModel::Model10Minimal);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  ASSERT_EQ(rig.Run(true), kListWritten);
  const auto cmds = LoaderCommands(rig.Heard(), 131);
  std::vector<std::pair<int, int>> heads;
  for (const auto& c : cmds)
    if (c.k == 0x70) heads.emplace_back(c.frame[0], c.frame[1]);
  const std::vector<std::pair<int, int>> expected = {
      {0x90, 0x0F}, {0x90, 0x1F}, {0x91, 0x0F}, {0x91, 0x1F}, {0x92, 0x0F}, {0x92, 0x1F}, {0x93, 0x0F},
      {0x93, 0x1F}, {0x94, 0x0F}, {0x94, 0x1F}, {0x95, 0x0F}, {0x95, 0x1F}, {0x96, 0x0F}, {0x96, 0x1F},
      {0x97, 0x0F}, {0x97, 0x1F}, {0x98, 0x0F}, {0x98, 0x1F}, {0x99, 0x0F}, {0x99, 0x1F}};
  EXPECT_EQ(heads, expected);
  EXPECT_EQ(cmds.back().k, 0xCC);
  EXPECT_EQ(cmds.back().complement, 0x34);
}

struct LoopCase {
  const char* what;
  DeviceModel model;
  LinkType link;
  bool echo;
  bool zeroCommand;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.what; }

class TwoWireZeroCommand : public ::testing::TestWithParam<LoopCase> {};

// Both conditions are needed: model 17 on another link and another model on the same two-wire loop
// start directly with 0x70. The zero command comes once, ahead of the data, and not before each
// frame. The area written must equal the image either way.
TEST_P(TwoWireZeroCommand, OnlyModel17OnATwoWireLoopSendsZeroFirst) {
  const auto p = GetParam();
  Rig rig(p.model, {}, p.echo);
  // The link type has to be in the settings before the connection and the write; the line's echo
  // is chosen to go with it in the case table.
  rig.state.settings.Link = static_cast<std::uint8_t>(p.link);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  ASSERT_EQ(rig.Run(true), kListWritten);
  const auto ks = Ks(LoaderCommands(rig.Heard(), 131));
  ASSERT_FALSE(ks.empty());
  EXPECT_EQ(ks.front(), p.zeroCommand ? 0x00 : 0x70);
  EXPECT_EQ(std::count(ks.begin(), ks.end(), 0x00), p.zeroCommand ? 1 : 0);
  EXPECT_EQ(rig.Sim().NamesArea(), WriteImageBytes(rig));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoWireZeroCommand,
    ::testing::Values(LoopCase{"17, two-wire", DeviceModel::Model17, LinkType::CurrentLoopTwoWire, true, true},
                      LoopCase{"17, four-wire", DeviceModel::Model17, LinkType::CurrentLoop, false, false},
                      LoopCase{"17, RS-232", DeviceModel::Model17, LinkType::Rs232, false, false},
                      LoopCase{"extensible, two-wire", DeviceModel::Model10Extensible, LinkType::CurrentLoopTwoWire,
                               true, false}),
    namelor::testing::ByCaseName());

// ---------------------------------------------------------------- loader mode

TEST(LoaderMode, ControllerInItsLoaderIsWrittenAtOnce) {
  ControllerConfig c;
  c.startInLoader = true;
  Rig rig(DeviceModel::Model17, c);
  rig.port.OpenPort("Com1", 5, 1);  // no link dialog in loader mode
  PrepareWrite(rig);
  // Makes the write skip the requests meant for a running controller. The flag has to be set
  // before Run, since the first byte on the line must already be a loader command.
  rig.state.loaderMode = true;
  ASSERT_EQ(rig.Run(true), kListWritten);
  // The first thing on the line is the first command frame.
  ASSERT_GE(rig.line.HostSent().size(), 2u);
  EXPECT_EQ(rig.line.HostSent()[0].value, 0x70);
  EXPECT_EQ(rig.line.HostSent()[1].value, 0x90);
  EXPECT_EQ(Ks(LoaderCommands(rig.Heard(), 131)), Repeat(0x70, 36) + std::vector<std::uint8_t>{0xCC});
  for (auto what : {Handled::Stop, Handled::Buffer, Handled::ReadStatus})
    EXPECT_TRUE(EntriesOf(rig.Sim().Log(), what).empty());
  EXPECT_EQ(rig.transferView.script.questions, std::vector<std::string>{kRestartQuestion});
  EXPECT_EQ(rig.Sim().NamesArea(), WriteImageBytes(rig));
}

TEST(LoaderMode, RestartQuestionAndGoodbyeStillFollow) {
  ControllerConfig c;
  c.networkNumber = 12;
  Rig rig(DeviceModel::Model10Extensible, c);
  ASSERT_TRUE(rig.Connect());
  {
    // The controller is put into its loader beforehand and stays selected.
    Transfer setup(rig.state, rig.port, rig.transferView);
    // The order matters: the controller is stopped, 0x22 copies into the buffer, and 0x55 starts
    // the writing and leaves it in the loader. If the stop does not take effect, 0x55 is refused,
    // as the failure tests below show.
    setup.EnsureStopped();
    setup.BufferRequest(0x22);
    setup.BufferRequest(0x55);
    ASSERT_TRUE(rig.Sim().InLoader());
  }
  PrepareWrite(rig);
  rig.Sim().ClearLog();
  // Replaces the recorder, so that texts from the setup do not count in the checks below. The
  // scripted Yes has to be set after this line, or it would be wiped out with the rest.
  rig.transferView = RecordingTransferView{};
  rig.transferView.script.answers = {true};
  rig.state.loaderMode = true;
  ASSERT_EQ(rig.Run(true), kListWritten);

  const auto& log = rig.Sim().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(ToString(log.front()), "ReprogCommand done 70 -> 00") << "no state read, stop or buffer request first";
  EXPECT_TRUE(EntriesOf(log, Handled::Stop).empty());
  EXPECT_TRUE(EntriesOf(log, Handled::Buffer).empty());
  // The restart must come directly after the closing command 0xCC, and the release must be the
  // last entry. The size is checked before the look-back because IndexOfFirst returns it for an
  // absent kind.
  const std::size_t restart = IndexOfFirst(log, Handled::Restart);
  ASSERT_LT(restart, log.size());
  EXPECT_EQ(ToString(log[restart - 1]), "ReprogCommand done CC -> 00");
  EXPECT_EQ(log.back().what, Handled::Release);
  EXPECT_EQ(rig.transferView.script.questions, std::vector<std::string>{kRestartQuestion});
}

// ---------------------------------------------------------------- failures of the write

struct WriteFailureCase {
  const char* what;
  DeviceModel model;
  bool jumper;
  std::vector<ReprogFault> faults;
  int result;
  std::vector<std::uint8_t> commands;  // the loader commands heard
  std::string error;                   // the one error shown
  bool restartQuestion;                // closing steps of the base model
  std::string stopped;                 // the status bar at the end: how far the write came
  // Has a default so that rows can leave it out unless the wiring of the loop matters to the
  // message.
  LinkType link = LinkType::Rs232;
};
void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.what; }

class WriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// A failing step is tried five times and then ends the write with one error message, not one per
// try. The test compares the commands heard, the message and the last status text, and checks
// whether the restart question and the closing buffer request follow, as they do for the base
// model.
TEST_P(WriteFailure, CodeMessageAndNoFurtherFrame) {
  const auto p = GetParam();
  Rig rig(p.model);
  rig.state.settings.Link = static_cast<std::uint8_t>(p.link);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  // Jumper and faults are set after the connection, so the failure can first appear in the write
  // itself.
  rig.Sim().SetJumperInstalled(p.jumper);
  rig.Sim().Faults().reprog = p.faults;
  rig.transferView.script.answers = {false};

  EXPECT_EQ(rig.Run(true), p.result);

  const auto cmds = LoaderCommands(rig.Heard(), FrameSize(p.model));
  auto ks = Ks(cmds);
  // The base model's closing buffer request reaches the controller still in
  // its loader: its ENQ is heard as one more byte there.
  if (p.restartQuestion && !ks.empty() && ks.back() == 0x05) ks.pop_back();
  EXPECT_EQ(ks, p.commands);
  EXPECT_EQ(rig.transferView.script.errors, std::vector<std::string>{p.error});
  EXPECT_EQ(rig.transferView.statuses.back(), p.stopped);
  EXPECT_EQ(rig.transferView.script.questions,
            p.restartQuestion ? std::vector<std::string>{kRestartQuestion} : std::vector<std::string>{});
  if (p.restartQuestion) {
    // The closing buffer request started after the last command.
    const auto& heard = rig.Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().value, 0x05);
  }
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::Release).empty());
}

// The number in brackets is the code 0x62 that the controller reports, the same one the base
// model's case injects as a fault.
const std::string kJumper = std::string("Не установлена перемычка программирования") + kSwitchOver + "  (62)";

// The status bar after a failed write: how far it came, and the controller
// left stopped.
const std::string kNoneOf20 = "Список записан не полностью: 0 из 20 блоков; режим ЛОРИМ: ОСТАНОВ";
// Blocks of 128 bytes are counted for the base model too, although it sends two frames per block:
// 32, not 64.
const std::string kNoneOf32 = "Список записан не полностью: 0 из 32 блоков; режим ЛОРИМ: ОСТАНОВ";
// The data frames were all carried out but the closing command failed, so the text names the
// missing end instead of a count.
const std::string kNoFinish = "Список записан не полностью: нет подтв. окончания; режим ЛОРИМ: ОСТАНОВ";
// Used when the failure comes before the first data frame, so there is no block count to give.
const std::string kNotWritten = "Список в ЛОРИМ не записан; режим ЛОРИМ: ОСТАНОВ";

// The result follows from the way a step fails: no acknowledgement gives 12, a refusal with 0xFF
// gives 13, no report of execution gives 14, and code 0x62 or a missing jumper gives 15. The
// injected faults last for five tries, so the expected commands end in five equal bytes. The two
// rows on a four-wire loop differ in the model: the extensible one gets an added line about the
// wiring, the minimal one does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(
        WriteFailureCase{
            "minimal, no jumper", DeviceModel::Model10Minimal, false, {}, 15, Repeat(0x70, 5), kJumper, false, kNoneOf20},
        WriteFailureCase{"base, 0x62 after the first frame five times",
                         DeviceModel::Model10Base,
                         true,
                         {ReprogFault{ReprogFault::Stage::Execution, 0x62, 5, 0x70}},
                         15,
                         std::vector<std::uint8_t>{0x44} + Repeat(0x70, 5),
                         kJumper,
                         true, kNoneOf32},
        WriteFailureCase{
            "base, first data frame refused five times",
            DeviceModel::Model10Base,
            true,
            {ReprogFault{ReprogFault::Stage::DataAck, 0xFF, 5, 0x70}},
            13,
            std::vector<std::uint8_t>{0x44} + Repeat(0x70, 5),
            std::string("Несовпадение контрольной суммы при передаче данных по адресу  0000") + kSwitchOver,
            true, kNoneOf32},
        WriteFailureCase{"base, 0x7C not acknowledged",
                         DeviceModel::Model10Base,
                         true,
                         {ReprogFault{ReprogFault::Stage::CommandAck, std::nullopt, 5, 0x7C}},
                         12,
                         std::vector<std::uint8_t>{0x44} + Repeat(0x70, 64) + Repeat(0x7C, 5),
                         std::string("Нет подтверждения о приеме команды  7C") + kSwitchOver,
                         true, kNoFinish},
        WriteFailureCase{"base, 0x7C refused",
                         DeviceModel::Model10Base,
                         true,
                         {ReprogFault{ReprogFault::Stage::CommandAck, 0xFF, 5, 0x7C}},
                         13,
                         std::vector<std::uint8_t>{0x44} + Repeat(0x70, 64) + Repeat(0x7C, 5),
                         std::string("Несовпадение контрольной суммы при передаче команды 7C") + kSwitchOver,
                         true, kNoFinish},
        WriteFailureCase{"base, 0x44 never carried out",
                         DeviceModel::Model10Base,
                         true,
                         {ReprogFault{ReprogFault::Stage::Execution, std::nullopt, 5, 0x44}},
                         14,
                         Repeat(0x44, 5),
                         std::string("Нет подтверждения о выполнении команды репрограммации 44") + kSwitchOver,
                         true, kNotWritten},
        WriteFailureCase{"extensible, data frame not acknowledged",
                         DeviceModel::Model10Extensible,
                         true,
                         {ReprogFault{ReprogFault::Stage::DataAck, std::nullopt, 5, 0x70}},
                         12,
                         Repeat(0x70, 5),
                         std::string("Нет подтверждения о приеме команды  70") + kSwitchOver,
                         false, kNoneOf32},
        WriteFailureCase{"extensible on a four-wire loop, frame never carried out",
                         DeviceModel::Model10Extensible,
                         true,
                         {ReprogFault{ReprogFault::Stage::Execution, std::nullopt, 5, 0x70}},
                         14,
                         Repeat(0x70, 5),
                         std::string("Нет подтверждения о выполнении команды репрограммации 70") +
                             "\rСоединение по токовой петле должно осуществляться по четырехпроводной схеме" +
                             kSwitchOver,
                         false,
                         kNoneOf32,
                         LinkType::CurrentLoop},
        WriteFailureCase{"minimal on a four-wire loop, frame never carried out",
                         DeviceModel::Model10Minimal,
                         true,
                         {ReprogFault{ReprogFault::Stage::Execution, std::nullopt, 5, 0x70}},
                         14,
                         Repeat(0x70, 5),
                         std::string("Нет подтверждения о выполнении команды репрограммации 70") + kSwitchOver,
                         false,
                         kNoneOf20,
                         LinkType::CurrentLoop},
        WriteFailureCase{"extensible, 0xCC not acknowledged",
                         DeviceModel::Model10Extensible,
                         true,
                         {ReprogFault{ReprogFault::Stage::CommandAck, std::nullopt, 5, 0xCC}},
                         12,
                         Repeat(0x70, 32) + Repeat(0xCC, 5),
                         std::string("Нет подтверждения о приеме команды  CC") + kSwitchOver,
                         false, kNoFinish}),
    namelor::testing::ByCaseName());

// The copy request is accepted, but 0x55 is refused because the controller still runs. No loader
// command may follow. The buffer is ended with 0x00, the restart question is asked, and the last
// status reports the controller as running, not stopped.
TEST(WriteFailure, BaseStartOfWritingRefusedRunsTheClosingSteps) {
  Rig rig(DeviceModel::Model10Base);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  rig.Sim().Faults().refuseStop = true;  // still running: 0x55 is refused
  rig.Sim().ClearLog();
  EXPECT_EQ(rig.Run(true), Code(ExchangeStatus::SendChecksumRejected));
  const auto& statuses = rig.transferView.statuses;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Копирование в буфер репрогрммации несовп КС передачи"),
            statuses.end());
  EXPECT_EQ(statuses.back(), "Список в ЛОРИМ не записан; режим ЛОРИМ: РАБОТА");
  std::vector<std::string> buffers;
  for (const auto& e : EntriesOf(rig.Sim().Log(), Handled::Buffer)) buffers.push_back(ToString(e));
  EXPECT_EQ(buffers, (std::vector<std::string>{"Buffer done 22", "Buffer refused 55", "Buffer done 00"}));
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::ReprogCommand).empty());
  EXPECT_EQ(rig.transferView.script.questions.back(), kRestartQuestion);
}

// The line goes dead in the middle of the data frames: the status bar tells
// how many blocks reached the controller, and that it was left stopped.
TEST(WriteFailure, CutInTheMiddleTellsHowFarTheWriteCame) {
  Rig rig(DeviceModel::Model17);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  const int blocks = rig.state.layout.TransferBlocks();
  // The hook watches the gauge and silences the simulator once it reaches 50. It may run again
  // after that, and setting the flag a second time changes nothing.
  rig.hooks.onPollStop = [&] {
    if (rig.transferView.gauge1 >= 50) rig.Sim().Faults().silent = true;
  };
  const int result = rig.Run(true);
  EXPECT_GT(result, 0);
  EXPECT_NE(result, kListWritten);
  // Gauge1 stays where the write stopped, and the status names that count.
  const std::string& status = rig.transferView.statuses.back();
  const std::string head = "Список записан не полностью: ";
  const std::string tail = " из " + std::to_string(blocks) + " блоков; режим ЛОРИМ: ОСТАНОВ";
  // Prefix and length are checked before the text is cut, since substr throws when its start lies
  // beyond the end.
  ASSERT_EQ(status.rfind(head, 0), 0u) << status;
  ASSERT_GT(status.size(), head.size() + tail.size()) << status;
  EXPECT_EQ(status.substr(status.size() - tail.size()), tail) << status;
  // stoi reads the digits and stops at the blank before the rest of the text. The prefix is
  // measured in bytes, like the positions in the status, so the Cyrillic letters do not shift the
  // start.
  const int written = std::stoi(status.substr(head.size()));
  EXPECT_GT(written, blocks / 3);
  EXPECT_LT(written, blocks);
  // Gauge and text must come from the same count: with 36 blocks, 18 written give 18 * 100 / 36 =
  // 50, and the integer division rounds other values down.
  EXPECT_EQ(written * 100 / blocks, rig.transferView.gauge1);
  EXPECT_EQ(rig.transferView.script.errors.size(), 1u) << "the exchange's own failure message";
}

TEST(WriteFailure, ExecutionErrorOnceThenCarriedOutIsSilent) {
  Rig rig(DeviceModel::Model10Minimal);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  rig.Sim().Faults().reprog = {ReprogFault{ReprogFault::Stage::Execution, 0x62, 1, 0x70}};
  EXPECT_EQ(rig.Run(true), kListWritten);
  EXPECT_TRUE(rig.transferView.script.errors.empty());
  const auto cmds = LoaderCommands(rig.Heard(), 131);
  // Twenty data frames, one repeated frame and the closing 0xCC make 22. A single execution error
  // costs one more try and shows no message, as the limit of five tries is not reached.
  ASSERT_EQ(cmds.size(), 22u);
  EXPECT_EQ(cmds[0].frame, cmds[1].frame) << "the first frame again, with its command";
  EXPECT_EQ(rig.Sim().NamesArea(), WriteImageBytes(rig));
}

// A refused buffer request is released with 0x00, and the refusal stays the
// outcome: the 0x00 that succeeds does not turn it into 0.
struct BufferRefusalCase {
  const char* what;
  bool rejectCopy;  // 0x22 refused
  bool refuseStop;  // still running: 0x55 refused
  std::vector<std::string> buffers;
  const char* status;   // the buffer request's
  const char* stopped;  // at the end
};
void PrintTo(const BufferRefusalCase& c, std::ostream* os) { *os << c.what; }

class WritePagedBufferRefused : public ::testing::TestWithParam<BufferRefusalCase> {};

TEST_P(WritePagedBufferRefused, KeepsTheFailureAfterTheRelease) {
  const auto p = GetParam();
  ControllerConfig c;
  // A controller that is already stopped gets no stop request, which fixes the number of requests
  // before the copy request. The other case keeps the default mode, because there the stop has to
  // be attempted and refused.
  if (!p.refuseStop) c.initialMode = ControllerRunMode::Stopped;
  Rig rig(DeviceModel::Model10Extensible, c);
  ASSERT_TRUE(rig.Connect());
  PrepareWrite(rig);
  rig.Sim().ClearLog();
  rig.Sim().Faults().refuseStop = p.refuseStop;
  // Stopped already: one state read, then the copy request.
  if (p.rejectCopy) rig.Sim().Faults().rejectRequests = {rig.Sim().RequestsReceived() + 2};

  EXPECT_EQ(rig.Run(true), Code(ExchangeStatus::SendChecksumRejected));

  std::vector<std::string> buffers;
  // A frame refused on arrival is logged as BadFrame and not as a buffer request, so both kinds go
  // into one list that keeps their order. In the first case this shows the rejected copy followed
  // by the release with 0x00.
  for (const auto& e : rig.Sim().Log())
    if (e.what == Handled::Buffer)
      buffers.push_back(ToString(e));
    else if (e.what == Handled::BadFrame)
      buffers.push_back("rejected function " + std::to_string(e.arg));
  EXPECT_EQ(buffers, p.buffers);
  EXPECT_EQ(ToString(rig.Sim().Log().back()), "Buffer done 00");
  EXPECT_TRUE(EntriesOf(rig.Sim().Log(), Handled::ReprogCommand).empty());
  const auto& statuses = rig.transferView.statuses;
  ASSERT_GE(statuses.size(), 2u);
  // The last text is the closing report, and the one before it belongs to the buffer request. When
  // 0x55 is refused, that text is still the OK of the copy, because the refusal adds none of its
  // own.
  EXPECT_EQ(statuses[statuses.size() - 2], p.status);
  EXPECT_EQ(statuses.back(), p.stopped);
  Transfer window(rig.state, rig.port, rig.transferView);
  EXPECT_FALSE(window.OnTimer());
}

INSTANTIATE_TEST_SUITE_P(Cases, WritePagedBufferRefused,
                         ::testing::Values(BufferRefusalCase{"copy refused",
                                                             true,
                                                             false,
                                                             {"rejected function 15", "Buffer done 00"},
                                                             "Копирование в буфер репрогрммации  несовп КС передачи",
                                                             "Список в ЛОРИМ не записан; режим ЛОРИМ: ОСТАНОВ"},
                                           BufferRefusalCase{"start of writing refused while running",
                                                             false,
                                                             true,
                                                             {"Buffer done 22", "Buffer refused 55", "Buffer done 00"},
                                                             "Копирование в буфер репрогрммации  OK",
                                                             "Список в ЛОРИМ не записан; режим ЛОРИМ: РАБОТА"}),
                         namelor::testing::ByCaseName());

}  // namespace
