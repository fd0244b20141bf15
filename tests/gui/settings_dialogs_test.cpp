// The serial-port, configuration and port-address dialogs, worked through
// their controls.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <cstring>
#include <map>

#include "main_test_support.h"
#include "settings/gui/port_address_dialog.h"
#include "settings/gui/configuration_dialog.h"
#include "settings/gui/port_dialog.h"
#include "platform/system_error_text.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// The members build on one another in the order declared. The application has to exist before
// pn22, which is a widget made with the fixture and so earlier than SetUp(). boxes takes log and
// pn22 takes state, so log and state stand above them, and destruction in reverse order keeps each
// reference valid to the end.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // The settings file is put in place here because a save rewrites an existing file and does not
    // create one. A dialog accepted without it ends with the ENOENT message, which the failure
    // tests bring about by removing the file.
    state.settingsPath = work / "Name.Cfg";
    SaveFile();
  }

  // Name.Cfg holding the record in memory.
  void SaveFile() {
    const auto bytes = state.settings.ToBytes();
    WriteFile(state.settingsPath, std::string(bytes.begin(), bytes.end()));
  }
  LinkSettings FileRecord() const {
    const std::string bytes = ReadFile(state.settingsPath);
    // The array starts zeroed and the loop stops at the shorter of the two lengths. A file cut
    // short therefore reads as zeros at its end, and bytes past kSettingsSize are ignored.
    std::array<std::uint8_t, kSettingsSize> a{};
    for (std::size_t i = 0; i < a.size() && i < bytes.size(); ++i) a[i] = static_cast<std::uint8_t>(bytes[i]);
    return LinkSettings::FromBytes(a);
  }

  // Gives the dialog the two things it gets from outside: what to do when a model is applied, here
  // counted in applied, and the port-address dialog. Both refer to the fixture's own members, so
  // the dialog must be gone before the fixture is. The tests hold it in a local variable, which
  // sees to that.
  std::unique_ptr<ConfigurationDialog> MakeFtip() {
    auto d = std::make_unique<ConfigurationDialog>(state, boxes);
    d->SetApplyModel([this] {
      ++applied;
      state.ApplyModelLayout();
    });
    // pn22 stays the fixture's property, and the tests compare its address to make sure that this
    // very dialog is opened.
    d->SetPortAddressDialog(&pn22);
    return d;
  }

  QApplication* app = EnsureApp();  // before the first widget
  TempDir work;
  EventLog log;
  FakeBoxes boxes{log};
  AppState state;
  PortAddressDialog pn22{state};
  // Counts the runs of the apply callback. CancelSavesNothing expects 0, a failed save still gives
  // 1.
  int applied = 0;
};

QStringList Entries(const TRadioGroup* g) { return g->Items(); }

// ---------------------------------------------------------------------------
// ConfigurationDialog

