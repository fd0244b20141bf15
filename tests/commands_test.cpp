// The read and write commands of the main window, run against the controller
// simulator in a temporary working directory (Name.Cfg and the service dumps
// live there).
#include "app/commands.h"
#include "tests/case_names.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "names/image_codec.h"
#include "names/list_files.h"
#include "tests/test_files.h"
#include "tests/rig.h"
#include "tests/sim_log.h"

using namespace namelor;
using namespace namelor::testing;
using namespace namelor::testfiles;
namespace fs = std::filesystem;

// Everything here is local to this file.
namespace {

// Runs the main window's commands from the button tag to the last window, with the controller
// simulator on the line. RecordingCommandView stands in for the windows: it notes their order and,
// unless told otherwise, runs the real link dialog and transfer on the rig. CommandsTest moves
// into a temporary directory, since the settings and dumps have relative names, and Configure must
// save the settings before a command reads them. The tests then compare the recorded calls, the
// bytes sent, the simulator's names area and the program state. Much of what they guard is order:
// file first, then settings, port, link, transfer and editor.
const char* const kFourWire = "Запись имен в ЛОРИМ 10 возможна только \rпо четырехпроводной линии связи";

// The windows of the commands: the real link dialog and transfer window on
// the rig, or (runDialogs false) only a note that they were shown.
struct RecordingCommandView : CommandView {
  explicit RecordingCommandView(Rig& r) : rig(r) {}
  Rig& rig;
  std::optional<std::string> file;  // what the open dialog returns
  std::int8_t portChoice = -1;      // what the port dialog leaves
  bool runDialogs = true;
  std::vector<std::string> calls;
  std::vector<std::string> messages, errors;
  std::string transferCaption, editorCaption;
  int transferHelp = 0, editorHelp = 0;

  std::optional<std::string> ChooseListFile() override {
    calls.push_back("open dialog");
    return file;
  }
  // Sets the port index as the real dialog would; with the default of -1 no port is chosen and the
  // command has to end.
  void ShowPortDialog() override {
    calls.push_back("port dialog");
    rig.state.settings.PortIndex = portChoice;
  }
  // The port dialog offered after an open failure: what the user does
  // there, in turn (none left: no such dialog).
  struct Offered {
    PortOffer outcome;
    std::int8_t portChoice;
    bool pluggedIn;  // the adapter plugged in meanwhile
  };
  std::deque<Offered> offers;
  std::vector<std::string> offerTexts;
  // Plays the next prepared answer. With none left it returns NotOffered, and the failure is then
  // reported by the ordinary error box; tests that prepare nothing get that behaviour.
  PortOffer OfferPortDialog(const PortOpenFailure& failure) override {
    if (offers.empty()) return PortOffer::NotOffered;
    calls.push_back("port dialog offered");
    offerTexts.push_back(failure.text);
    const Offered o = offers.front();
    offers.pop_front();
    // A cancelled dialog leaves the index alone, so the portChoice of such an entry has no effect.
    if (o.outcome == PortOffer::ChosenAgain) rig.state.settings.PortIndex = o.portChoice;
    // Without the adapter the line goes on refusing, so the next attempt fails and brings the
    // dialog up again.
    rig.line.SetOpenFails(!o.pluggedIn);
    return o.outcome;
  }
  // With runDialogs false nothing is sent and no network number is selected; the command goes on
  // with the number already in the state.
  void ShowLinkDialog() override {
    calls.push_back("link dialog");
    if (runDialogs) rig.RunLinkDialog();
  }
  void ShowTransferWindow(const std::string& caption, int help) override {
    calls.push_back("transfer window");
    transferCaption = caption;
    transferHelp = help;
    if (runDialogs) {
      // The window lives for this call only. FormActivate runs the transfer to its end, so the
      // result is in the state when the command continues.
      Transfer window(rig.state, rig.port, rig.transferView);
      window.FormActivate();
    }
  }
  void ShowEditor(const std::string& caption, int help) override {
    calls.push_back("editor");
    editorCaption = caption;
    editorHelp = help;
  }
  bool WriteDoubtfulList(const std::string& warning) override {
    calls.push_back("doubtful list");
    messages.push_back(warning);
    // False unless a test sets it, so a doubtful file is not written by default.
    return writeDoubtful;
  }
  bool writeDoubtful = false;
  // The text is part of the note, so the order of calls also shows which kind of link was
  // announced: "label2 VS=0" for RS-232.
  void ShowLinkKind(const std::string& t) override { calls.push_back("label2 " + t); }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void ShowError(const std::string& t) override { errors.push_back(t); }
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    old_ = fs::current_path();
    // The working directory belongs to the whole process, so these tests cannot run side by side
    // in threads.
    fs::current_path(dir_.Path());
  }
  // Goes back before the fixture is destroyed, so the temporary directory is no longer the current
  // one when it is removed.
  void TearDown() override { fs::current_path(old_); }

