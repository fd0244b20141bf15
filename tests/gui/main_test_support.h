// Shared pieces of the window tests: the application object, answers in
// place of the user (message boxes, file dialogs, help), a list editor
// stand-in, scratch folders, running a modal window from a test, and a
// fixture with the main window as main() makes it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/main_window.h"
#include "app/gui/qt_ui_hooks.h"
#include "link/serial_port.h"
#include "link/sim_line.h"
#include "platform/clock.h"
#include "platform/gui/beside.h"
#include "platform/gui/gui_services.h"
#include "settings/gui/port_dialog.h"
#include "settings/link_settings.h"
#include "tests/test_files.h"

namespace namelor::testing {

inline QApplication* EnsureApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // NAMELOR_TEST_PLATFORM names the platform where QT_QPA_PLATFORM cannot
  // (Wine does not hand the QT_ variables to a Windows program).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("NAMELOR_TEST_PLATFORM")
                                   ? QByteArray("offscreen")
                                   : qgetenv("NAMELOR_TEST_PLATFORM"));
  static int argc = 1;
  static char name[] = "namelor_gui_tests";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);  // lives until the test process ends
}

// What the fakes were asked, in order, e.g. "message: ...", "open: <filter>".
using EventLog = std::vector<std::string>;

class FakeBoxes : public MessageBoxes {
 public:
  explicit FakeBoxes(EventLog& log) : log_(log) {}
  void Error(QWidget*, const QString& text) override { log_.push_back("error: " + text.toStdString()); }
  bool AskYesNo(QWidget*, const QString& text) override {
    log_.push_back("question: " + text.toStdString());
    return answer;
  }
  bool AskYesNoDefaultNo(QWidget*, const QString& text) override {
    log_.push_back("question, no by default: " + text.toStdString());
    return answer;
  }
  YesNoCancel AskYesNoCancel(QWidget*, const QString& text) override {
    log_.push_back("question with cancel: " + text.toStdString());
    return threeWayAnswer;
  }
  void Message(QWidget*, const QString& text) override { log_.push_back("message: " + text.toStdString()); }
  void Confirm(QWidget*, const QString& text) override { log_.push_back("confirm: " + text.toStdString()); }
  bool answer = false;
  YesNoCancel threeWayAnswer = YesNoCancel::No;

 private:
  EventLog& log_;
};

class FakeFiles : public FileDialogs {
 public:
  explicit FakeFiles(EventLog& log) : log_(log) {}
  std::optional<QString> OpenFile(QWidget*, const QString& dir, const std::string& filter) override {
    log_.push_back("open: " + filter);
    lastDir = dir;
    if (answers.empty()) return std::nullopt;
    std::optional<QString> a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<QString>> answers;  // nothing = cancelled
  QString lastDir;

 private:
  EventLog& log_;
};

class FakeHelp : public HelpService {
 public:
  void ShowTopic(int context) override { topics.push_back(context); }
  void ShowContents() override { topics.push_back(-1); }
  std::vector<int> topics;  // -1 = contents
};

class FakeEditor : public ListEditor {
 public:
  explicit FakeEditor(EventLog& log) : log_(log) {}
  void SetCaption(const QString& c) override { caption = c; }
  void SetHelpContext(int c) override { helpContext = c; }
  void FillGroups() override { ++fillGroups; }
  int Exec() override {
    log_.push_back("editor");
    if (onExec) onExec();
    return 0;
  }
  QString caption;
  int helpContext = 0;
  int fillGroups = 0;
  std::function<void()> onExec;

 private:
  EventLog& log_;
};

// A modal window that only records its showing and closes itself again,
// in place of the link-parameters dialog or the transfer window.
class StandInDialog : public QDialog {
 public:
  StandInDialog(EventLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  std::function<void()> onShow;  // runs when shown, before the window closes

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    log_.push_back(name_ + ": " + windowTitle().toStdString());
    if (onShow) onShow();
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }

