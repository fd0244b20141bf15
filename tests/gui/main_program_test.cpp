// The whole program against the controller simulator lorim-sim on a
// pseudo-terminal: the windows made and wired as main() makes them, the
// serial port on the real termios layer with Com1 mapped by NAMELOR_COM1,
// a working folder with its Name.Cfg. A driver plays the user: it chooses the
// menu item, presses "Подбор", and closes the editor once it shows the list.
//
// With NAMELOR_SCREENS_DIR set, the driver also saves pictures of the
// link-parameters dialog, of the transfer window during and after the
// transfer, of the editor and of the main window (main_test_support.h).
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/gui/program.h"
#include "main_test_support.h"
#include "program_test_support.h"
#include "names/cp1251.h"
#include "names/image_codec.h"
#include "names/list_files.h"
#include "tests/loopback.h"

namespace namelor {

// The model a parameterized case runs with, as the test command names it.
static void PrintTo(DeviceModel m, std::ostream* os) { *os << "model " << static_cast<int>(m); }

namespace {

using namespace namelor::testing;

// Names in letters the display shows as themselves.
std::string NameOf(int i, const char* word) { return Utf8ToCp1251(std::string(word) + " " + std::to_string(i)); }

class ProgramTest : public ProgramFixture {
 protected:
  bool SimulatorBuilt() const { return sim.Built(); }

  // lorim-sim on a new pty, seen by the program as Com1, at its own 9600 baud.
  // Not at 300 baud, the search's first rate: the program waits out each
  // answer's wire time at the line's rate, which at 300 baud is minutes for a
  // whole list.
  void StartSimulator(const QStringList& options) {
    ASSERT_TRUE(sim.StartOnPty(work / "com1", options)) << "lorim-sim made no pty link";
    qputenv("NAMELOR_COM1", QByteArray::fromStdString(work / "com1"));
    ShowProgram();
  }

  // names.img: a names area of model 17 holding "Уч. 0", "Уч. 1", ...; returns the number of names.
  int WriteModel17Names() {
    NameList list;
    const ModelLayout layout = *ModelLayoutFor(3);
    for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, NameOf(i, "Уч."));
    DeviceImage image;
    BuildImageFromList(list, DeviceModel::Model17, layout, image);
    WriteFile(work / "names.img", std::string(image.Bytes.begin(), image.Bytes.end()));
    return layout.NameCount;
  }

  static void Shot(QWidget* w, const std::string& name) { SaveScreen(w, name.c_str()); }

  // Runs a menu command to its end while the driver answers its windows.
  // Returns false when the driver had to give up. `shots` names the pictures.
  bool RunCommand(QAction* item, const std::string& shots) {
    Program& p = *program;
    bool searchClicked = false;
    bool shotLink = false, shotDuring = false, shotAfter = false;
    return RunDriven(p, item, [&](QWidget* modal) {
      if (modal == &p.fm5) {
        if (!searchClicked) {
          searchClicked = true;
          QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
        } else if (!shotLink && p.fm5.LinkResult->text() == QStringLiteral("OK")) {
          shotLink = true;
          Shot(&p.fm5, "LinkDialog-" + shots);
        }
      } else if (modal == &p.fm4) {
        statusDuringTransfer = p.fm1.SB1->PanelText(1);
        const int g = p.fm4.Gauge1->value();
        if (!shotDuring && p.fm4.Running() && g >= 40 && g < 100) {
          shotDuring = true;
          Shot(&p.fm4, "TransferWindow-" + shots + "-during");
          SaveScreenOfAll(("screen-" + shots + "-during").c_str());  // with the main window's port panel
        } else if (!shotAfter && !p.fm4.Running() && (p.state.transferResult == 7 || p.state.transferResult == 9)) {
          shotAfter = true;
          Shot(&p.fm4, "TransferWindow-" + shots + "-after");
        }
      } else if (modal == &p.fm3) {
        editorCaption = p.fm3.windowTitle();
        editorLines = p.fm3.Editor().Lines();
        if (auto* list = p.fm3.findChild<QListWidget*>(QStringLiteral("ListBox1")))
          firstRowShown = list->count() ? list->item(0)->text() : QString();
        Shot(&p.fm3, "ListEditorWindow-" + shots);
        QTest::keyClick(&p.fm3, Qt::Key_F1);  // the help of the context the command gave
        p.fm3.accept();
      }
    });
  }