  // Name.Cfg as the settings dialogs would have saved it.
  static void WriteSettings(const LinkSettings& s) {
    const auto bytes = s.ToBytes();
    WriteBytes("Name.Cfg", {bytes.begin(), bytes.end()});
  }
  // A rig whose program settings (Name.Cfg included) match its controller.
  static void Configure(Rig& rig, std::int8_t port = 0, LinkType link = LinkType::Rs232) {
    rig.state.settings.PortIndex = port;
    rig.state.settings.Link = static_cast<std::uint8_t>(link);
    // The command reads Name.Cfg when it starts, so the state and the file have to agree; a change
    // made in the state alone would not last.
    WriteSettings(rig.state.settings);
  }
  // A list file of the model in the working directory.
  static std::string ListFile(DeviceModel model, const std::string& name = "names") {
    NameList list;
    const auto layout = *ModelLayoutFor(static_cast<std::uint8_t>(model));
    // The names "L0", "L1" and so on differ, so a read that puts them in the wrong order is
    // noticed.
    for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, "L" + std::to_string(i));
    // The path is absolute, and the extension follows the model. The name may contain folders,
    // which must exist already.
    const std::string path = (fs::current_path() / (name + "." + ListFileExtension(model))).string();
    EXPECT_TRUE(SaveListFile(path, model, list));
    return path;
  }

  TempDir dir_;
  fs::path old_;
};

TEST_F(CommandsTest, CancelledFileDialogReadsNoSettingsAndOpensNoPort) {
  for (int tag : {kTagWrite, kTagLoader}) {
    SCOPED_TRACE(tag);
    // Configure is left out on purpose: no Name.Cfg exists yet, so finding none afterwards shows
    // that the settings were not read.
    Rig rig(DeviceModel::Model10Minimal);
    RecordingCommandView view(rig);
    Commands commands(rig.state, rig.port, view);
    commands.ReadOrWrite(tag);
    EXPECT_EQ(view.calls, std::vector<std::string>{"open dialog"});
    EXPECT_FALSE(fs::exists("Name.Cfg")) << "ReadSettings would have created it";
    EXPECT_EQ(rig.line.OpenCount(), 0);
    EXPECT_TRUE(rig.line.HostSent().empty());
    // Both flags are set before the dialog opens, and a cancel does not take them back.
    EXPECT_TRUE(rig.state.listFromFile);
    EXPECT_EQ(rig.state.loaderMode, tag == kTagLoader);
  }
}