TEST_F(SettingsDialogTest, ConfigurationShowsTheStoredChoice) {
  // The first line holds the stored bytes, the rest what the controls should show for them. The
  // position in the list and the stored link byte are different numbers: byte 8 is shown at
  // position 2, and byte 2 at position 1.
  struct Case {
    std::uint8_t model, link, protocol, crc;
    int modelPos;
    QStringList kinds;
    int linkPos;
    bool kindsVisible;
    int protocolPos;
    bool crcVisible;
    int crcPos;
    bool portButton, protocolPanel;
  };
  const QStringList all{"Rs-232", "ИРПС", "RS-485+", "RS-485"};
  // Reading the second row: model 3 offers all four kinds, link 3 selects the last and brings out
  // the port button, and protocol 0 hides the CRC group. The stored CRC 2 is then shown as
  // position 0. In the third row protocol 1 shows the group, and CRC 7 is brought down to 2, the
  // last entry.
  const Case cases[] = {
      {3, 8, 1, 2, 3, all, 2, true, 1, true, 2, false, true},          // RS-485+ shown at position 2
      {3, 3, 0, 2, 3, all, 3, true, 0, false, 0, true, true},          // RS-485: "Адрес порта"
      {3, 2, 1, 7, 3, all, 1, true, 1, true, 2, false, true},          // two-wire loop shows "ИРПС"; CRC beyond the list
      {1, 8, 0, 0, 1, {"Rs-232", "ИРПС"}, 1, true, 0, false, 0, false, true},  // position 2 of 2 entries: the last
      {1, 3, 0, 0, 1, {"Rs-232", "ИРПС"}, 0, true, 0, false, 0, false, true},  // position 3 > 2 entries: the first
      {0, 0, 1, 1, 0, {"Rs-232"}, 0, false, 1, true, 1, false, false},
      {2, 1, 0xFF, 1, 2, {"ИРПС"}, 0, false, -1, true, 0, false, true},  // protocol 0xFF selects nothing
      {9, 0, 0, 0, 3, all, 0, true, 0, false, 0, false, true},         // model beyond the list: the last
  };
  // One dialog serves all the rows, so show() has to load the controls afresh from state. Anything
  // left over from the row before would fail the next one.
  auto d = MakeFtip();
  for (const Case& c : cases) {
    // The casts to int make the trace print numbers. A std::uint8_t would go into the stream as a
    // character.
    SCOPED_TRACE(::testing::Message() << int(c.model) << "/" << int(c.link));
    state.currentModel = c.model;
    state.settings.Link = c.link;
    state.settings.Protocol = c.protocol;
    state.settings.Crc = c.crc;
    d->show();
    EXPECT_EQ(d->RadioGroup1->ItemIndex(), c.modelPos);
    EXPECT_EQ(Entries(d->RGvs), c.kinds);
    EXPECT_EQ(d->RGvs->ItemIndex(), c.linkPos);
    // isHidden() reports the control's own setting, while isVisible() would also depend on its
    // parents. The model 0 row needs the difference: it expects the CRC group not hidden although
    // Panel2 is.
    EXPECT_EQ(!d->RGvs->isHidden(), c.kindsVisible);
    EXPECT_EQ(d->Rprot->ItemIndex(), c.protocolPos);
    EXPECT_EQ(!d->RCRC->isHidden(), c.crcVisible);
    EXPECT_EQ(d->RCRC->ItemIndex(), c.crcPos);
    EXPECT_EQ(!d->Button3->isHidden(), c.portButton);
    EXPECT_EQ(!d->Panel2->isHidden(), c.protocolPanel);
    // The cancel button closes the dialog without storing. Closing matters for the next row too,
    // because show() on a window that is already visible would load nothing.
    d->Button2->click();
    EXPECT_FALSE(d->isVisible());
  }
}

// The list shrinks from four kinds to two. Position 2 equals the new count and moves to the last
// entry, 1, while position 3 is beyond the count and falls back to the first, 0. RS-485+ thus
// becomes the loop, but RS-485 becomes Rs-232.
TEST_F(SettingsDialogTest, ClickingAnotherModelKeepsTheLinkPositionByTheRadioGroupRule) {
  auto d = MakeFtip();
  state.currentModel = 3;
  state.settings.Link = 8;  // RS-485+
  d->show();
  d->RadioGroup1->Button(1)->click();  // "ЛОРИМ 10 Минимальнй"
  EXPECT_EQ(Entries(d->RGvs), (QStringList{"Rs-232", "ИРПС"}));
  EXPECT_EQ(d->RGvs->ItemIndex(), 1);
  EXPECT_EQ(d->RGvs->Button(1)->text(), QStringLiteral("ИРПС"));
  d->Button2->click();

  // The cancel before this left currentModel at 3, so the dialog opens with the four kinds again
  // and only the link has to be set.
  state.settings.Link = 3;  // RS-485
  d->show();
  EXPECT_FALSE(d->Button3->isHidden());
  d->RadioGroup1->Button(1)->click();
  EXPECT_EQ(d->RGvs->ItemIndex(), 0);
  EXPECT_TRUE(d->Button3->isHidden());
  d->RadioGroup1->Button(0)->click();  // base set: no protocol panel, no kinds
  EXPECT_TRUE(d->Panel2->isHidden());
  EXPECT_TRUE(d->RGvs->isHidden());
  d->Button2->click();
}