  QString editorCaption;
  QString statusDuringTransfer;
  std::vector<std::string> editorLines;
  QString firstRowShown;
};

TEST_F(ProgramTest, WindowsAreMadeOnceAndWiredToEachOther) {
  program = std::make_unique<Program>(services, program_dir.Path() + "/");
  Program& p = *program;
  EXPECT_EQ(p.fm1.Editor(), &p.editor);
  EXPECT_EQ(p.fm1.SerialPortDialog(), &p.fm2);
  ASSERT_NE(p.fm1.GetCommands(), nullptr);
  for (QWidget* w : std::initializer_list<QWidget*>{&p.fm2, &p.fm3, &p.fm4, &p.fm5, &p.ftip, &p.about, &p.pn22})
    EXPECT_EQ(w->parentWidget(), &p.fm1) << w->objectName().toStdString();
  EXPECT_EQ(&p.port.Hooks(), &p.hooks);
  EXPECT_EQ(&p.port.Device(), &p.serial);

  // The editor's F1 signal and its boxes reach the program's services.
  emit p.fm3.helpRequested(13);
  EXPECT_EQ(help.topics, (std::vector<int>{13}));
  boxes.answer = true;
  EXPECT_TRUE(p.fm3.askYesNo(QStringLiteral("Сохранить?")));
  p.fm3.showError(QStringLiteral("Ошибка записи"));
  p.hooks.ShowError("Ошибка открытия последовательного порта Com1");
  EXPECT_EQ(log, (EventLog{"question: Сохранить?", "error: Ошибка записи",
                           "error: Ошибка открытия последовательного порта Com1"}));
}

TEST_F(ProgramTest, ReadFromTheSimulatorOpensTheEditorOnItsNames) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  // The simulator holds a list of model 17.
  const int count = WriteModel17Names();
  StartSimulator({"--model", "3", "--image", QString::fromStdString(work / "names.img")});

  ASSERT_TRUE(RunCommand(program->fm1.N8, "read"));
  Program& p = *program;
  EXPECT_EQ(p.state.transferResult, 7);
  EXPECT_EQ(p.state.selectedNetworkNumber, 0);
  EXPECT_EQ(editorCaption.toStdString(), "Просмотр списка имен , считаных с ЛОРИМ-17");
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(p.state.names[static_cast<std::size_t>(i)].Str(), NameOf(i, "Уч.")) << i;
  ASSERT_FALSE(editorLines.empty());
  EXPECT_NE(Cp1251ToUtf8(editorLines[0]).find("Уч. 0"), std::string::npos) << Cp1251ToUtf8(editorLines[0]);
  EXPECT_TRUE(firstRowShown.contains(QStringLiteral("Уч. 0"))) << firstRowShown.toStdString();
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(help.topics, (std::vector<int>{13}));
  p.fm1.ToggleServiceMode();  // service mode shows the kind of line the read found
  EXPECT_EQ(p.fm1.LinkKind->text().toStdString(), "VS=0");
  Shot(&p.fm1, "MainWindow-read");
}

// Com1 mapped to a port on the network: lorim-sim serving RFC 2217 on loopback.
TEST_F(ProgramTest, ReadThroughANetworkPortOpensTheEditorOnTheSimulatorsNames) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  const int count = WriteModel17Names();
  const QString url =
      sim.StartListening(QStringList{"--model", "3", "--image", QString::fromStdString(work / "names.img")});
  ASSERT_TRUE(url.startsWith(QStringLiteral("rfc2217://127.0.0.1:"))) << url.toStdString();
  qputenv("NAMELOR_COM1", url.toLocal8Bit());
  ShowProgram();

  ASSERT_TRUE(RunCommand(program->fm1.N8, "read-network"));
  Program& p = *program;
  EXPECT_EQ(p.state.transferResult, 7);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(p.state.names[static_cast<std::size_t>(i)].Str(), NameOf(i, "Уч.")) << i;
  EXPECT_EQ(p.serial.Name(), url.toStdString());
  EXPECT_EQ(p.serial.NetworkFailure(), "");
  EXPECT_TRUE(log.empty()) << log.front();
}