TEST_F(CommandsTest, NoPortChosenShowsThePortDialog) {
  // Two ways out of the port dialog: choosing index 1 continues through to the editor with one
  // open, while leaving -1 ends the command there.
  struct {
    std::int8_t choice;
    std::vector<std::string> calls;
    int opens;
  } cases[] = {
      {1, {"port dialog", "label2 VS=0", "link dialog", "transfer window", "editor"}, 1},
      {-1, {"port dialog"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    Rig rig(DeviceModel::Model10Minimal);
    Configure(rig, -1);
    RecordingCommandView view(rig);
    view.portChoice = c.choice;
    Commands commands(rig.state, rig.port, view);
    commands.ReadOrWrite(kTagRead);
    EXPECT_EQ(view.calls, c.calls);
    EXPECT_EQ(rig.line.OpenCount(), c.opens);
    EXPECT_TRUE(view.messages.empty());
    // Leaving the dialog without a port is the user's choice, so the command ends without a
    // message.
    EXPECT_TRUE(view.errors.empty());
  }
}

TEST_F(CommandsTest, PortIndexBeyondTheListIsAnErrorAndOpensNothing) {
  Rig rig(DeviceModel::Model10Minimal);
  // The valid indexes are 0..3 for Com1..Com4, so 4 is the first one past the end.
  Configure(rig, 4);
  RecordingCommandView view(rig);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);
  // Index 4 stands for the fifth port.
  EXPECT_EQ(view.errors, std::vector<std::string>{"Нет последовательного порта Com5 (допустимы Com1..Com4)"});
  EXPECT_EQ(rig.line.OpenCount(), 0);
  // The index is checked before the link kind is shown, so not even the label is touched.
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(CommandsTest, ReadGoesThroughLinkDialogAndTransferToTheEditor) {
  Rig rig(DeviceModel::Model17);
  Configure(rig);
  RecordingCommandView view(rig);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);
  // A read starts without a file dialog: the list comes from the controller.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"label2 VS=0", "link dialog", "transfer window", "editor"}));
  EXPECT_EQ(view.transferCaption, "Чтение списка имен из ЛОРИМ-17");
  EXPECT_EQ(view.transferHelp, 11);
  EXPECT_EQ(view.editorCaption, "Просмотр списка имен , считаных с ЛОРИМ-17");
  EXPECT_EQ(view.editorHelp, 13);
  EXPECT_EQ(rig.state.transferResult, kListRead);
  // The editor must show the list just read; true would tell it to load the chosen file instead.
  EXPECT_FALSE(rig.state.listFromFile);
  EXPECT_FALSE(fs::exists("OtTuda.fil")) << "only in service mode";
}

TEST_F(CommandsTest, NoLinkEndsTheCommandBeforeTheTransferWindow) {
  Rig rig(DeviceModel::Model10Minimal);
  rig.Sim().Faults().silent = true;
  Configure(rig);
  RecordingCommandView view(rig);
  view.runDialogs = false;  // the dialog left without a link
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);
  // The state still holds no selected network number, and without one the transfer must not start.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"label2 VS=0", "link dialog"}));
}

// The expected sizes are whole numbers of 128-byte blocks: 2560 is 20 of them, 4096 is 32 and 4608
// is 36.
struct DumpCase {
  DeviceModel model;
  std::uintmax_t size;
};

// GoogleTest finds this through the namespace of the type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << "model " << static_cast<int>(c.model); }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one of CommandsTest.
class CommandsDump : public CommandsTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(CommandsDump, CompletedReadInServiceModeWritesTheReadImage) {
  const auto p = GetParam();
  Rig rig(p.model);
  NameList list;
  for (int i = 0; i < rig.state.layout.NameCount; ++i) StoreName(list, i, "R" + std::to_string(i));
  DeviceImage image;
  // The image is built from the list and placed in the simulator, so the bytes the read must dump
  // are known beforehand.
  BuildImageFromList(list, p.model, rig.state.layout, image);
  rig.Sim().SetNamesArea(std::vector<std::uint8_t>(image.Bytes.begin(), image.Bytes.end()));
  Configure(rig);
  rig.state.serviceMode = true;
  RecordingCommandView view(rig);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);

  ASSERT_EQ(rig.state.transferResult, kListRead);
  ASSERT_TRUE(fs::exists("OtTuda.fil"));
  EXPECT_EQ(fs::file_size("OtTuda.fil"), p.size);
  EXPECT_EQ(ReadBytes("OtTuda.fil"), rig.Sim().NamesArea()) << "the blocks as the controller holds them";
  // The dump is an extra step and does not take the place of the editor.
  EXPECT_EQ(view.calls.back(), "editor");
}

// Test names may hold only letters, digits and underscores, so they are made from the model
// number, which also keeps them apart.
INSTANTIATE_TEST_SUITE_P(Models, CommandsDump,
                         ::testing::Values(DumpCase{DeviceModel::Model10Base, 4096},
                                           DumpCase{DeviceModel::Model10Minimal, 2560},
                                           DumpCase{DeviceModel::Model10Extensible, 4096},
                                           DumpCase{DeviceModel::Model17, 4608}),
                         [](const auto& info) { return "Model" + std::to_string(static_cast<int>(info.param.model)); });

