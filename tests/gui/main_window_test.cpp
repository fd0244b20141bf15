// The main window: menu, service mode, model captions, first activation,
// the list commands, F1 and the hints.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "app/gui/main_window.h"
#include "app/gui/qt_ui_hooks.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "main_test_support.h"
#include "names/cp1251.h"
#include "names/gui/list_editor_window.h"
#include "resources/gui/about_box.h"
#include "settings/gui/port_address_dialog.h"
#include "settings/gui/configuration_dialog.h"
#include "settings/gui/port_dialog.h"

namespace namelor {
namespace {

using namespace namelor::testing;

class MainWindowTest : public MainWindowFixture {
 protected:
  // The windows as main() makes them, with the test's answers.
  void Make() {
    // Comes first because the lines below hand fm1 out as parent and then call it.
    MakeMainWindow();
    ftip = std::make_unique<ConfigurationDialog>(state, boxes, fm1.get());
    about = std::make_unique<AboutBox>(fm1.get());
    pn22 = std::make_unique<PortAddressDialog>(state, fm1.get());
    fm1->SetDialogs(fm2.get(), ftip.get(), about.get());
    // The callback looks fm1 up when it runs. It is the way a configuration accepted in ftip
    // reaches the main window's caption, filter and layout.
    ftip->SetApplyModel([this] { fm1->ApplyModel(); });
    ftip->SetPortAddressDialog(pn22.get());
  }

  // The three dialogs have fm1 as parent but belong to unique_ptrs. They must go before the main
  // window: Qt deletes a widget's children with it, and the pointers would then delete them a
  // second time. Resetting an empty pointer does nothing, so the function may run again after a
  // call from inside a test.
  void TearDown() override {
    pn22.reset();
    about.reset();
    ftip.reset();
    MainWindowFixture::TearDown();
  }

  // Call it before Make(), which reads the file. The text has two group headings, one sensor under
  // each and the closing line, five lines in all with CR LF ends, and is stored in code page 1251.
  void WriteReferenceFile() {
    const std::string text =
        "Датчики\r\nТемпература;01;10;08;00\r\nТрубопроводы\r\nРасход;02;20;04;00\r\nКонец списка\r\n";
    WriteFile(program / "Sprav.TXT", Utf8ToCp1251(text));
  }