// ser2net (Debian's port server) serving a device over RFC 2217 on
// loopback, in the foreground; stopped with this object or by Shut().
class Ser2netChild {
 public:
  Ser2netChild(const std::string& dir, const std::string& device) : port_(loopback::FreeTcpPort()) {
    const std::string config = dir + "/ser2net.yaml";
    WriteFile(config, "connection: &com1\n"
                      "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port_) + "\n"
                      "  connector: serialdev," + device + ",9600n82,local\n");
    const std::string path = loopback::Ser2netPath();
    if (path.empty()) return;
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QString::fromStdString(path),
                   QStringList{"-n", "-c", QString::fromStdString(config), "-P", QString::fromStdString(dir + "/ser2net.pid")});
    if (!process_.waitForStarted(5000)) return;
    for (int i = 0; i < 500 && !ready_; ++i) {
      ready_ = loopback::Listening(port_);
      if (!ready_) QTest::qWait(10);
    }
  }
  ~Ser2netChild() { Shut(); }
  bool Ready() const { return ready_; }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  // The server goes away under its connections.
  void Shut() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }

 private:
  int port_;
  QProcess process_;
  bool ready_ = false;
};

// Com1 is a port of ser2net, which is stopped while the list is being read:
// the transfer window says that the port is gone and why, naming the
// server's address, soon after the stop; nothing hangs.
TEST_F(ProgramTest, APortServerStoppedDuringAReadIsShownWithItsReason) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  ASSERT_FALSE(loopback::Ser2netPath().empty()) << "ser2net is not installed (scripts/setup installs it)";
  WriteModel17Names();
  ASSERT_TRUE(sim.StartOnPty(work / "com1", {"--model", "3", "--image", QString::fromStdString(work / "names.img")}))
      << "lorim-sim made no pty link";
  Ser2netChild server(work.Path(), work / "com1");
  ASSERT_TRUE(server.Ready()) << "ser2net did not listen";
  qputenv("NAMELOR_COM1", QByteArray::fromStdString(server.Url()));
  ShowProgram();
  Program& p = *program;

  bool searched = false, stopped = false, closed = false;
  std::chrono::steady_clock::time_point stopAt, shownAt;
  std::string gone;
  const bool ran = RunDriven(p, p.fm1.N8, [&](QWidget* modal) {
    if (modal == &p.fm5 && !searched) {
      searched = true;
      QMetaObject::invokeMethod(p.fm5.Button1, "click", Qt::QueuedConnection);
    } else if (modal == &p.fm4) {
      if (!stopped && p.fm4.Running() && p.fm4.Gauge1->value() >= 10) {
        stopped = true;
        server.Shut();
        stopAt = std::chrono::steady_clock::now();
      }
      if (stopped && gone.empty())
        for (const std::string& entry : log)
          if (entry.rfind("error: ", 0) == 0 && entry.find("отключен") != std::string::npos) {
            gone = entry;
            shownAt = std::chrono::steady_clock::now();
          }
      if (!gone.empty() && !p.fm4.Running() && !closed) {
        closed = true;
        QMetaObject::invokeMethod(p.fm4.Button1, "click", Qt::QueuedConnection);
      }
    } else if (modal == &p.fm3) {
      p.fm3.accept();  // not expected: the read cannot have completed
    }
  });
  ASSERT_TRUE(ran) << "the driver gave up";
  ASSERT_TRUE(stopped) << "the read did not get under way";
  ASSERT_FALSE(gone.empty()) << "no box says the port is gone";
  EXPECT_NE(gone.find("Порт Com1 отключен: " + server.Url() + ": "), std::string::npos) << gone;
  EXPECT_TRUE(gone.find("закрыто сервером 127.0.0.1") != std::string::npos ||
              gone.find("соединение с 127.0.0.1 разорвано") != std::string::npos)
      << gone;
  const double shownAfter = std::chrono::duration<double>(shownAt - stopAt).count();
  EXPECT_LT(shownAfter, 3.0);
  std::printf("shown %.2f s after the stop: %s\n", shownAfter, gone.c_str());
  EXPECT_NE(p.state.transferResult, 7);
}

