// The main window: the menu from which every action starts, the status bar
// with the clock and the hints, and the hidden service mode.
#pragma once

#include <QLocale>
#include <QMainWindow>
#include <QStatusBar>
#include <QString>
#include <QTime>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "app/commands.h"
#include "link/serial_port.h"
#include "platform/gui/gui_services.h"

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

namespace namelor {

class PortDialog;
class ConfigurationDialog;
class AboutBox;
class TrafficWindow;

// The list editor as the main window's commands use it. The program
// (app/gui/program.h) wraps the editor window in ListEditorOf<...>.
class ListEditor {
 public:
  virtual ~ListEditor() = default;
  virtual void SetCaption(const QString& caption) = 0;
  virtual void SetHelpContext(int context) = 0;
  // Empties the desktop tab's group list and fills it from the reference table.
  virtual void FillGroups() = 0;
  // Shows the editor modally; it loads state.chosenListFile itself when
  // state.listFromFile is set.
  virtual int Exec() = 0;
};

template <class Editor>
class ListEditorOf final : public ListEditor {
 public:
  explicit ListEditorOf(Editor& editor) : editor_(editor) {}
  void SetCaption(const QString& caption) override { editor_.SetCaption(caption); }
  // The window also carries the context for F1 (platform/gui/help.h).
  void SetHelpContext(int context) override {
    editor_.SetHelpContext(context);
    namelor::SetHelpContext(&editor_, context);
  }
  void FillGroups() override { editor_.FillGroups(); }
  int Exec() override { return editor_.exec(); }

 private:
  Editor& editor_;
};

// A status bar of fixed-width panels, each a sunken text field.
class PanelStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  PanelStatusBar(std::initializer_list<int> widths, QWidget* parent = nullptr);
  void SetPanelText(int panel, const QString& text);
  QString PanelText(int panel) const;
  QLabel* Panel(int panel) const;

 private:
  std::vector<QLabel*> panels_;
};

// The locale's long time format without the time zone, as the clock shows it.
QString LongTimeFormat(const QLocale& locale);
QString ClockText(const QTime& time, const QLocale& locale = QLocale());

// The Tag of a menu item (property "tag"); 0 for none.
int TagOf(const QObject* item);

// The main window is also the view of its commands (app/commands.h): the
// steps of "Из ЛОРИМ", "Запись", "загрузчик", "С диска" and "Создать новый"
// live there, and show this window's dialogs, labels and boxes.
class MainWindow : public QMainWindow, public CommandView {
  Q_OBJECT
 public:
  // Runs the steps of FormCreate: program directory, clock, default
  // settings, hint and F1 handlers on the application, the reference file.
  MainWindow(AppState& state, GuiServices services, std::string programDir, QWidget* parent = nullptr);

  // The windows that the menu opens, created by the program after this one.
  void SetDialogs(PortDialog* fm2, ConfigurationDialog* ftip, AboutBox* about);
  // The list editor; the list commands and the first activation need it.
  void SetListEditor(ListEditor* editor) { editor_ = editor; }
  // The link-parameters dialog and the transfer window that
  // the read and write commands show modally.
  void SetTransferWindows(QDialog* linkDialog, QDialog* transferWindow);
  // The program's serial port; the commands run on it. Without a port the
  // menu commands do nothing.
  void SetSerialPort(SerialPort& port);
  // The traffic monitor window that "Монитор обмена" shows (service mode).
  void SetMonitorWindow(TrafficWindow* monitor) { monitor_ = monitor; }
  // The window of "Контроллеры на линии…" (service mode).
  void SetLineScanWindow(QDialog* window) { lineScan_ = window; }
  TrafficWindow* MonitorWindow() const { return monitor_; }
  Commands* GetCommands() const { return commands_.get(); }

  // Applies CurrentModel: caption, open dialog's filter, ModelLayout. An
  // unknown model empties the caption and keeps the filter and the layout.
  void ApplyModel();

  // OpenDialog1: asks for a list file with the model's filter, starting in
  // ListFolder(). The path chosen goes into state.chosenListFile and its
  // folder is remembered; nothing on cancel.
  // `withCsv`: CSV texts are offered as well ("С диска").
  std::optional<std::string> ExecuteOpenDialog(bool withCsv = false);
  const std::string& OpenDialogFilter() const { return openFilter_; }
  // Where the file dialogs of lists start: the folder of the list file
  // opened or saved last (kept per user), else the user's documents folder,
  // else the home folder.
  QString ListFolder() const;
  // Remembers the folder of a list file just opened or saved.
  void RememberListFile(const QString& path);

