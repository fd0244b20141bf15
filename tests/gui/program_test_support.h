// The whole program in a window test: lorim-sim as a child process, on a
// pseudo-terminal or listening on loopback, and a driver that plays the user
// in the modal windows of a menu command.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/gui/program.h"
#include "main_test_support.h"

namespace namelor::testing {

// lorim-sim beside the program under test, ended with this object.
class SimulatorChild {
 public:
  SimulatorChild() : path_(QFileInfo(QStringLiteral(NAMELOR_PROGRAM)).dir().filePath(QStringLiteral("lorim-sim"))) {}
  ~SimulatorChild() { Stop(); }

  bool Built() const { return QFileInfo(path_).isExecutable(); }

  // On a new pty with its link at `link`; false when no link came.
  bool StartOnPty(const std::string& link, const QStringList& options) {
    const QString l = QString::fromStdString(link);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path_, QStringList{"--pty-link", l} + options);
    if (!process.waitForStarted(5000)) return false;
    for (int i = 0; i < 200 && !QFileInfo::exists(l); ++i) QTest::qWait(25);
    return QFileInfo::exists(l);
  }

  // Serving RFC 2217 on a free port of 127.0.0.1; the URL it printed
  // ("rfc2217://127.0.0.1:PORT"), empty when it printed none.
  QString StartListening(const QStringList& options) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path_, QStringList{"--listen", "rfc2217://127.0.0.1:0"} + options);
    if (!process.waitForStarted(5000)) return {};
    for (int i = 0; i < 200 && !process.canReadLine(); ++i) process.waitForReadyRead(25);
    return QString::fromUtf8(process.readLine()).trimmed();
  }

  void Stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
  }

  QProcess process;

 private:
  QString path_;
};

// Runs a menu command of `program` to its end: every 20 ms the modal window
// in front (nullptr when none) goes to `tick`, which answers it as the user
// would. After 60 s the driver gives up: it cancels a search, rejects the
// window and returns false.
inline bool RunDriven(Program& program, QAction* item, const std::function<void(QWidget*)>& tick) {
  bool gaveUp = false;
  const auto start = std::chrono::steady_clock::now();
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      gaveUp = true;
      program.state.searchCancelled = true;
      if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
      return;
    }
    tick(modal);
  });
  driver.start();
  item->trigger();
  driver.stop();
  return !gaveUp;
}

// The program as main() makes it, on the fake boxes, file dialogs and help
// of main_test_support.h, working in the scratch folder `work` with a
// Name.Cfg of model 17 on Com1, and lorim-sim at hand.
class ProgramFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }

  void SetUp() override {
    LinkSettings s;
    s.Model = static_cast<std::uint8_t>(DeviceModel::Model17);
    s.PortIndex = 0;
    const auto bytes = s.ToBytes();
    WriteFile(work / "Name.Cfg", std::string(bytes.begin(), bytes.end()));
    here.emplace(work.Path());
  }

  void TearDown() override {
    program.reset();
    here.reset();
    qunsetenv("NAMELOR_COM1");
    qunsetenv("XDG_CONFIG_HOME");
    sim.Stop();
  }

  // The program made as main() makes it, its main window shown.
  void ShowProgram() {
    program = std::make_unique<Program>(services, program_dir.Path() + "/");
    program->fm1.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->fm1));
  }

  TempDir work;
  TempDir program_dir;
  TempDir config;  // the user's settings folder, never the real user's
  ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
  ScopedEnv appData{"APPDATA", config.Path()};  // the same folder on Windows
  std::optional<WorkingFolder> here;
  SimulatorChild sim;
  EventLog log;
  FakeBoxes boxes{log};
  FakeFiles files{log};
  FakeHelp help;
  GuiServices services{boxes, files, help};
  std::unique_ptr<Program> program;
};

}  // namespace namelor::testing
