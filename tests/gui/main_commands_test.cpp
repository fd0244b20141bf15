// The read and write commands from the main window's menu: the order of
// their steps, the windows they show with their captions and help contexts,
// and where they stop. The link-parameters dialog and the transfer window are
// stand-ins that set the results those windows leave.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "app/gui/main_window.h"
#include "app/gui/qt_ui_hooks.h"
#include "app/model_texts.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "main_test_support.h"
#include "platform/short_path.h"
#include "settings/gui/port_dialog.h"

namespace namelor {
namespace {

using namespace namelor::testing;

class MainCommandsTest : public MainWindowFixture {
 protected:
  void Make() {
    MakeMainWindow();
    fm1->SetDialogs(fm2.get(), nullptr, nullptr);
    linkDialog.onShow = [this] { state.selectedNetworkNumber = linkAnswer; };
    transferWindow.onShow = [this] {
      helpContexts.push_back(HelpContextOf(&transferWindow));
      state.transferResult = transferAnswer;
    };
    fm1->show();  // reads Name.Cfg and applies its model
  }

  // A list file of the model's size, chosen in the open dialog next.
  std::string ChooseListFile(const std::string& name, std::uint8_t model) {
    const std::string path = work / name;
    WriteFile(path, std::string(18u * static_cast<std::size_t>(ModelLayoutFor(model)->ListFileRecords()), '\0'));
    files.answers.push_back(QString::fromStdString(path));
    return path;
  }

  std::uint8_t linkAnswer = 0;  // the network number the link dialog leaves
  int transferAnswer = 7;       // the result the transfer window leaves
  std::vector<int> helpContexts;
};

TEST_F(MainCommandsTest, ReadShowsTheLinkDialogTheTransferWindowAndTheEditorOnSeven) {
  WriteSettings(1, 0);
  Make();
  state.listFromFile = true;
  fm1->N8->trigger();
  EXPECT_EQ(log, (EventLog{"link dialog: ", "transfer window: Чтение списка имен из ЛОРИМ 10", "editor"}));
  EXPECT_EQ(helpContexts, (std::vector<int>{11}));
  EXPECT_EQ(editor.caption.toStdString(), "Просмотр списка имен , считаных с ЛОРИМ 10");
  EXPECT_EQ(editor.helpContext, 13);
  EXPECT_FALSE(state.listFromFile);
  EXPECT_EQ(fm1->LinkKind->text().toStdString(), "VS=0");
  EXPECT_EQ(line.OpenCount(), 1);
  EXPECT_EQ(devicesAsked, (std::vector<std::string>{"NAMELOR_COM1"}));
}

TEST_F(MainCommandsTest, NoLinkOrAResultOtherThanSevenEndsTheCommandWithoutAWindow) {
  WriteSettings(3, 0);
  Make();
  linkAnswer = 255;
  fm1->N8->trigger();
  EXPECT_EQ(log, (EventLog{"link dialog: "}));

  log.clear();
  linkAnswer = 5;
  transferAnswer = 9;  // a completed write opens nothing
  ChooseListFile("list.l17", 3);
  fm1->N11->trigger();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "transfer window: Запись списка имен в ЛОРИМ-17   --  " + ShortenPath(work / "list.l17", 25));
  EXPECT_EQ(helpContexts, (std::vector<int>{16}));
}

TEST_F(MainCommandsTest, CancelledListFileEndsTheWriteBeforeTheSettingsAndThePort) {
  WriteSettings(1, 0);
  Make();
  WriteSettings(1, 2);  // changed on disk after the start: must stay unread
  files.answers.push_back(std::nullopt);
  fm1->N11->trigger();
  EXPECT_EQ(log, (EventLog{"open: Список названий (*.lam)|*.lam"}));
  EXPECT_EQ(state.settings.PortIndex, 0);
  EXPECT_EQ(line.OpenCount(), 0);
  EXPECT_TRUE(state.listFromFile);
}

// Writing a file that does not look like a list asks with "Нет" as the
// answer of Enter; "Нет" ends the command before the port.
TEST_F(MainCommandsTest, AFileUnlikeAListIsWrittenOnlyAfterADeliberateYes) {
  WriteSettings(1, 0);
  Make();
  const std::string path = work / "noise.lam";
  std::string noise(18u * 17u, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131u + 7u) & 0xFF);
  WriteFile(path, noise);
  files.answers.push_back(QString::fromStdString(path));
  boxes.answer = false;
  fm1->N11->trigger();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "open: Список названий (*.lam)|*.lam");
  EXPECT_EQ(log[1].rfind("question, no by default: Файл не похож на список названий", 0), 0u) << log[1];
  EXPECT_NE(log[1].find("\nВсе равно записать его в ЛОРИМ?"), std::string::npos) << log[1];
  EXPECT_EQ(line.OpenCount(), 0);
}