TEST_F(SettingsDialogTest, PortAddressButtonOnlyWithRs485) {
  auto d = MakeFtip();
  state.currentModel = 3;
  d->show();
  // The closing 2 comes after 3 to see that the button is hidden again, and not just shown. It
  // also tells the two RS-485 entries apart: position 2 is RS-485+ and has no port button.
  for (int pos : {0, 1, 2, 3, 2}) {
    d->RGvs->Button(pos)->click();
    EXPECT_EQ(!d->Button3->isHidden(), pos == 3) << pos;
  }
  d->Button2->click();
}

TEST_F(SettingsDialogTest, ProtocolClickShowsCrcWithoutChangingIt) {
  auto d = MakeFtip();
  state.currentModel = 3;
  state.settings.Protocol = 1;
  state.settings.Crc = 1;
  d->show();
  d->Rprot->Button(0)->click();
  EXPECT_TRUE(d->RCRC->isHidden());
  // A click on the protocol only hides the group and leaves its choice at 1. Opening the dialog
  // with protocol 0 stored is different: there the group starts at position 0, whatever CRC is
  // stored.
  EXPECT_EQ(d->RCRC->ItemIndex(), 1);
  d->Rprot->Button(1)->click();
  EXPECT_FALSE(d->RCRC->isHidden());
  EXPECT_EQ(d->RCRC->ItemIndex(), 1);
  d->Button2->click();
}