 private:
  EventLog& log_;
  std::string name_;
};

// Changes the working folder for a scope (the service dumps go there).
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

// Sets an environment variable for a scope (e.g. XDG_CONFIG_HOME, so that
// the program's per-user settings go to a scratch folder).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedEnv() {
    if (old_)
      qputenv(name_, QByteArray::fromStdString(*old_));
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Where the list dialogs start for a user who has opened no list yet.
inline QString DocumentsOrHome() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// With NAMELOR_SCREENS_DIR set, saves a picture of the window there as
// <name>.png (run under Xvfb with QT_QPA_PLATFORM=xcb for real fonts).
inline void SaveScreen(QWidget* window, const char* name) {
  const QString dir = qEnvironmentVariable("NAMELOR_SCREENS_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  window->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// The same for the whole screen, with every window on it (a window over
// another one).
inline void SaveScreenOfAll(const char* name) {
  const QString dir = qEnvironmentVariable("NAMELOR_SCREENS_DIR");
  if (dir.isEmpty() || !QGuiApplication::primaryScreen()) return;
  QDir().mkpath(dir);
  // A window just shown is mapped, framed and painted by the window system
  // and its manager in their own time.
  QElapsedTimer painted;
  painted.start();
  while (painted.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

using testfiles::ReadFile;
using testfiles::TempDir;
using testfiles::WriteFile;

// Starts `open` (which shows a window modally) and, once the modal window
// is up, hands it to `inside`, which must close it. Returns the modal
// window seen (nullptr when none came up). A command runs its steps beside
// the windows first, so the window is looked for until it comes.
// `afterItsRun`: for a window that runs a procedure of its own (the transfer
// window) and an `inside` that waits for its end: `inside` is called only
// while no procedure started after `open` runs, since a call from inside the
// procedure's own wait could never see it end.
inline QWidget* WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside,
                          bool afterItsRun = false) {
  QWidget* seen = nullptr;
  QWidget* const before = QApplication::activeModalWidget();  // a window over which `open` is called
  const int depth = ProceduresRunning();
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (afterItsRun && ProceduresRunning() > depth) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != before) {
      poll.stop();
      seen = modal;
      inside(modal);
    }
  });
  poll.start();
  open();
  poll.stop();
  return seen;
}

// The main window and the serial-port dialog on the fakes, with
// stand-ins for the link-parameters dialog and the transfer window, and the
// program's serial port on a line with nothing at its far end. Name.Cfg is
// in `work`; `program` is the program's folder.
class MainWindowFixture : public ::testing::Test {
 protected:
  // Before the fixture's own windows are made.
  static void SetUpTestSuite() { EnsureApp(); }

  void SetUp() override { state.settingsPath = work / "Name.Cfg"; }

  void TearDown() override {
    fm2.reset();
    fm1.reset();
  }

  // Both wired as main() wires them; the other dialogs are the
  // test's to add (MainWindow::SetDialogs).
  void MakeMainWindow() {
    fm1 = std::make_unique<MainWindow>(state, services, program.Path() + "/");
    fm2 = std::make_unique<PortDialog>(state, boxes, fm1.get());
    fm1->SetListEditor(&editor);
    fm1->SetTransferWindows(&linkDialog, &transferWindow);
    fm1->SetSerialPort(port);
  }

  // Name.Cfg with these values, the others as a fresh LinkSettings has them.
  void WriteSettings(std::uint8_t model, std::int8_t portIndex = LinkSettings{}.PortIndex,
                     LinkType link = LinkType::Rs232) {
    LinkSettings s;
    s.Model = model;
    s.PortIndex = portIndex;
    s.Link = static_cast<std::uint8_t>(link);
    const auto bytes = s.ToBytes();
    WriteFile(state.settingsPath, std::string(bytes.begin(), bytes.end()));
  }

  TempDir work;
  TempDir program;
  TempDir config;  // the user's settings folder
  ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
  ScopedEnv appData{"APPDATA", config.Path()};  // the same folder on Windows
  EventLog log;
  FakeBoxes boxes{log};
  FakeFiles files{log};
  FakeHelp help;
  FakeEditor editor{log};
  GuiServices services{boxes, files, help};
  AppState state;
  VirtualClock clock;
  SimLine line{clock};
  QtUiHooks hooks{boxes};  // the program's hooks: errors go to the boxes
  std::vector<std::string> devicesAsked;  // the environment names the port looked up
  SerialPort port{line, clock, state.settings, state.portAddresses, hooks,
                  [this](const std::string& name) {
                    devicesAsked.push_back(name);
                    return std::optional<std::string>();
                  }};
  StandInDialog linkDialog{log, "link dialog"};
  StandInDialog transferWindow{log, "transfer window"};
  std::unique_ptr<MainWindow> fm1;
  std::unique_ptr<PortDialog> fm2;
};

}  // namespace namelor::testing