TEST_F(MainCommandsTest, WithoutAPortTheSerialPortDialogComesUpAndItsChoiceIsUsed) {
  WriteSettings(2, -1);
  Make();
  QWidget* modal = WithModal([&] { fm1->N8->trigger(); },
                             [&](QWidget* w) {
                               ASSERT_EQ(w, fm2.get());
                               fm2->RGcom->Button(1)->click();  // Com2
                               fm2->Button1->click();           // "Выход" saves
                             });
  EXPECT_EQ(modal, fm2.get());
  EXPECT_EQ(state.settings.PortIndex, 1);
  EXPECT_EQ(ReadFile(state.settingsPath)[0], '\x01');
  EXPECT_EQ(devicesAsked, (std::vector<std::string>{"NAMELOR_COM2"}));
  EXPECT_EQ(log.front(), "link dialog: ");

  // Closed without "Выход": the command ends without a message.
  WriteSettings(2, -1);
  log.clear();
  WithModal([&] { fm1->N8->trigger(); }, [&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(line.OpenCount(), 1);
}

TEST_F(MainCommandsTest, LoaderModeSkipsTheProbeTheLabelAndTheLinkDialog) {
  WriteSettings(1, 0, LinkType::CurrentLoop);
  Make();
  line.SetEcho(true);  // a two-wire line: the probe would say so
  fm1->LinkKind->setText(QStringLiteral("VS=8"));
  const std::string path = ChooseListFile("Котельная.lam", 1);
  transferAnswer = 9;
  fm1->N15->setVisible(true);
  fm1->N15->trigger();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "transfer window: Запись списка имен в ЛОРИМ 10   --  " + ShortenPath(path, 25));
  EXPECT_TRUE(state.loaderMode);
  EXPECT_EQ(state.settings.link(), LinkType::CurrentLoop);
  EXPECT_TRUE(line.HostSent().empty());
  EXPECT_EQ(fm1->LinkKind->text().toStdString(), "VS=8");
}

TEST_F(MainCommandsTest, AnEchoingCurrentLoopStopsAModelTenWriteWithTheFourWireMessage) {
  struct Case {
    std::uint8_t model;
    const char* list;
    bool stopped;
  };
  for (const Case& c : {Case{1, "a.lam", true}, Case{0, "a.lab", true}, Case{3, "a.l17", false}}) {
    SCOPED_TRACE(c.list);
    WriteSettings(c.model, 0, LinkType::CurrentLoop);
    Make();
    line.SetEcho(true);
    transferAnswer = 9;
    ChooseListFile(c.list, c.model);
    log.clear();
    fm1->N11->trigger();
    EXPECT_EQ(fm1->LinkKind->text().toStdString(), "VS=2");
    EXPECT_EQ(state.settings.link(), LinkType::CurrentLoopTwoWire);
    if (c.stopped)
      EXPECT_EQ(log, (EventLog{"open: " + log[0].substr(6),
                               "message: Запись имен в ЛОРИМ 10 возможна только \nпо четырехпроводной линии связи"}));
    else
      EXPECT_EQ(log.at(1), "link dialog: ");
    TearDown();
  }

  // A read over the same line goes on.
  WriteSettings(1, 0, LinkType::CurrentLoop);
  Make();
  line.SetEcho(true);
  log.clear();
  fm1->N8->trigger();
  EXPECT_EQ(log.front(), "link dialog: ");
}

TEST_F(MainCommandsTest, ServiceModeWritesTheReadImageToOtTudaFilBeforeTheEditor) {
  struct Case {
    std::uint8_t model;
    std::uintmax_t size;
  };
  for (const Case& c : {Case{0, 4096}, Case{1, 2560}, Case{2, 4096}, Case{3, 4608}}) {
    SCOPED_TRACE(static_cast<int>(c.model));
    TempDir cwd;
    WorkingFolder here(cwd.Path());
    WriteSettings(c.model, 0);
    Make();
    state.serviceMode = true;
    state.readImage.Bytes.fill(0x5A);
    log.clear();
    fm1->N8->trigger();
    EXPECT_EQ(std::filesystem::file_size(cwd / "OtTuda.fil"), c.size);
    EXPECT_EQ(ReadFile(cwd / "OtTuda.fil"), std::string(c.size, '\x5A'));
    EXPECT_EQ(log.back(), "editor");
    TearDown();
  }

  // A dump that cannot be written: the system's text, and no editor.
  TempDir cwd;
  WorkingFolder here(cwd.Path());
  std::filesystem::create_directory(cwd / "OtTuda.fil");
  WriteSettings(1, 0);
  Make();
  state.serviceMode = true;
  log.clear();
  fm1->N8->trigger();
  ASSERT_EQ(log.size(), 3u) << log.back();
  EXPECT_EQ(log[2].rfind("error: ", 0), 0u) << log[2];
  EXPECT_EQ(std::count(log.begin(), log.end(), "editor"), 0);
}

}  // namespace
}  // namespace namelor