TEST_F(SettingsDialogTest, AcceptStoresTheChoiceByTheModelRules) {
  // The start values are the record before the dialog opens, and the last three are the bytes
  // expected in the file. The click columns are button positions, so a link click of 2 is expected
  // as byte 8.
  struct Case {
    const char* what;
    std::uint8_t startLink, startProtocol, startCrc;
    int clickModel, clickLink, clickProtocol, clickCrc;  // -1: leave as shown
    std::uint8_t link, protocol, crc;
  };
  // In the second row protocol 1 is loaded at the start, CRC 2 is clicked, and then model 0 hides
  // the panel. The link goes to 0 and the protocol to 0, yet CRC 2 is stored because the hidden
  // choice was still FT1.2. In the third row the hidden choice is the traditional protocol, and
  // CRC 1 stays.
  const Case cases[] = {
      {"extensible stores the loop although the kinds are hidden", 0, 0, 0, 2, -1, 1, 2, 1, 1, 2},
      {"base stores RS-232 and the traditional protocol; the hidden FT1.2 still sets CRC", 8, 1, 0, 0, -1, -1, 2, 0, 0, 2},
      {"base with the traditional protocol keeps CRC", 0, 0, 1, 0, -1, -1, -1, 0, 0, 1},
      {"RS-485+ is stored as 8", 0, 0, 0, 3, 2, 1, 1, 8, 1, 1},
      {"a two-wire loop is stored as the loop", 2, 0, 2, 3, -1, -1, -1, 1, 0, 2},
      {"CRC kept with the traditional protocol", 3, 1, 2, 3, -1, 0, -1, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An accepted row leaves its own model in currentModel, so this must be set back to 3 for each
    // row. Otherwise the row after a base set would open with fewer choices.
    state.currentModel = 3;
    state.settings.Link = c.startLink;
    state.settings.Protocol = c.startProtocol;
    state.settings.Crc = c.startCrc;
    auto d = MakeFtip();
    d->show();
    // Protocol and CRC first, while the model 17 dialog shows them.
    if (c.clickProtocol >= 0) d->Rprot->Button(c.clickProtocol)->click();
    if (c.clickCrc >= 0) d->RCRC->Button(c.clickCrc)->click();
    // The link is clicked before the model, because a change of model rebuilds the list of kinds.
    // The one row that clicks both picks model 3, which is already shown, so position 2 is there
    // either way.
    if (c.clickLink >= 0) d->RGvs->Button(c.clickLink)->click();
    if (c.clickModel >= 0) d->RadioGroup1->Button(c.clickModel)->click();
    d->Button1->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const LinkSettings f = FileRecord();
    EXPECT_EQ(f.Model, c.clickModel >= 0 ? c.clickModel : 3);
    EXPECT_EQ(f.Link, c.link);
    EXPECT_EQ(f.Protocol, c.protocol);
    EXPECT_EQ(f.Crc, c.crc);
    // Compares the whole record and not just the four fields above, so the file and memory must
    // agree in the addresses and the port index as well.
    EXPECT_EQ(f, state.settings);
    EXPECT_EQ(state.currentModel, f.Model);
  }
  // One call for each of the six rows. The row that clicks no model counts too, since accepting
  // applies the model even when it has not changed.
  EXPECT_EQ(applied, 6);
  EXPECT_TRUE(log.empty());
}

// Clicking a model changes only the controls. The file, currentModel and the callback count have
// to stay as they were until the accept button is used.
TEST_F(SettingsDialogTest, CancelSavesNothing) {
  auto d = MakeFtip();
  const std::string before = ReadFile(state.settingsPath);
  state.currentModel = 3;
  d->show();
  d->RadioGroup1->Button(0)->click();
  d->Button2->click();
  EXPECT_EQ(ReadFile(state.settingsPath), before);
  EXPECT_EQ(state.currentModel, 3);
  EXPECT_EQ(applied, 0);
}

TEST_F(SettingsDialogTest, FailedSaveShowsTheSystemTextAndKeepsTheDialogOpen) {
  auto d = MakeFtip();
  std::filesystem::remove(state.settingsPath);  // the save neither creates nor replaces the file
  state.currentModel = 2;
  d->show();
  d->RadioGroup1->Button(3)->click();
  d->RGvs->Button(2)->click();
  d->Button1->click();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "error: " + std::string(SystemErrorText(ENOENT)));
  // The dialog stays open after the message, so the user can try again or cancel. The model, the
  // link and the address table checked below have changed in memory by then, and a cancel
  // afterwards does not write them.
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(state.currentModel, 3);  // the new model is in force already
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(state.settings.Link, 8);
  // The table in use holds the standard addresses of the record, although the record did not reach
  // the disk.
  EXPECT_EQ(state.portAddresses, (PortAddressTable{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(state.settingsPath));
  d->Button2->click();
}

// ---------------------------------------------------------------------------
// PortDialog

TEST_F(SettingsDialogTest, SerialPortDialogShowsThePortIndex) {
  PortDialog d(state, boxes);
  EXPECT_EQ(d.windowTitle().toStdString(), "Выбор СОМ-порта");
  EXPECT_EQ(Entries(d.RGcom), (QStringList{"Com1", "Com2", "Com3", "Com4"}));
  // No port chosen yet (the first start): Com1 is offered.
  for (auto [stored, shown] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 2}, {0, 0}, {7, 3}, {-100, 0}}) {
    // The stored byte is signed and may hold anything, so the shown position is limited to 0..3: 7
    // becomes 3 and -100 becomes 0.
    state.settings.PortIndex = static_cast<std::int8_t>(stored);
    d.show();
    EXPECT_EQ(d.RGcom->ItemIndex(), shown) << stored;
    // Hiding the dialog makes the next show() a real showing, which loads the index again.
    d.hide();
  }
  EXPECT_EQ(d.PortName(1), QStringLiteral("Com2"));
  // PortName counts from 0, so 1 is Com2 and 4 is already past the last entry. That gives an empty
  // name.
  EXPECT_TRUE(d.PortName(4).isEmpty());

  // "Назначить" without an entry chosen says so and assigns nothing.
  d.show();
  // With -1 no button is chosen. The device name typed next is a proper one, so the message can
  // come only from the missing entry.
  d.RGcom->SetItemIndex(-1);
  d.Found->setEditText(QStringLiteral("/dev/ttyUSB3"));
  d.Assign->click();
  EXPECT_EQ(log, (EventLog{"error: Выберите порт Com1–Com4, которому назначить устройство"}));
  for (int i = 0; i < 4; ++i) EXPECT_NE(d.DeviceText(i).toStdString(), "/dev/ttyUSB3");
  d.hide();
}