TEST_F(CommandsTest, CompletedWriteOpensNoEditor) {
  Rig rig(DeviceModel::Model10Minimal);
  Configure(rig);
  RecordingCommandView view(rig);
  view.file = ListFile(DeviceModel::Model10Minimal);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagWrite);
  EXPECT_EQ(rig.state.transferResult, kListWritten);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"open dialog", "label2 VS=0", "link dialog", "transfer window"}));
  EXPECT_EQ(view.transferHelp, 16);
  EXPECT_EQ(view.transferCaption, WriteCaption(1, *view.file));
  // The image buffer is sized for the larger sets too; for this one only the first 2560 bytes, 20
  // blocks of 128, go to the controller.
  EXPECT_EQ(rig.Sim().NamesArea(),
            std::vector<std::uint8_t>(rig.state.writeImage.Bytes.begin(), rig.state.writeImage.Bytes.begin() + 2560));
}

// A file that cannot be a list of the model is written only when the user
// says so; viewing it warns first, then opens the editor.
TEST_F(CommandsTest, AFileThatCannotBeAListIsWrittenOnlyWhenConfirmed) {
  const std::string warning =
      "Файл не похож на список названий: размер 2111 байт не кратен длине записи (18 байт)";
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    Rig rig(DeviceModel::Model10Minimal);
    Configure(rig);
    RecordingCommandView view(rig);
    // The file is written anew in each round, so the tail of the round before is gone and the size
    // in the warning stays the same.
    view.file = ListFile(DeviceModel::Model10Minimal);
    // Five bytes after 117 records of 18: 2106 + 5 = 2111, the size in the warning.
    std::ofstream(*view.file, std::ios::binary | std::ios::app) << "tail!";
    view.writeDoubtful = confirm;
    const auto before = rig.Sim().NamesArea();
    Commands commands(rig.state, rig.port, view);
    commands.ReadOrWrite(kTagWrite);
    EXPECT_EQ(view.messages, std::vector<std::string>{warning});
    if (!confirm) {
      EXPECT_EQ(view.calls, (std::vector<std::string>{"open dialog", "doubtful list"}));
      // The refusal comes before the port is opened, so the controller cannot have been touched.
      EXPECT_EQ(rig.line.OpenCount(), 0);
      EXPECT_EQ(rig.Sim().NamesArea(), before);
    } else {
      EXPECT_EQ(rig.state.transferResult, 9);
    }
  }
  Rig rig(DeviceModel::Model10Minimal);
  RecordingCommandView view(rig);
  view.file = ListFile(DeviceModel::Model10Minimal);
  std::ofstream(*view.file, std::ios::binary | std::ios::app) << "tail!";
  Commands commands(rig.state, rig.port, view);
  commands.ViewListFromDisk();
  EXPECT_EQ(view.messages, std::vector<std::string>{warning});
  // Viewing changes nothing in the controller, so the warning is shown without a question and the
  // editor opens although writeDoubtful is false.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"open dialog", "editor"}));
}

TEST_F(CommandsTest, LoaderSkipsTheProbeAndTheLinkDialog) {
  ControllerConfig c;
  c.startInLoader = true;
  Rig rig(DeviceModel::Model10Extensible, c);
  // A current loop would normally be probed for an echo first, so this setting is what makes the
  // missing probe visible.
  Configure(rig, 0, LinkType::CurrentLoop);
  RecordingCommandView view(rig);
  view.file = ListFile(DeviceModel::Model10Extensible);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagLoader);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"open dialog", "transfer window"}));
  ASSERT_FALSE(rig.line.HostSent().empty());
  // An echo probe would have put 0xFF here.
  EXPECT_EQ(rig.line.HostSent()[0].value, 0x70) << "no echo probe, the first command at once";
  // Without a probe no echo can be found, so the link kind stays as it was set.
  EXPECT_EQ(rig.state.settings.link(), LinkType::CurrentLoop);
  EXPECT_EQ(rig.state.transferResult, kListWritten);
  EXPECT_TRUE(rig.state.loaderMode);
}

// echo makes the line return the host's own characters, as a two-wire loop does; fourWireMessage
// tells whether the command must stop with the message about the four-wire line.
struct LoopCommandCase {
  const char* what;
  DeviceModel model;
  int tag;
  bool echo;
  std::vector<std::string> calls;
  bool fourWireMessage;
};
void PrintTo(const LoopCommandCase& c, std::ostream* os) { *os << c.what; }

class CommandsLoop : public CommandsTest, public ::testing::WithParamInterface<LoopCommandCase> {};