  std::unique_ptr<ConfigurationDialog> ftip;
  std::unique_ptr<AboutBox> about;
  std::unique_ptr<PortAddressDialog> pn22;
};

// ---------------------------------------------------------------------------
// Menu

struct MenuItem {
  const char* name;
  // "-" stands for a separator; for such an item only the object name is compared, and tag, help
  // and hint are ignored.
  const char* caption;
  int tag;
  int help;
  const char* hint;
};

TEST_F(MainWindowTest, MenuHoldsItemsInOrderWithTagsHelpContextsAndHints) {
  Make();
  // A failed ASSERT leaves only this lambda, so the remaining items are still checked; the trace
  // names the item at fault.
  auto check = [](QAction* a, const MenuItem& want) {
    SCOPED_TRACE(want.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->objectName().toStdString(), want.name);
    if (std::string(want.caption) == "-") {
      EXPECT_TRUE(a->isSeparator());
      return;
    }
    EXPECT_EQ(a->text().toStdString(), want.caption);
    EXPECT_EQ(TagOf(a), want.tag);
    EXPECT_EQ(HelpContextOf(a), want.help);
    EXPECT_EQ(a->statusTip().toStdString(), want.hint);
  };
  auto checkMenu = [&](const QList<QAction*>& actions, std::vector<MenuItem> want) {
    // Stops before the loop when the counts differ, since the loop indexes actions by the size of
    // want.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) check(actions[static_cast<qsizetype>(i)], want[i]);
  };

  checkMenu(fm1->menuBar()->actions(), {{"N1", "Настройка", 0, 5, "Настройка параметров обмена"},
                                        {"N2", "Список", 0, 8, "Работа со списком названий"},
                                        {"N13", "Помощь", 0, 0, "Справка о работе с программой"}});
  checkMenu(fm1->N1->actions(), {{"N3", "Последовательный порт", 0, 6, "Выбор номера последовательного порта"},
                                 {"N14", "Выбор конфигурации ЛОРИМ", 0, 7, "Выбор модели ЛОРИМ и вида линии связи"},
                                 {"N19", "Проверять после записи", 0, 0, "Прочитать записанный список из ЛОРИМ и сравнить"},
                                 {"N20", "Контроллеры на линии…", 0, 0,
                                  "Опрос линии: номера, скорости и комплекты всех ЛОРИМ"},
                                 {"N4", "-", 0, 0, ""},
                                 {"N5", "Выход", 0, 8, "Выход из программы"}});
  checkMenu(fm1->N2->actions(), {{"N6", "Просмотр", 0, 10, "Просмотр списка названий"},
                                 {"N7", "-", 0, 0, ""},
                                 {"N11", "Запись", 2, 16, "Запись списка названий в ЛОРИМ"},
                                 {"N15", "загрузчик", 88, 0, "Запись списка названий в ЛОРИМ через загрузчик"},
                                 {"N18", "Монитор обмена", 0, 0, "Просмотр байтов обмена с ЛОРИМ"}});
  checkMenu(fm1->N6->actions(), {{"N8", "Из ЛОРИМ", 1, 11, "Просмотр списка названий из ЛОРИМ"},
                                 {"N9", "-", 0, 0, ""},
                                 {"N10", "С диска", 0, 14, "Просмотр сохраненного списка названий"},
                                 {"N12", "Создать новый", 0, 15, "Создание нового списка названий"}});
  checkMenu(fm1->N13->actions(), {{"N16", "Содержание", 0, 0, "Содержание справки"},
                                  {"N17", "Информация", 0, 0, "Сведения о программе и ее версии"}});
  EXPECT_EQ(HelpContextOf(fm1.get()), 1);

  // Every hint is whole in panel 1, whatever the font.
  QLabel* panel = fm1->SB1->Panel(1);
  const QFontMetrics fm(panel->font());
  for (QMenu* menu : {fm1->N1, fm1->N2, fm1->N6, fm1->N13})
    for (QAction* a : menu->actions() + QList<QAction*>{menu->menuAction()})
      EXPECT_LE(fm.horizontalAdvance(a->statusTip()) + fm.horizontalAdvance(QLatin1Char('x')) / 2,
                panel->contentsRect().width())
          << a->statusTip().toStdString();
}

TEST_F(MainWindowTest, VerifyAfterWriteIsOffByDefaultAndKeptPerUser) {
  TempDir config;
  // Set before the window exists, so that the user's choice is read from and written to the
  // temporary folder and not the real one of whoever runs the tests.
  ScopedEnv configHome("XDG_CONFIG_HOME", config.Path());
  ScopedEnv appData("APPDATA", config.Path());  // the same folder on Windows
  Make();
  fm1->FormActivate();
  // Taken after the activation, which creates the settings file if there is none. The comparison
  // at the end then shows that switching the item leaves that file as it was.
  const std::string cfg = ReadFile(state.settingsPath);
  EXPECT_TRUE(fm1->N19->isCheckable());
  EXPECT_FALSE(fm1->N19->isChecked());
  EXPECT_FALSE(state.verifyAfterWrite);
  fm1->N19->trigger();
  EXPECT_TRUE(state.verifyAfterWrite);
  EXPECT_EQ(ReadFile(config / "namelor/namelor.conf"), "verify-after-write=1\n");
  fm1->N19->trigger();
  EXPECT_FALSE(state.verifyAfterWrite);
  EXPECT_EQ(ReadFile(config / "namelor/namelor.conf"), "verify-after-write=0\n");
  // The next start finds the user's choice; Name.Cfg does not hold it.
  WriteFile(config / "namelor/namelor.conf", "verify-after-write=1\n");
  // The last trigger left the flag off, so a checked item can now come only from the file just
  // written. A direct call reads it again, whereas hiding and showing the window would not.
  fm1->FormActivate();
  EXPECT_TRUE(fm1->N19->isChecked());
  EXPECT_TRUE(state.verifyAfterWrite);
  EXPECT_EQ(ReadFile(state.settingsPath), cfg);
}

TEST_F(MainWindowTest, ReadWriteAndLoaderItemsShareOneCommandToldApartByTag) {
  // Model 1 decides the *.lam filter expected below. The settings are written before show(), which
  // loads them.
  LinkSettings s;
  s.Model = 1;
  s.PortIndex = 0;
  const auto bytes = s.ToBytes();
  WriteFile(state.settingsPath, std::string(bytes.begin(), bytes.end()));
  Make();
  fm1->show();

  // "Из ЛОРИМ": no list file; on to the link-parameters dialog (no link: the end).
  fm1->N8->trigger();
  EXPECT_EQ(log, (EventLog{"link dialog: "}));
  EXPECT_FALSE(state.loaderMode);
  EXPECT_FALSE(state.listFromFile);

  // "Запись" and "загрузчик" ask for the list file first (cancelled here).
  log.clear();
  fm1->N11->trigger();
  EXPECT_EQ(log, (EventLog{"open: Список названий (*.lam)|*.lam"}));
  EXPECT_FALSE(state.loaderMode);
  // The item is hidden outside service mode; it is shown by hand here, so the mode itself stays
  // out of this test.
  fm1->N15->setVisible(true);
  fm1->N15->trigger();
  EXPECT_TRUE(state.loaderMode);
  // True although the file dialog was cancelled: the flag does not wait for a chosen file here,
  // while a cancelled "С диска" leaves it false.
  EXPECT_TRUE(state.listFromFile);
}

// ---------------------------------------------------------------------------
// Service mode

TEST_F(MainWindowTest, TwoDoubleClicksOnThePanelSwitchServiceModeOnAndOffAgain) {
  Make();
  fm1->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fm1.get()));
  EXPECT_FALSE(fm1->N15->isVisible());
  EXPECT_FALSE(fm1->N20->isVisible());
  EXPECT_TRUE(fm1->LinkKind->isHidden());
  EXPECT_EQ(fm1->SB1->PanelText(2), QString());  // empty until the first toggle