// The first byte of the record is the port index, and the exit button is expected to change that
// byte alone. A non-zero link and the address 0x1234 are put in so that a save which reset the
// other fields would show.
TEST_F(SettingsDialogTest, ExitSavesTheChosenPortAndLeavesTheOtherBytes) {
  state.settings.Link = 8;
  state.settings.PortAddress[5] = 0x1234;
  SaveFile();
  state.settings = LinkSettings{};  // memory differs from the file except in what the dialog sets
  state.settings.Link = 8;
  state.settings.PortAddress[5] = 0x1234;
  const std::string before = ReadFile(state.settingsPath);
  PortDialog d(state, boxes);
  d.show();
  d.RGcom->Button(2)->click();
  d.Button1->click();
  const std::string after = ReadFile(state.settingsPath);
  ASSERT_EQ(after.size(), 24u);
  // Button 2 counts from 0, so this is Com3.
  EXPECT_EQ(after[0], 2);
  EXPECT_EQ(after.substr(1), before.substr(1));
  EXPECT_EQ(state.portAddresses[5], 0x1234);  // the save refreshed the table
  EXPECT_FALSE(d.isVisible());
}

// Clicking an entry does not touch PortIndex. It is taken over by the exit button, so after the
// close box memory still has 1 although Com4 was clicked.
TEST_F(SettingsDialogTest, SerialPortCloseBoxSavesNothing) {
  state.settings.PortIndex = 1;
  SaveFile();
  const std::string before = ReadFile(state.settingsPath);
  PortDialog d(state, boxes);
  d.show();
  d.RGcom->Button(3)->click();
  d.close();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(state.settings.PortIndex, 1);
  EXPECT_EQ(ReadFile(state.settingsPath), before);
}

TEST_F(SettingsDialogTest, SerialPortSaveFailureKeepsTheDialogOpen) {
  std::filesystem::remove(state.settingsPath);  // deleted while the program runs
  PortDialog d(state, boxes);
  d.show();
  d.RGcom->Button(1)->click();
  d.Button1->click();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "error: " + std::string(SystemErrorText(ENOENT)));
  // As in the configuration dialog, a failed save gives the system's text and leaves the window
  // open. The choice has been put into memory before the write is tried.
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(state.settings.PortIndex, 1);  // the choice stays in memory
  EXPECT_FALSE(std::filesystem::exists(state.settingsPath));
  d.close();
}

