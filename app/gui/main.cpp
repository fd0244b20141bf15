// Start-up: one copy of the program at a time, then the windows in their
// order, then the message loop until the main window closes.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include "app/gui/program.h"
#include "platform/program_dir.h"
#include "platform/gui/gui_services.h"
#include "platform/gui/translations.h"
#include "platform/single_instance.h"

int main(int argc, char* argv[]) {
  using namespace namelor;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NameLor"));
  UseRussianLocale();
  InstallQtTranslations(app);
  QtMessageBoxes boxes;

  // The guard is kept for the whole run; the system drops the lock when the
  // process ends, also after a crash.
  SingleInstanceGuard guard("NameMap");
  switch (guard.Acquire()) {
    case SingleInstanceGuard::Result::Acquired:
      break;
    case SingleInstanceGuard::Result::Failed:
      boxes.Message(nullptr, BoxText("Ошибка выделения памяти"));
      return 1;
    case SingleInstanceGuard::Result::AlreadyRunning:
      boxes.Message(nullptr, BoxText("Список наименований\r"
                                     "Экземпляр данного приложения уже существует. \r"
                                     "Для его отображения воспользуйтесь услугами менеджера приложений"));
      return 1;
  }

  QtFileDialogs files;
  HelpViewer help;
  GuiServices services{boxes, files, help};

  // The state, the one serial port (kept open from one command to the next)
  // and the eight windows, each made once.
  Program program(services,
                  ProgramDirectory(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()));

  program.fm1.show();
  // A list file named on the command line (opened from the desktop or
  // Explorer) goes into the editor once the main window is up.
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) {
    const std::string path = QFile::encodeName(args.at(1)).toStdString();
    QTimer::singleShot(0, &program.fm1, [&program, path] {
      if (Commands* commands = program.fm1.GetCommands()) commands->OpenListFile(path);
    });
  }
  return app.exec();
}
