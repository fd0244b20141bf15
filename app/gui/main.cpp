// Start-up: one copy of the program at a time, then the windows in their
// order, then the message loop until the main window closes.
#include <QApplication>
#include <QFile>

#include "app/app_state.h"
#include "app/gui/name_m.h"
#include "app/gui/program_dir.h"
#include "platform/gui/gui_services.h"
#include "platform/single_instance.h"
#include "resources/gui/About.h"
#include "settings/gui/Pro19.h"
#include "settings/gui/TipLor.h"
#include "settings/gui/name_p.h"

int main(int argc, char* argv[]) {
  using namespace namelor;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NameLor"));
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

  AppState state;
  QtFileDialogs files;
  HelpViewer help;
  GuiServices services{boxes, files, help};

  // The windows in their order: main window, serial port, [list editor],
  // [transfer window], [link parameters], configuration, about box, port addresses.
  TFm1 fm1(state, services, ProgramDirectory(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()));
  TFm2 fm2(state, boxes, &fm1);
  // The list editor (names/gui/name_l.h) is wired here:
  //   TFm3 fm3(state, &fm1);
  //   ListEditorOf<TFm3> editor(fm3);
  //   fm1.SetListEditor(&editor);
  // The transfer window and the link-parameters dialog follow, and the read
  // and write command goes in with fm1.SetReadWriteCommand(...).
  TFtip ftip(state, boxes, &fm1);
  TAboutBox about(&fm1);
  TPn22 pn22(state, &fm1);

  fm1.SetDialogs(&fm2, &ftip, &about);
  ftip.SetApplyModel([&fm1] { fm1.ApplyModel(); });
  ftip.SetPortAddressDialog(&pn22);

  fm1.show();
  return app.exec();
}