// The device assigned to Com1 in the user's ports.conf, read at start-up,
// is the one opened, and the status bar names it during the transfer.
TEST_F(ProgramTest, AssignedDeviceIsOpenedAndShownDuringTheTransfer) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  StartSimulator(QStringList{"--model", "3"});
  const std::string link = work / "com1";
  program.reset();
  qunsetenv("NAMELOR_COM1");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work / "config"));
  PortAssignments assigned;
  assigned.devices[0] = link;
  ASSERT_TRUE(SavePortAssignments(work / "config/namelor/ports.conf", assigned));
  program = std::make_unique<Program>(services, program_dir.Path() + "/");
  program->fm1.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->fm1));
  const QString hint = program->fm1.SB1->PanelText(1);

  ASSERT_TRUE(RunCommand(program->fm1.N8, "assigned"));
  EXPECT_EQ(program->state.transferResult, 7);
  EXPECT_EQ(program->port.DevicePath(), link);
  EXPECT_EQ(statusDuringTransfer.toStdString(), "Порт: " + link);
  EXPECT_EQ(program->fm1.SB1->PanelText(1), hint) << "the hint comes back after the transfer";
}

TEST_F(ProgramTest, AListFileWrittenIntoTheSimulatorIsReadBack) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  NameList list;
  const ModelLayout layout = *ModelLayoutFor(3);
  for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, NameOf(i, "тэц"));
  const std::string path = work / "Котельная.l17";
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, list));
  StartSimulator(QStringList{"--model", "3", "--stop-time", "300", "--restart-time", "300"});

  files.answers.push_back(QString::fromStdString(path));
  boxes.answer = false;  // no restart after the write
  ASSERT_TRUE(RunCommand(program->fm1.N11, "write"));
  EXPECT_EQ(program->state.transferResult, 9);
  EXPECT_EQ(log, (EventLog{"open: Список названий (*.l17)|*.l17", "question: Перезапустить ЛОРИМ?"}));
  EXPECT_TRUE(editorLines.empty());  // a write opens no editor

  ClearNames(program->state.names);
  ASSERT_TRUE(RunCommand(program->fm1.N8, "read-back"));
  EXPECT_EQ(program->state.transferResult, 7);
  for (int i = 0; i < layout.NameCount; ++i)
    ASSERT_EQ(program->state.names[static_cast<std::size_t>(i)].Str(), NameOf(i, "тэц")) << i;
  EXPECT_FALSE(editorLines.empty());
}


// The open dialog starts in the user's documents or home folder at first,
// then in the folder of the list opened last; so does the editor's save dialog.
TEST_F(ProgramTest, FileDialogsStartInTheFolderOfTheLastList) {
  std::filesystem::create_directory(work / "Списки");
  const std::string path = work / "Списки/Котельная.l17";
  NameList list;
  ASSERT_TRUE(SaveListFile(path, DeviceModel::Model17, list));
  ShowProgram();
  Program& p = *program;
  files.answers.push_back(QString::fromStdString(path));
  QString saveFolder;
  bool saveShown = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      saveShown = true;
      saveFolder = dialog->directory().absolutePath();
      dialog->reject();
    } else if (modal == &p.fm3) {
      if (!saveShown)
        QMetaObject::invokeMethod(p.fm3.findChild<QPushButton*>(QStringLiteral("Button1")), "click",
                                  Qt::QueuedConnection);
      else
        p.fm3.accept();
    }
  });
  driver.start();
  p.fm1.N10->trigger();  // "С диска"
  driver.stop();
  EXPECT_EQ(files.lastDir, DocumentsOrHome());
  EXPECT_TRUE(saveShown);
  EXPECT_EQ(saveFolder.toStdString(), work / "Списки");
  files.answers.push_back(std::nullopt);
  p.fm1.N10->trigger();
  EXPECT_EQ(files.lastDir.toStdString(), work / "Списки");
}