// The devices beside the entries: found ones described, the user's
// assignment kept per user as the stable by-id path, NAMELOR_COMn above it,
// Name.Cfg untouched by an assignment.
TEST_F(SettingsDialogTest, SerialPortDialogAssignsAFoundDeviceToAnEntry) {
  // This device has both a kernel name and a by-id path, and the by-id path is the one expected in
  // the list and in the assignments. The second port has no by-id path and is listed by its plain
  // path.
  FoundPort ftdi;
  ftdi.path = "/dev/ttyUSB0";
  ftdi.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z3B-if00-port0";
  ftdi.driver = "ftdi_sio";
  ftdi.vendorId = "0403";
  ftdi.productId = "6001";
  ftdi.maker = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serial = "A10K5Z3B";
  FoundPort uart;
  uart.path = "/dev/ttyS0";
  uart.driver = "serial";
  std::map<std::string, std::string> env;
  // env is captured by reference, so the variable added later in this test is seen by the same
  // lookup without making a new one.
  auto lookup = [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // The directories on this path do not exist yet. The assignments are read back from there below,
  // so saving them has to create what is missing.
  state.portAssignmentsPath = work / "config/namelor/ports.conf";
  state.settings.PortIndex = 1;
  SaveFile();
  const std::string nameCfg = ReadFile(state.settingsPath);

  PortDialog d(state, boxes);
  // Set before show(), which fills the list, so the two made-up ports are offered and not those of
  // the machine running the test.
  d.SetPortSources([&] { return std::vector<FoundPort>{uart, ftdi}; }, lookup);
  d.show();
  EXPECT_EQ(d.DeviceText(0).toStdString(), "/dev/ttyS0  (порт компьютера)");
  // Com2 falls back to the default path. No found port matches it, so it stands without a
  // description, unlike Com1.
  EXPECT_EQ(d.DeviceText(1).toStdString(), "/dev/ttyS1");
  ASSERT_EQ(d.Found->count(), 2);
  EXPECT_EQ(d.Found->itemText(1).toStdString(), ftdi.byIdPath + "  (FTDI, FT232R USB UART, № A10K5Z3B)");

  d.Found->setCurrentIndex(1);
  d.Assign->click();  // to Com2, the entry chosen
  d.RGcom->Button(3)->click();
  d.Found->setEditText(QStringLiteral("rfc2217://192.0.2.7:4001"));
  d.Assign->click();  // a name typed in, kept as it stands
  d.Found->setEditText(QStringLiteral("tcp://192.0.2.7"));
  d.Assign->click();  // a malformed network name is refused with its reason
  EXPECT_EQ(log, (EventLog{"error: tcp://192.0.2.7: не указан порт TCP (УЗЕЛ:ПОРТ)"}));
  log.clear();
  // Going back to Com2 restores the index stored at the start, 1. Without this the exit button
  // would save 3 as the first byte and the byte-for-byte comparison of Name.Cfg would fail.
  d.RGcom->Button(1)->click();
  EXPECT_EQ(d.DeviceText(1).toStdString(), ftdi.byIdPath + "  (FTDI, FT232R USB UART, № A10K5Z3B)");
  EXPECT_EQ(d.DeviceText(3).toStdString(), "rfc2217://192.0.2.7:4001  (сетевой порт, RFC 2217)");
  d.Button1->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ReadFile(state.settingsPath), nameCfg) << "Name.Cfg byte for byte as it was";
  // Entries without an assignment are written with an empty value. Com4 still has the name
  // accepted before the refused one, so a refusal does not clear what was there.
  EXPECT_EQ(ReadFile(state.portAssignmentsPath),
            "Com1=\nCom2=" + ftdi.byIdPath + "\nCom3=\nCom4=rfc2217://192.0.2.7:4001\n");

  // After a restart: the assignment read back is shown and used; the
  // environment's NAMELOR_COM2 stands above it.
  AppState restarted;
  restarted.settingsPath = state.settingsPath;
  restarted.portAssignmentsPath = state.portAssignmentsPath;
  restarted.portAssignments = LoadPortAssignments(restarted.portAssignmentsPath);
  EXPECT_EQ(ComDevicePath("Com2", lookup, &restarted.portAssignments), ftdi.byIdPath);
  env["NAMELOR_COM2"] = "/dev/pts/7";
  PortDialog again(restarted, boxes);
  again.SetPortSources([&] { return std::vector<FoundPort>{uart, ftdi}; }, lookup);
  again.show();
  EXPECT_EQ(again.DeviceText(1).toStdString(), "/dev/pts/7  (задано NAMELOR_COM2)");
  EXPECT_EQ(again.DeviceText(3).toStdString(), "rfc2217://192.0.2.7:4001  (сетевой порт, RFC 2217)");
  // An emptied entry goes back to the default; the close box keeps nothing.
  again.RGcom->Button(3)->click();
  // Assigning an empty text removes the assignment in the dialog, and the default for Com4 comes
  // back. Position 3 gives ttyS3, as position 1 gave ttyS1.
  again.Found->setEditText(QString());
  again.Assign->click();
  EXPECT_EQ(again.DeviceText(3).toStdString(), "/dev/ttyS3");
  again.close();
  // Assignments are made on the dialog's own copy and go into state with the exit button. After
  // the close box the old one is still there.
  EXPECT_EQ(restarted.portAssignments.devices[3], "rfc2217://192.0.2.7:4001");
  EXPECT_EQ(ReadFile(state.settingsPath), nameCfg);
}