  // Some text has to be there first, or the check that the switch clears the line would pass
  // without proving anything. The same is done before switching back.
  fm1->DiagnosticLine->setText(QStringLiteral("Блоков 32, КС 1A2B"));
  QTest::mouseDClick(fm1->Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
  EXPECT_TRUE(state.serviceMode);
  EXPECT_TRUE(fm1->N15->isVisible());
  EXPECT_TRUE(fm1->N20->isVisible());
  EXPECT_FALSE(fm1->LinkKind->isHidden());
  EXPECT_EQ(fm1->SB1->PanelText(2), QStringLiteral("."));
  // The dot's panel is filled with the highlight colour, so the mode is seen.
  EXPECT_TRUE(fm1->SB1->Panel(2)->autoFillBackground());
  EXPECT_EQ(fm1->SB1->Panel(2)->palette().color(QPalette::Window), fm1->SB1->palette().color(QPalette::Highlight));
  EXPECT_TRUE(fm1->DiagnosticLine->text().isEmpty());

  fm1->DiagnosticLine->setText(QStringLiteral("x"));
  QTest::mouseDClick(fm1->Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
  EXPECT_FALSE(state.serviceMode);
  EXPECT_FALSE(fm1->N15->isVisible());
  EXPECT_FALSE(fm1->N20->isVisible());
  EXPECT_TRUE(fm1->LinkKind->isHidden());
  EXPECT_EQ(fm1->SB1->PanelText(2), QStringLiteral(" "));  // one blank, not empty
  EXPECT_FALSE(fm1->SB1->Panel(2)->autoFillBackground());
  EXPECT_TRUE(fm1->DiagnosticLine->text().isEmpty());
}

// ---------------------------------------------------------------------------
// ApplyModel

TEST_F(MainWindowTest, ApplyModelSetsCaptionFilterAndLayoutPerModel) {
  Make();
  struct Case {
    std::uint8_t model;
    const char* caption;
    const char* filter;
    ModelLayout layout;
  };
  // The rows follow the model number from 0 to 3. The last column is compared as a whole with
  // state.layout, so a change to any of its four numbers shows here.
  const Case cases[] = {
      {0, "Запись списка названий в базовый комплект ЛОРИМ 10", "Список названий (*.lab)|*.lab", {240, 32, 0, 0}},
      {1, "Запись списка названий в минимальный комплект ЛОРИМ 10", "Список названий (*.lam)|*.lam", {116, 16, 4, 0}},
      {2, "Запись списка названий в расширяемый комплект ЛОРИМ 10", "Список названий (*.lap)|*.lap", {253, 32, 0, 0}},
      {3, "Запись списка названий в ЛОРИМ-17", "Список названий (*.l17)|*.l17", {252, 32, 4, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.model));
    // ApplyModel() takes no argument: it reads currentModel from the state, so the model must be
    // set before the call.
    state.currentModel = c.model;
    fm1->ApplyModel();
    EXPECT_EQ(fm1->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(fm1->OpenDialogFilter(), c.filter);
    EXPECT_EQ(state.layout, c.layout);
  }
}

TEST_F(MainWindowTest, UnknownModelEmptiesTheCaptionAndKeepsFilterAndLayout) {
  Make();
  // A known model goes first, so that the filter and layout to be kept have definite values: those
  // of model 1.
  state.currentModel = 1;
  fm1->ApplyModel();
  // 4 is the first number past the known models 0 to 3, and 255 is the largest the byte can hold.
  for (std::uint8_t unknown : {4, 8, 255}) {
    state.currentModel = unknown;
    fm1->ApplyModel();
    EXPECT_TRUE(fm1->windowTitle().isEmpty());
    EXPECT_EQ(fm1->OpenDialogFilter(), "Список названий (*.lam)|*.lam");
    EXPECT_EQ(state.layout, (ModelLayout{116, 16, 4, 0}));
  }
}

// ---------------------------------------------------------------------------
// Start-up and first activation

TEST_F(MainWindowTest, CreationSetsDefaultsBeforeTheSettingsAreRead) {
  // Values unlike the defaults go in first. If creating the window did not overwrite them, they
  // would still be there after Make().
  state.settings.PortIndex = 3;
  state.settings.Model = 0;
  state.currentModel = 0;
  state.portAddresses = {1, 2, 3, 4, 5, 6, 7, 8};
  Make();
  EXPECT_EQ(state.settings, LinkSettings{});
  EXPECT_EQ(state.currentModel, 2);
  EXPECT_EQ(state.portAddresses, (PortAddressTable{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0}));
  EXPECT_EQ(state.programDir, program.Path() + "/");
  // Not the caption ApplyModel() sets for model 2, which names the extensible set: this one stands
  // until the first show applies the model.
  EXPECT_EQ(fm1->windowTitle().toStdString(), "Запись списка названий в базовый блок");
  // Filled while the window is made. No events run in this test, so the text cannot come from a
  // tick of Timer1.
  EXPECT_FALSE(fm1->SB1->PanelText(0).isEmpty());
  EXPECT_TRUE(fm1->Timer1->isActive());
  EXPECT_EQ(fm1->Timer1->interval(), 1000);
}

TEST_F(MainWindowTest, FirstShowLoadsSettingsAppliesTheModelAndSetsTheVersion) {
  WriteSettings(3);
  Make();
  fm1->show();
  EXPECT_EQ(state.currentModel, 3);
  EXPECT_EQ(fm1->windowTitle().toStdString(), "Запись списка названий в ЛОРИМ-17");
  EXPECT_EQ(fm1->OpenDialogFilter(), "Список названий (*.l17)|*.l17");
  EXPECT_EQ(about->Version->text().toStdString(), "Версия 3.4");

  // Only the first showing runs these steps: a changed file is not read again.
  WriteSettings(0);
  fm1->hide();
  fm1->show();
  EXPECT_EQ(state.currentModel, 3);
}

TEST_F(MainWindowTest, FirstShowCreatesTheSettingsFileFromTheDefaults) {
  Make();
  fm1->show();
  const std::string bytes = ReadFile(state.settingsPath);
  // The length is given because the text holds zero bytes, and a string built from the bare
  // literal would end at the first one. The last 16 bytes are the eight port addresses, low byte
  // first: F8 03 is 0x3F8, F8 02 is 0x2F8, and the four unused ones are zero. With the 8 bytes
  // before them that makes 24.
  const std::string want("\xFF\x00\x00\x00\x02\x00\x00\x00\xF8\x03\xF8\x02\xE8\x03\xE8\x02\0\0\0\0\0\0\0\0", 24);
  EXPECT_EQ(bytes, want);
}

TEST_F(MainWindowTest, GroupListIsFilledOnceWhenTheReferenceFileWasRead) {
  WriteReferenceFile();
  Make();
  EXPECT_TRUE(state.referenceLoaded);
  // Each line of the file makes an entry, the headings and the closing line included: 2 + 2 + 1 =
  // 5.
  EXPECT_EQ(state.reference.Entries.size(), 5u);
  // Reading the table and filling the editor's groups are separate steps: the first is done by
  // now, the second waits for the first showing.
  EXPECT_EQ(editor.fillGroups, 0);
  fm1->show();
  EXPECT_EQ(editor.fillGroups, 1);
  fm1->hide();
  fm1->show();
  EXPECT_EQ(editor.fillGroups, 1);

  fm1->close();  // FormClose releases the table
  EXPECT_TRUE(state.reference.Entries.empty());
}

TEST_F(MainWindowTest, WithoutTheReferenceFileTheGroupListIsNotTouched) {
  Make();
  fm1->show();
  EXPECT_FALSE(state.referenceLoaded);
  EXPECT_EQ(editor.fillGroups, 0);
}

// ---------------------------------------------------------------------------
// List commands

TEST_F(MainWindowTest, ViewFromDiskOpensTheEditorOnTheChosenFile) {
  WriteSettings(1);
  Make();
  fm1->show();
  // Answers are queued before the command that uses them; std::nullopt stands for a cancelled
  // dialog.
  files.answers.push_back(QString::fromStdString(work / "Котельная.lam"));
  fm1->N10->trigger();
  // Viewing offers the CSV filter after the model's own one, unlike the write commands, which
  // offer the model's alone.
  EXPECT_EQ(log, (EventLog{"open: Список названий (*.lam)|*.lam|Текст CSV (*.csv)|*.csv", "editor"}));
  // No list opened yet: the user's documents (or home) folder, never the program's.
  EXPECT_EQ(files.lastDir, DocumentsOrHome());
  EXPECT_NE(files.lastDir.toStdString() + "/", program.Path() + "/");
  EXPECT_TRUE(state.listFromFile);
  // 14 is the help context of the menu item N10, handed on to the editor by the command.
  EXPECT_EQ(editor.helpContext, 14);
  EXPECT_EQ(state.chosenListFile, work / "Котельная.lam");

  // The next dialog starts in the folder of the file chosen last, and so
  // does the first one of the next run of the program (kept per user).
  files.answers.push_back(std::nullopt);
  fm1->N10->trigger();
  const QString workFolder = QDir::fromNativeSeparators(QString::fromStdString(work.Path()));
  EXPECT_EQ(files.lastDir, workFolder);
  // Only the settings path is carried over, so the folder cannot reach the second window through
  // memory. The state is declared before the window that works on it and so outlives it.
  AppState fresh;
  fresh.settingsPath = state.settingsPath;
  MainWindow nextRun(fresh, services, program.Path() + "/");
  nextRun.SetListEditor(&editor);
  nextRun.SetSerialPort(port);
  nextRun.show();
  files.answers.push_back(std::nullopt);
  nextRun.N10->trigger();
  EXPECT_EQ(files.lastDir, workFolder);
}

TEST_F(MainWindowTest, ViewFromDiskOfModel17WithoutReferenceWarnsFirstAndEndsOnCancel) {
  WriteSettings(3);
  Make();
  fm1->show();
  state.listFromFile = false;
  files.answers.push_back(std::nullopt);
  fm1->N10->trigger();
  // The warning comes before the file dialog, and the missing "editor" entry shows that cancelling
  // ends the command there.
  EXPECT_EQ(log, (EventLog{"message: В каталоге отсутствует справочный файл SPRAV.TXT\n"
                           "редактирование названий рабочего стола ЛОРИМ-17 запрещается",
                           "open: Список названий (*.l17)|*.l17|Текст CSV (*.csv)|*.csv"}));
  EXPECT_FALSE(state.listFromFile);
}

TEST_F(MainWindowTest, CreateNewEmptiesAllRecordsAndTitlesTheEditorByModel) {
  WriteSettings(1);
  Make();
  fm1->show();
  state.listFromFile = true;
  // 115 and 116 lie on either side of the 116 in model 1's layout. The command has to empty the
  // records beyond it as well, not just those the model uses.
  for (int i : {0, 115, 116, 288}) state.names[static_cast<std::size_t>(i)].Length = 5;
  fm1->N12->trigger();
  EXPECT_EQ(log, (EventLog{"editor"}));
  EXPECT_EQ(editor.caption.toStdString(), "Создание нового списка имен для минимального комплекта ЛОРИМ 10");
  EXPECT_EQ(editor.helpContext, 15);
  EXPECT_FALSE(state.listFromFile);
  for (int i = 0; i < kNameRecordCount; ++i) EXPECT_EQ(state.names[static_cast<std::size_t>(i)].Length, 0) << i;
}

TEST_F(MainWindowTest, CreateNewOfModel17WarnsOnlyWithoutTheReferenceFile) {
  WriteSettings(3);
  Make();
  fm1->show();
  fm1->N12->trigger();
  EXPECT_EQ(log, (EventLog{"message: В каталоге отсутствует справочный файл SPRAV.TXT\n"
                           "названия рабочего стола ЛОРИМ-17 создаватся не будут",
                           "editor"}));
  EXPECT_EQ(editor.caption.toStdString(), "Создание нового списка имен для ЛОРИМ-17");

  log.clear();
  // The reference file is read only while the window is made, so the windows are taken down and
  // made anew. The framework calls TearDown() once more at the end for the second set.
  TearDown();
  WriteReferenceFile();
  Make();
  fm1->show();
  fm1->N12->trigger();
  EXPECT_EQ(log, (EventLog{"editor"}));
}

// ---------------------------------------------------------------------------
// Dialogs from the menu

TEST_F(MainWindowTest, SerialPortItemOpensTheDialogWhoseExitSavesThePort) {
  Make();
  fm1->show();
  // trigger() does not return while the modal dialog is open, so the clicks are made in the second
  // function, which gets the open dialog. That function has to close it, or the test would hang.
  QWidget* modal = WithModal([&] { fm1->N3->trigger(); },
                             [&](QWidget* w) {
                               ASSERT_EQ(w, fm2.get());
                               fm2->RGcom->Button(2)->click();
                               fm2->Button1->click();
                             });
  EXPECT_EQ(modal, fm2.get());
  // The first byte of the settings file is the port's index. Button(2) was clicked, so it holds 2;
  // with the defaults it is 0xFF.
  EXPECT_EQ(static_cast<std::uint8_t>(ReadFile(state.settingsPath)[0]), 2);
}

TEST_F(MainWindowTest, AcceptedConfigurationChangesTheMainCaptionAtOnce) {
  Make();
  fm1->show();
  WithModal([&] { fm1->N14->trigger(); },
            [&](QWidget* w) {
              ASSERT_EQ(w, ftip.get());
              // The start is model 2, as no settings file was written. Choosing button 0 and
              // accepting runs the callback set in Make(), and the results below are those of
              // model 0.
              ftip->RadioGroup1->Button(0)->click();
              ftip->Button1->click();
            });
  EXPECT_EQ(fm1->windowTitle().toStdString(), "Запись списка названий в базовый комплект ЛОРИМ 10");
  EXPECT_EQ(fm1->OpenDialogFilter(), "Список названий (*.lab)|*.lab");
  EXPECT_EQ(state.layout, (ModelLayout{240, 32, 0, 0}));
}

TEST_F(MainWindowTest, ContentsAndAboutItems) {
  Make();
  fm1->show();
  fm1->N16->trigger();
  // The contents page is asked for as topic -1, outside the help contexts of windows and items.
  EXPECT_EQ(help.topics, (std::vector<int>{-1}));
  QWidget* modal = WithModal([&] { fm1->N17->trigger(); }, [&](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  EXPECT_EQ(modal, about.get());
  EXPECT_EQ(about->windowTitle().toStdString(), "Информация");
}

// ---------------------------------------------------------------------------
// F1 and hints

TEST_F(MainWindowTest, F1OpensTheTopicOfTheWindowOrOfTheHighlightedMenuItem) {
  Make();
  fm1->show();
  QTest::keyClick(fm1.get(), Qt::Key_F1);
  EXPECT_EQ(help.topics, (std::vector<int>{1}));

  help.topics.clear();
  // popup() returns at once, unlike exec(), so the item can be highlighted and the key sent from
  // here. The topics expected are those of N3 and N10, 6 and 14, not the window's own 1.
  fm1->N1->popup(QPoint(10, 10));
  fm1->N1->setActiveAction(fm1->N3);
  QTest::keyClick(fm1->N1, Qt::Key_F1);
  fm1->N6->popup(QPoint(10, 10));
  fm1->N6->setActiveAction(fm1->N10);
  QTest::keyClick(fm1->N6, Qt::Key_F1);
  fm1->N1->hide();
  fm1->N6->hide();
  EXPECT_EQ(help.topics, (std::vector<int>{6, 14}));

  // Each dialog: the topic of its own context, also from a control inside it.
  help.topics.clear();
  for (QDialog* d : std::initializer_list<QDialog*>{fm2.get(), ftip.get(), pn22.get()}) {
    WithModal([&] { d->exec(); },
              [&](QWidget* w) {
                QTest::keyClick(w, Qt::Key_F1);
                // The button has no topic of its own in this check and gives its dialog's, which
                // is why 7 stands twice in the expected list.
                if (w == ftip.get()) QTest::keyClick(ftip->Button1, Qt::Key_F1);
                static_cast<QDialog*>(w)->reject();
              });
  }
  EXPECT_EQ(help.topics, (std::vector<int>{6, 7, 7, 8}));

  // A window without a context keeps F1 for itself.
  help.topics.clear();
  // The box has fm1 as parent, whose context is 1. The empty list shows that the search for a
  // topic stops at the dialog and does not go on to its parent.
  WithModal([&] { about->exec(); },
            [&](QWidget* w) {
              QTest::keyClick(w, Qt::Key_F1);
              about->accept();
            });
  EXPECT_TRUE(help.topics.empty());
}

// The editor as main() wraps it: the context the commands give it is the
// one F1 opens.
class EditorWindowStandIn : public QDialog {
 public:
  void SetCaption(const QString& c) { setWindowTitle(c); }
  void SetHelpContext(int c) { context = c; }
  void FillGroups() {}
  // Starts at 0, so the 15 seen after the command can only have come through the wrapper.
  int context = 0;
};

TEST_F(MainWindowTest, F1InTheWrappedEditorOpensTheContextTheCommandGaveIt) {
  Make();
  EditorWindowStandIn window;
  ListEditorOf<EditorWindowStandIn> wrapped(window);
  // Takes the place of the fixture's editor, so N12 now opens a real modal dialog instead of
  // adding a log entry.
  fm1->SetListEditor(&wrapped);
  fm1->show();
  WithModal([&] { fm1->N12->trigger(); },
            [&](QWidget* w) {
              ASSERT_EQ(w, &window);
              QTest::keyClick(w, Qt::Key_F1);
              window.accept();
            });
  EXPECT_EQ(window.context, 15);
  EXPECT_EQ(help.topics, (std::vector<int>{15}));
  EXPECT_EQ(window.windowTitle().toStdString(), "Создание нового списка имен для расширяемого комплекта ЛОРИМ 10");
}

TEST_F(MainWindowTest, HintsOfMenuItemsAndOfControlsInOtherWindowsGoToStatusPanel1) {
  Make();
  fm1->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fm1.get()));
  QMenuBar* bar = fm1->menuBar();
  // The menu bar finds the item under the mouse by position, so the event must fall inside the
  // rectangle of N2. That is why the window has to be on screen first.
  const QPointF over = bar->actionGeometry(fm1->N2->menuAction()).center();
  QMouseEvent move(QEvent::MouseMove, over, bar->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &move);
  EXPECT_EQ(fm1->SB1->PanelText(1).toStdString(), "Работа со списком названий");

  fm1->N1->popup(QPoint(10, 10));
  fm1->N1->setActiveAction(fm1->N3);
  EXPECT_EQ(fm1->SB1->PanelText(1).toStdString(), "Выбор номера последовательного порта");
  fm1->N1->hide();

  // Resting the mouse on "Адрес порта" of the configuration dialog.
  state.currentModel = 3;
  state.settings.Link = 3;
  ftip->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ftip.get()));
  ASSERT_TRUE(ftip->Button3->isVisible());
  // On entering, Qt sends the widget's status tip as an event that climbs through the parents,
  // from the button over ftip to fm1. On leaving it sends an empty tip the same way, which clears
  // the panel.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(ftip->Button3, &enter);
  EXPECT_EQ(fm1->SB1->PanelText(1).toStdString(), "Установить адрес последовательного порта");
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(ftip->Button3, &leave);
  EXPECT_TRUE(fm1->SB1->PanelText(1).isEmpty());
  ftip->hide();
}

// The mouse resting on a control of the modal list editor (moved there as
// the window system moves it) puts the control's hint into panel 1.
TEST_F(MainWindowTest, HintsOfTheEditorsControlsGoToStatusPanel1) {
  Make();
  fm1->show();
  state.currentModel = static_cast<std::uint8_t>(DeviceModel::Model10Extensible);
  // The layout has to match the model before the editor is built on this state.
  state.ApplyModelLayout();
  ListEditorWindow editor(state, fm1.get());
  struct Hint {
    const char* control;
    const char* hint;
  };
  const Hint hints[] = {
      {"ListBox1", "Просмотр списка названий"},
      {"LCR", "Выранивание строки"},
      {"Button3", "Запомнить название в буфере"},
      {"Button4", "Восстановить название из буфера"},
      {"Button1", "Сохранить данные в файле на диске"},
      {"SpE1", "Ввод номера датчика"},
      {"Edit1", "Ввод названия датчика"},
  };
  WithModal([&] { editor.exec(); },
            [&](QWidget*) {
              ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
              // Earlier tests send their clicks straight to widgets, past
              // the windows; one click through this window puts the mouse
              // state back as a real mouse leaves it, so that moving over
              // the controls enters and leaves them.
              QTest::mouseClick(editor.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
              for (const Hint& h : hints) {
                SCOPED_TRACE(h.control);
                auto* w = editor.findChild<QWidget*>(QString::fromLatin1(h.control));
                ASSERT_NE(w, nullptr);
                ASSERT_TRUE(w->isVisible());
                // Off every control first, then onto this one.
                QTest::mouseMove(editor.windowHandle(), QPoint(2, 2));
                // An empty panel here rules out that a hint left from the control before passes
                // for the next one.
                EXPECT_TRUE(fm1->SB1->PanelText(1).isEmpty()) << fm1->SB1->PanelText(1).toStdString();
                // The move goes to the native window in its own coordinates, so the control's
                // point is converted first. Qt then works out itself which widget is entered and
                // left.
                QTest::mouseMove(editor.windowHandle(), w->mapTo(&editor, QPoint(4, 4)));
                EXPECT_EQ(fm1->SB1->PanelText(1).toStdString(), h.hint);
              }
              SaveScreenOfAll("screen-editor-hint");
              editor.accept();
            });
}

TEST(ClockTextTest, LongTimeFormatWithoutTimeZone) {
  EnsureApp();
  for (const QLocale& locale : {QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
    SCOPED_TRACE(locale.name().toStdString());
    const QString text = ClockText(QTime(13, 5, 9), locale);
    // Only minutes and seconds are compared, because the hour depends on the locale: 13:05:09 in
    // the 24-hour form, 1:05:09 with a PM mark in the American one.
    EXPECT_TRUE(text.contains(QStringLiteral("05:09"))) << text.toStdString();
    // Long time formats often end with a blank and the zone, "t" in Qt's notation. Taking out the
    // "t" alone would leave the blank at the end of the text.
    EXPECT_EQ(text, text.trimmed());
    EXPECT_FALSE(LongTimeFormat(locale).contains(QLatin1Char('t')));
  }
  EXPECT_EQ(ClockText(QTime(13, 5, 9), QLocale(QLocale::Russian, QLocale::Russia)), QStringLiteral("13:05:09"));
}

}  // namespace
}  // namespace namelor