  const std::string& ProgramDir() const { return state_.programDir; }
  AppState& State() { return state_; }
  GuiServices& Services() { return services_; }
  PortDialog* SerialPortDialog() const { return fm2_; }
  ListEditor* Editor() const { return editor_; }
  bool Activated() const { return activated_; }
  // A read or write command is running.
  bool CommandRunning() const { return commandRunning_; }

  // Controls, named as on the form.
  QFrame* Panel1;
  QLabel* DiagnosticLine;  // service line of the write image; emptied on each toggle
  QLabel* LinkKind;  // "VS=" and the kind of line; shown in service mode only
  PanelStatusBar* SB1;  // 0: clock, 1: hint, 2: service mark
  QTimer* Timer1;
  QMenu* N1;  // "Настройка"
  QAction* N3;
  QAction* N14;
  QAction* N4;
  QAction* N5;
  QMenu* N2;  // "Список"
  QMenu* N6;  // "Просмотр"
  QAction* N8;
  QAction* N9;
  QAction* N10;
  QAction* N12;
  QAction* N7;
  QAction* N11;
  QAction* N15;  // "загрузчик"
  QAction* N18;  // "Монитор обмена"; shown in service mode only
  QAction* N19;  // "Проверять после записи": checkable, kept per user (UserPrefsPath)
  QAction* N20;  // "Контроллеры на линии…": the scan of the line; shown in service mode only
  QMenu* N13;  // "Помощь"
  QAction* N16;
  QAction* N17;

 public slots:
  void FormActivate();
  void OnTimer();
  void ToggleServiceMode();
  void DisplayHint(const QString& hint);
  void SerialPortClicked();
  void ConfigurationClicked();
  void ExitClicked();
  void ReadOrWriteClicked();
  // The read and write command: "Из ЛОРИМ" (tag 1), "Запись" (tag 2),
  // "загрузчик" (tag 88). It runs beside the windows, with the menu and the
  // service-mode switch locked until it has ended: no second command starts
  // while one runs.
  void RunReadWriteCommand(int tag);
  void FromDiskClicked();
  void CreateNewClicked();
  void HelpContentsClicked();
  void AboutClicked();
  void TrafficMonitorClicked();
  void VerifyAfterWriteToggled(bool checked);
  void LineScanClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // CommandView: called from the command's worker, shown on this window's
  // thread; the dialogs and boxes block the worker until they are closed.
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  // Writing a file that does not look like a list takes a deliberate "Да":
  // Enter answers "Нет".
  bool WriteDoubtfulList(const std::string& warning) override;
  void ShowMessage(const std::string& text) override;
  void ShowConfirm(const std::string& text) override;
  std::optional<std::string> ChooseListFile() override;
  std::optional<std::string> ChooseListOrCsvFile() override;
  void ShowPortDialog() override;
  void ModelChanged() override;
  PortOffer OfferPortDialog(const PortOpenFailure& failure) override;
  void ShowLinkDialog() override;
  void ShowTransferWindow(const std::string& caption, int helpContext) override;
  void ShowEditor(const std::string& caption, int helpContext) override;
  void ShowDiagnosticLine(const std::string& text) override;
  void ShowLinkKind(const std::string& text) override;

  void BuildMenu();
  void ShowServiceMode();

  AppState& state_;
  GuiServices services_;
  HelpKeyFilter* helpKeys_;
  std::string openFilter_;
  PortDialog* fm2_ = nullptr;
  ConfigurationDialog* ftip_ = nullptr;
  AboutBox* about_ = nullptr;
  TrafficWindow* monitor_ = nullptr;
  QDialog* lineScan_ = nullptr;
  ListEditor* editor_ = nullptr;
  QDialog* linkDialog_ = nullptr;
  QDialog* transferWindow_ = nullptr;
  SerialPort* port_ = nullptr;
  std::unique_ptr<Commands> commands_;
  bool activated_ = false;
  bool commandRunning_ = false;
  bool closeAfterCommand_ = false;  // the window was closed during a command
};

}  // namespace namelor