// ---------------------------------------------------------------------------
// PortAddressDialog

class PortAddressTest : public SettingsDialogTest {
 protected:
  // Types into the grid the way a user does: each key with its text to the
  // grid, or to its cell editor once the first key has opened it.
  void Type(const QString& text) {
    for (QChar ch : text) {
      // The editor is looked up anew for each character. The first key goes to the grid and opens
      // the editor, and the following ones must go to that editor.
      QWidget* editor = pn22.StringGrid1->indexWidget(pn22.StringGrid1->currentIndex());
      QWidget* target = editor ? editor : pn22.StringGrid1;
      // Qt's key codes for Latin letters are those of the capitals, so "f" is sent with the code
      // of "F" while the text keeps the small letter. Other characters are sent with their own
      // code.
      const int key = ch.isLetter() && ch.unicode() < 0x80 ? ch.toUpper().unicode() : ch.unicode();
      QTest::sendKeyEvent(QTest::KeyAction::Click, target, static_cast<Qt::Key>(key), QString(ch), Qt::NoModifier);
    }
  }
  void EditCell(int row, const QString& text) {
    // The grid has two orders of arguments. setCurrentCell() and item() take the row first, but
    // Cell() and SetCell() take the column first, so the address in row 3 is item(3, 1) and
    // Cell(1, 3).
    pn22.StringGrid1->setCurrentCell(row, 1);
    pn22.StringGrid1->setFocus();
    Type(text);
  }
};

