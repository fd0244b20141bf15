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
#include <string>

#include "app/gui/program.h"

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

}  // namespace namelor::testing