class ProgramModelTest : public ProgramTest, public ::testing::WithParamInterface<DeviceModel> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    LinkSettings s;
    s.Model = static_cast<std::uint8_t>(GetParam());
    s.PortIndex = 0;
    const auto bytes = s.ToBytes();
    WriteFile(work / "Name.Cfg", std::string(bytes.begin(), bytes.end()));
  }
};

// Each model 10 set read over a pty from lorim-sim through LinkDialog and TransferWindow into the editor.
TEST_P(ProgramModelTest, ReadThroughTheWindowsOpensTheEditorOnTheSimulatorsNames) {
  ASSERT_TRUE(SimulatorBuilt()) << "lorim-sim is not built; the build always makes it";
  const DeviceModel model = GetParam();
  const ModelLayout layout = *ModelLayoutFor(static_cast<std::uint8_t>(model));
  NameList list;
  for (int i = 0; i < layout.NameCount; ++i) StoreName(list, i, NameOf(i, "Уч."));
  DeviceImage image;
  BuildImageFromList(list, model, layout, image);
  const std::size_t bytes = 128u * static_cast<std::size_t>(layout.TransferBlocks());
  WriteFile(work / "names.img", std::string(image.Bytes.begin(), image.Bytes.begin() + static_cast<long>(bytes)));
  StartSimulator(QStringList{"--model", QString::number(static_cast<int>(model)), "--stop-time", "100", "--image",
                              QString::fromStdString(work / "names.img")});

  ASSERT_TRUE(RunCommand(program->fm1.N8, "read-model-" + std::to_string(static_cast<int>(model))));
  Program& p = *program;
  EXPECT_EQ(p.state.transferResult, 7);
  EXPECT_EQ(editorCaption.toStdString(), "Просмотр списка имен , считаных с ЛОРИМ 10");
  for (int i = 0; i < layout.NameCount; ++i)
    ASSERT_EQ(p.state.names[static_cast<std::size_t>(i)].Str(), NameOf(i, "Уч.")) << i;
  ASSERT_FALSE(editorLines.empty());
  // The traffic monitor saw the read on the real port: the window shows its lines.
  p.monitorWindow.ShowAndRaise();
  // The window shows its lines as the event loop gets to them.
  for (int i = 0; i < 250 && !p.monitorWindow.Memo1->toPlainText().contains(QStringLiteral("<-")); ++i) QTest::qWait(20);
  const QString traffic = p.monitorWindow.Memo1->toPlainText();
  EXPECT_GT(p.monitor.Lines().size(), 10u);
  EXPECT_TRUE(traffic.contains(QStringLiteral("->"))) << traffic.left(200).toStdString();
  EXPECT_TRUE(traffic.contains(QStringLiteral("<-"))) << traffic.left(200).toStdString();
  Shot(&p.monitorWindow, "TrafficWindow-read-model-" + std::to_string(static_cast<int>(model)));
  // A model 10 base read goes through the reprogramming buffer and offers the restart.
  if (model == DeviceModel::Model10Base)
    EXPECT_EQ(log, (EventLog{"question: Перезапустить ЛОРИМ?"}));
  else
    EXPECT_TRUE(log.empty()) << log.front();
}

INSTANTIATE_TEST_SUITE_P(Model10Sets, ProgramModelTest,
                         ::testing::Values(DeviceModel::Model10Base, DeviceModel::Model10Minimal,
                                           DeviceModel::Model10Extensible),
                         [](const auto& info) { return "Model" + std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace namelor