TEST_F(PortAddressTest, GridShowsFixedCellsAndAddressesInHex) {
  state.settings.PortAddress = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0x5, 0xABCD, 0x10};
  pn22.show();
  EXPECT_EQ(pn22.windowTitle().toStdString(), "Адреса портов");
  // Wide enough for the whole title in a bold face beside three frame buttons.
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  EXPECT_GE(pn22.width(), title.horizontalAdvance(pn22.windowTitle()) + 3 * title.height());
  SaveScreenOfAll("screen-port-addresses");
  EXPECT_EQ(pn22.StringGrid1->Cell(1, 0), QStringLiteral("  Адрес"));
  // Addresses are shown in capitals with at least two digits: 0 gives "00", 5 gives "05", and ABCD
  // is not shortened.
  const char* want[] = {"3F8", "2F8", "3E8", "2E8", "00", "05", "ABCD", "10"};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(pn22.StringGrid1->Cell(0, n), QStringLiteral(" Com%1").arg(n));
    EXPECT_EQ(pn22.StringGrid1->Cell(1, n).toStdString(), want[n - 1]);
  }
  EXPECT_FALSE(pn22.StringGrid1->item(0, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(pn22.StringGrid1->item(3, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(pn22.StringGrid1->item(3, 1)->flags() & Qt::ItemIsEditable);
  pn22.Button2->click();
}

TEST_F(PortAddressTest, TypedHexIsSavedAndOtherCharactersAreDiscarded) {
  pn22.show();
  // The keys need a grid that is really on the screen, so the test waits for the window and stops
  // here if it does not appear.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pn22));
  EditCell(1, QStringLiteral("3f8"));
  // Closes the cell editor and puts its text into the grid. Before that the typed characters are
  // in the editor and Cell() would not show them.
  pn22.StringGrid1->CommitEdit();
  EXPECT_EQ(pn22.StringGrid1->Cell(1, 1), QStringLiteral("3f8"));

  EditCell(2, QStringLiteral("1g2Ж3 F8"));  // g, Ж and the blank are discarded
  pn22.StringGrid1->CommitEdit();
  EXPECT_EQ(pn22.StringGrid1->Cell(1, 2), QStringLiteral("123F8"));

  EditCell(3, QStringLiteral("zz"));  // nothing typed: the cell keeps its address
  pn22.StringGrid1->CommitEdit();
  EXPECT_EQ(pn22.StringGrid1->Cell(1, 3), QStringLiteral("3E8"));

  // An emptied cell is saved as address 0, which is the fourth value expected below.
  pn22.StringGrid1->SetCell(1, 4, QString());
  EditCell(5, QStringLiteral("7a"));  // still in the editor when "Сохранить" is clicked
  pn22.Button1->click();
  // Five hex digits do not fit into 16 bits, and the low four are kept: 123F8 is stored as 23F8.
  // The 7A was still in the cell editor, so the save button has to take over an open edit first.
  EXPECT_EQ(state.settings.PortAddress, (std::array<std::uint16_t, 8>{0x3F8, 0x23F8, 0x3E8, 0, 0x7A, 0, 0, 0}));
  EXPECT_EQ(pn22.result(), QDialog::Accepted);
}

// The text is still in the open cell editor when the cancel button is clicked, and it must be
// dropped with the rest. The record keeps its standard addresses.
TEST_F(PortAddressTest, CancelChangesNothing) {
  pn22.show();
  EditCell(1, QStringLiteral("12"));
  pn22.Button2->click();
  EXPECT_EQ(state.settings.PortAddress, (std::array<std::uint16_t, 8>{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0}));
}

TEST_F(PortAddressTest, AddressesReachTheFileOnlyWithTheConfigurationsAccept) {
  const std::string before = ReadFile(state.settingsPath);
  state.currentModel = 3;
  // Link 3 is RS-485, the one kind for which the port-address button is shown.
  state.settings.Link = 3;
  auto ftip = MakeFtip();
  ftip->show();
  // The click opens a modal dialog and does not return until that is closed, so the typing is done
  // by the second function while it is up. Row 6 of the grid is Com6, index 5 in the tables.
  auto viaPortDialog = [&](const QString& typed) {
    QWidget* modal = WithModal([&] { ftip->Button3->click(); },
                               [&](QWidget* w) {
                                 ASSERT_EQ(w, &pn22);
                                 EditCell(6, typed);
                                 pn22.Button1->click();
                               });
    EXPECT_EQ(modal, &pn22);
  };
  viaPortDialog(QStringLiteral("2a0"));
  // The address dialog's own save goes no further than the record in memory. The file and the
  // table in use wait for the configuration dialog to be accepted.
  EXPECT_EQ(state.settings.PortAddress[5], 0x2A0);
  EXPECT_TRUE(ftip->isVisible());  // back in the configuration dialog
  ftip->Button2->click();          // "Отмена": the file stays as it was
  EXPECT_EQ(ReadFile(state.settingsPath), before);
  EXPECT_EQ(state.portAddresses[5], 0);

  ftip->show();
  viaPortDialog(QStringLiteral("2b0"));
  // Accepting writes the record and refreshes the table in use, so the address is now the same in
  // both places.
  ftip->Button1->click();
  EXPECT_EQ(FileRecord().PortAddress[5], 0x2B0);
  EXPECT_EQ(state.portAddresses[5], 0x2B0);
}

}  // namespace
}  // namespace namelor