TEST_P(CommandsLoop, TwoWireLoopStopsOnlyAWriteToAModel10Set) {
  const auto p = GetParam();
  Rig rig(p.model, {}, p.echo);
  Configure(rig, 0, LinkType::CurrentLoop);
  RecordingCommandView view(rig);
  // With the dialogs only noted, the test ends at the link dialog, and the line carries no search
  // or transfer.
  view.runDialogs = false;
  // Made for the read as well, where the missing "open dialog" in the expected calls shows that it
  // is not asked for.
  view.file = ListFile(p.model);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(p.tag);
  EXPECT_EQ(view.calls, p.calls);
  EXPECT_EQ(view.messages, p.fourWireMessage ? std::vector<std::string>{kFourWire} : std::vector<std::string>{});
  // The probe corrects the setting: an echo turns the loop into the two-wire kind, while silence
  // leaves it as configured.
  EXPECT_EQ(rig.state.settings.link(), p.echo ? LinkType::CurrentLoopTwoWire : LinkType::CurrentLoop);
  EXPECT_TRUE(rig.port.IsOpen()) << "the port stays open";
  // The probe: 0xFF on the line.
  ASSERT_FALSE(rig.line.HostSent().empty());
  EXPECT_EQ(rig.line.HostSent()[0].value, 0xFF);
}

// The echo alone stops nothing: a read goes on, and so does a write to model 17. Only the echo, a
// write and a model 10 set together end the command. The label shows VS=2 with an echo and VS=1
// without.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsLoop,
    ::testing::Values(
        LoopCommandCase{
            "minimal write, echo", DeviceModel::Model10Minimal, kTagWrite, true, {"open dialog", "label2 VS=2"}, true},
        LoopCommandCase{
            "base write, echo", DeviceModel::Model10Base, kTagWrite, true, {"open dialog", "label2 VS=2"}, true},
        LoopCommandCase{"17 write, echo",
                        DeviceModel::Model17,
                        kTagWrite,
                        true,
                        {"open dialog", "label2 VS=2", "link dialog"},
                        false},
        LoopCommandCase{
            "minimal read, echo", DeviceModel::Model10Minimal, kTagRead, true, {"label2 VS=2", "link dialog"}, false},
        LoopCommandCase{"minimal write, no echo",
                        DeviceModel::Model10Minimal,
                        kTagWrite,
                        false,
                        {"open dialog", "label2 VS=1", "link dialog"},
                        false}),
    namelor::testing::ByCaseName());

TEST(WriteCaption, LongPathIsShortenedToItsTail) {
  // Whole folders are dropped from the front and the path keeps its own kind of separator. This
  // one has 31 characters, which is already too long; the shortened form has 27.
  EXPECT_EQ(WriteCaption(3, "D:\\Work\\Lists\\Boiler3\\names.lab"),
            "Запись списка имен в ЛОРИМ-17   --  ...\\Lists\\Boiler3\\names.lab");
  EXPECT_EQ(WriteCaption(1, "/home/engineer/Lists/Boiler3/names.lam"),
            "Запись списка имен в ЛОРИМ 10   --  .../Lists/Boiler3/names.lam");
  EXPECT_EQ(WriteCaption(0, "a.lab"), "Запись списка имен в ЛОРИМ 10   --  a.lab");
}

TEST_F(CommandsTest, WriteCaptionOfTheChosenFile) {
  Rig rig(DeviceModel::Model17);
  Configure(rig);
  fs::create_directories("Work/Lists/Boiler3");
  RecordingCommandView view(rig);
  view.runDialogs = false;
  // The path of the temporary directory differs from run to run, but shortening drops it, so the
  // caption can be compared exactly.
  view.file = ListFile(DeviceModel::Model17, "Work/Lists/Boiler3/names");
  // Stands in for a found link, since the link dialog is only noted here; otherwise the command
  // would end before the transfer window and no caption would be set.
  rig.state.selectedNetworkNumber = 0;  // as an earlier command left it
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagWrite);
  EXPECT_EQ(view.transferCaption, "Запись списка имен в ЛОРИМ-17   --  .../Lists/Boiler3/names.l17");
}

TEST_F(CommandsTest, UnreadableListFileEndsTheWriteWithTheBuildError) {
  Rig rig(DeviceModel::Model10Minimal);
  RecordingCommandView view(rig);
  view.file = (fs::current_path() / "missing.lam").string();
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagWrite);
  EXPECT_EQ(view.calls, std::vector<std::string>{"open dialog"});
  EXPECT_EQ(view.errors.size(), 1u);
  // The image is built from the file before the settings are read, so a bad file leaves no
  // Name.Cfg and an unopened port.
  EXPECT_FALSE(fs::exists("Name.Cfg"));
  EXPECT_EQ(rig.line.OpenCount(), 0);
}

TEST_F(CommandsTest, PortThatCannotBeOpenedReportsAndTheSearchFindsNothing) {
  Rig rig(DeviceModel::Model10Minimal);
  Configure(rig, 2);
  rig.line.SetOpenFails(true);
  RecordingCommandView view(rig);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);
  // No answer is prepared in the view, so the failure goes to the error box of the rig's hooks.
  // Index 2 is Com3 and /dev/ttyS2: the name counts from 1, the device from 0.
  EXPECT_EQ(rig.hooks.errors, std::vector<std::string>{"Ошибка открытия последовательного порта Com3 (/dev/ttyS2): "
                                                       "устройство не найдено. Устройства нет: адаптер не подключен?"});
  // The failed open does not end the command: the link dialog still runs and searches without a
  // line.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"label2 VS=0", "link dialog"}));
  // 255 means that no network number was found.
  EXPECT_EQ(rig.state.selectedNetworkNumber, 255);
  EXPECT_TRUE(rig.Sim().Log().empty());
}

// An absent device: the port dialog comes up with the reason instead of the
// error box; the port chosen there is opened and the command goes on, or,
// dismissed, the command ends without a search.
TEST_F(CommandsTest, AnAbsentDeviceOffersThePortDialogAndTheChoiceIsOpened) {
  using O = RecordingCommandView::Offered;
  const std::string absentCom3 =
      "Ошибка открытия последовательного порта Com3 (/dev/ttyS2): устройство не найдено. Устройства нет: "
      "адаптер не подключен?";
  const std::string absentCom2 =
      "Ошибка открытия последовательного порта Com2 (/dev/ttyS1): устройство не найдено. Устройства нет: "
      "адаптер не подключен?";
  const std::vector<std::string> wentOn{"label2 VS=0", "link dialog", "transfer window", "editor"};
  // Each entry in user is one appearance of the dialog. In the third case Com3 is absent, Com2 is
  // chosen and is absent too, and then Com3 is chosen with the adapter plugged in; this gives two
  // reasons, one for each port tried.
  struct Case {
    const char* name;
    std::vector<O> user;
    std::vector<std::string> texts;  // the reasons the dialog showed
    bool goesOn;
    std::int8_t portIndex;  // chosen at the end
  } cases[] = {
      {"plugged in, same port", {O{PortOffer::ChosenAgain, 2, true}}, {absentCom3}, true, 2},
      {"another port", {O{PortOffer::ChosenAgain, 1, true}}, {absentCom3}, true, 1},
      {"still absent, then another port",
       {O{PortOffer::ChosenAgain, 1, false}, O{PortOffer::ChosenAgain, 2, true}},
       {absentCom3, absentCom2},
       true,
       2},
      {"dismissed", {O{PortOffer::Cancelled, 0, false}}, {absentCom3}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(DeviceModel::Model10Minimal);
    Configure(rig, 2);
    rig.line.SetOpenFails(true);
    RecordingCommandView view(rig);
    view.offers.assign(c.user.begin(), c.user.end());
    Commands commands(rig.state, rig.port, view);
    commands.ReadOrWrite(kTagRead);
    // One offer is expected for each prepared answer, before anything else: the label and the link
    // dialog must wait until a port is open.
    std::vector<std::string> calls(c.user.size(), "port dialog offered");
    if (c.goesOn) calls.insert(calls.end(), wentOn.begin(), wentOn.end());
    EXPECT_EQ(view.calls, calls);
    EXPECT_EQ(view.offerTexts, c.texts);
    EXPECT_TRUE(rig.hooks.errors.empty()) << "no error box besides the dialog";
    // Failed attempts do not count, so the case with two failures still ends at one.
    EXPECT_EQ(rig.line.OpenCount(), c.goesOn ? 1 : 0);
    // After a dismissal the index is still 2, the port that was configured.
    EXPECT_EQ(rig.state.settings.PortIndex, c.portIndex);
    if (c.goesOn) {
      EXPECT_EQ(rig.port.DevicePath(), "/dev/ttyS" + std::to_string(c.portIndex));
      EXPECT_EQ(rig.state.transferResult, kListRead);
    }
  }
}

TEST_F(CommandsTest, DumpThatCannotBeWrittenIsReportedAndNoEditorOpens) {
  Rig rig(DeviceModel::Model10Minimal);
  Configure(rig);
  rig.state.serviceMode = true;
  fs::create_directory("OtTuda.fil");  // a folder where the dump should go
  RecordingCommandView view(rig);
  Commands commands(rig.state, rig.port, view);
  commands.ReadOrWrite(kTagRead);
  // The read itself succeeded; it is the dump after it that fails.
  EXPECT_EQ(rig.state.transferResult, kListRead);
  EXPECT_EQ(view.errors.size(), 1u);
  // The command stops at the failed dump, so the transfer window stays the last call.
  EXPECT_EQ(view.calls.back(), "transfer window");
}

// The cases vary the model together with the protocol, the CRC mode, the network number and the
// rate, so that these are met in different combinations.
struct FileRoundTripCase {
  const char* what;
  DeviceModel model;
  ExchangeProtocol protocol;
  CrcMode crc;
  std::uint8_t net;
  int baud;
};
void PrintTo(const FileRoundTripCase& c, std::ostream* os) { *os << c.what; }

class CommandsFileRoundTrip : public CommandsTest, public ::testing::WithParamInterface<FileRoundTripCase> {};

// "Запись" of a list file, then "Из ЛОРИМ": the names of the file come back.
TEST_P(CommandsFileRoundTrip, WrittenListFileReadsBack) {
  const auto p = GetParam();
  Rig rig(p.model, ControllerAt(p.protocol, p.crc, p.net, p.baud));
  Configure(rig);
  RecordingCommandView view(rig);
  view.file = ListFile(p.model);
  Commands commands(rig.state, rig.port, view);

  commands.ReadOrWrite(kTagWrite);
  ASSERT_EQ(rig.state.transferResult, kListWritten);
  // The image buffer can be longer than the model's names area, so only the transferred blocks are
  // compared: 20 blocks, for example, make 2560 bytes.
  const std::size_t bytes = 128u * static_cast<std::size_t>(rig.state.layout.TransferBlocks());
  EXPECT_EQ(rig.Sim().NamesArea(),
            std::vector<std::uint8_t>(rig.state.writeImage.Bytes.begin(),
                                      rig.state.writeImage.Bytes.begin() + static_cast<long>(bytes)));

  // Clears what may be left in memory, so the comparison below can pass only on names that came
  // back from the controller.
  ClearNames(rig.state.names);
  view.calls.clear();
  commands.ReadOrWrite(kTagRead);
  ASSERT_EQ(rig.state.transferResult, kListRead);
  EXPECT_EQ(view.calls.back(), "editor");
  // The number must be the controller's own; 0 is a valid one and not a sign of a missing link.
  EXPECT_EQ(rig.state.selectedNetworkNumber, p.net);
  for (int i = 0; i < rig.state.layout.NameCount; ++i)
    EXPECT_EQ(rig.state.names[i].Str(), "L" + std::to_string(i)) << i;
}

// The descriptions contain spaces and commas, which test names do not allow, so ByCaseName has to
// turn them into valid names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandsFileRoundTrip,
    ::testing::Values(FileRoundTripCase{"base, traditional", DeviceModel::Model10Base, ExchangeProtocol::Traditional,
                                        CrcMode::CrcOff, 0, 9600},
                      FileRoundTripCase{"minimal, traditional, number 9", DeviceModel::Model10Minimal,
                                        ExchangeProtocol::Traditional, CrcMode::CrcOff, 9, 2400},
                      FileRoundTripCase{"extensible, FT1.2", DeviceModel::Model10Extensible, ExchangeProtocol::Ft12,
                                        CrcMode::CrcOff, 2, 9600},
                      FileRoundTripCase{"17, FT1.2 CRC in the data", DeviceModel::Model17, ExchangeProtocol::Ft12,
                                        CrcMode::CrcInData, 0, 19200},
                      FileRoundTripCase{"base, FT1.2 CRC instead of the checksum", DeviceModel::Model10Base,
                                        ExchangeProtocol::Ft12, CrcMode::CrcInsteadOfChecksum, 1, 9600}),
    namelor::testing::ByCaseName());

}  // namespace
