/*
 * Builds the program's main window and connects its menu to the commands, dialogs and state behind
 * it. The constructor creates the panel, status bar, menu and clock and puts defaults into the
 * shared AppState; the first show then reads the user's preferences and the settings file and
 * applies the model. Dialogs, list editor and serial port come in through setters, and a menu
 * handler whose window or port is absent does nothing. A read or write command runs beside the
 * window and calls back through the CommandView methods, which hand their work to the window's
 * thread. While it runs, commandRunning_ holds off other commands, and a request to close is put
 * off until it ends.
 */
#include "app/gui/name_m.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/model_texts.h"
#include "app/gui/traffic_window.h"
#include "names/csv_list.h"
#include "names/list_files.h"
#include "names/name_list.h"
#include "platform/gui/beside.h"
#include "platform/gui/controls.h"
#include "platform/gui/window_place.h"
#include "platform/user_dirs.h"
#include "resources/gui/About.h"
#include "settings/gui/TipLor.h"
#include "settings/gui/name_p.h"
#include "settings/user_prefs.h"

namespace namelor {

namespace {

}  // namespace

// ---------------------------------------------------------------------------

PanelStatusBar::PanelStatusBar(std::initializer_list<int> widths, QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  int i = 0;
  for (int w : widths) {
    auto* label = new QLabel(this);
    // The panels are named and numbered from 0 in the order of the widths: {70, 450, 50} gives
    // Panel0 to Panel2, and the same numbers index SetPanelText.
    label->setObjectName(QStringLiteral("Panel%1").arg(i++));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(w);
    label->setTextFormat(Qt::PlainText);
    addWidget(label);
    panels_.push_back(label);
  }
}

// An index outside the panels is ignored here and reads as an empty string in PanelText, because
// Panel answers null for it.
void PanelStatusBar::SetPanelText(int panel, const QString& text) {
  if (QLabel* l = Panel(panel)) l->setText(text);
}

QString PanelStatusBar::PanelText(int panel) const {
  const QLabel* l = Panel(panel);
  return l ? l->text() : QString();
}

QLabel* PanelStatusBar::Panel(int panel) const {
  return panel >= 0 && panel < static_cast<int>(panels_.size()) ? panels_[static_cast<std::size_t>(panel)] : nullptr;
}

// Copies the locale's format character by character and leaves out each unquoted "t", so "HH:mm:ss
// tttt" becomes "HH:mm:ss " and simplified() removes the space left at the end. Quotes are copied
// too, so literal text in the format stays literal when the time is printed.
QString LongTimeFormat(const QLocale& locale) {
  // Drop the time-zone fields ("t" and its longer forms) outside quotes.
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar ch : format) {
    if (ch == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && ch == QLatin1Char('t')) continue;
    out += ch;
  }
  return out.simplified();
}

QString ClockText(const QTime& time, const QLocale& locale) { return locale.toString(time, LongTimeFormat(locale)); }

// A null item gives 0 as well, which is what N8Click passes on when it was not called by a signal.
int TagOf(const QObject* item) {
  if (!item) return 0;
  const QVariant v = item->property("tag");
  return v.isValid() ? v.toInt() : 0;
}

// ---------------------------------------------------------------------------

TFm1::TFm1(AppState& state, GuiServices services, std::string programDir, QWidget* parent)
    : QMainWindow(parent), state_(state), services_(services) {
  setObjectName(QStringLiteral("Fm1"));
  setWindowTitle(QStringLiteral("Запись списка названий в базовый блок"));
  SetHelpContext(this, 1);
  resize(574, 289);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setAutoFillBackground(true);
  // palette() returns a copy, so the changed colours take effect only through setPalette below.
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
  Panel1->setPalette(pal);
  // Left double-clicks on the panel switch the service mode in eventFilter. The application filter
  // installed below sees the same event first and consumes it, so one double-click switches the
  // mode once.
  Panel1->installEventFilter(this);
  setCentralWidget(Panel1);

  Label1 = new QLabel(Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(16, 120);
  Label2 = new QLabel(Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->move(16, 224);
  Label2->hide();

  SB1 = new PanelStatusBar({70, 450, 50}, this);
  SB1->setObjectName(QStringLiteral("SB1"));
  setStatusBar(SB1);

  // The status bar has to exist by now: BuildMenu widens its hint panel to fit the menu's hints.
  BuildMenu();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFm1::Timer1Timer);
  Timer1->start();

  // FormCreate.
  state_.programDir = std::move(programDir);
  // Shows the time at once; the timer's first tick comes only after a second.
  SB1->SetPanelText(0, ClockText(QTime::currentTime()));
  DefaultSettings(state_.settings, state_.portAddresses);
  // Model and filter are set together as a starting point. If the settings later name an unknown
  // model, ApplyModel leaves this filter in place, so the open dialog still has one.
  state_.currentModel = static_cast<std::uint8_t>(DeviceModel::Model10Extensible);
  openFilter_ = ListFileFilter(DeviceModel::Model10Extensible);
  helpKeys_ = new HelpKeyFilter(services_.help, this);
  qApp->installEventFilter(helpKeys_);
  // From here on the events of the whole application pass through eventFilter, which uses Panel1
  // and SB1, so both must be created before this line. Qt runs the filter installed last first, so
  // this window sees an event before helpKeys_ does.
  qApp->installEventFilter(this);  // DisplayHint for the hints of every window
  // The folder is taken from state_, since the parameter has been moved from. The result is kept
  // because FormActivate fills the editor's groups only when the table was loaded.
  state_.referenceLoaded = LoadReferenceFile(state_.programDir, state_.reference);
}

// Creates the items through three small helpers, then sizes the hint panel, then connects the
// slots. The sizing reads the finished menus, so a new item must be added before it to be counted.
void TFm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  // A tag or help context of 0 and an empty hint mean "none" and are not set; TagOf reads a
  // missing tag as 0 again.
  auto item = [this](QMenu* menu, const char* name, const QString& caption, int tag, int help,
                     const QString& hint) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (tag) a->setProperty("tag", tag);
    if (help) SetHelpContext(a, help);
    if (!hint.isEmpty()) a->setStatusTip(hint);
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  auto submenu = [this](QWidget* owner, const char* name, const QString& caption, int help,
                        const QString& hint) {
    auto* menu = new QMenu(caption, owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    if (help) {
      // The action stands for the menu's title and the widget for the opened popup; both carry the
      // same help context.
      SetHelpContext(menu->menuAction(), help);
      SetHelpContext(menu, help);
    }
    if (!hint.isEmpty()) menu->menuAction()->setStatusTip(hint);
    return menu;
  };

  N1 = submenu(bar, "N1", QStringLiteral("Настройка"), 5, QStringLiteral("Настройка параметров обмена"));
  bar->addMenu(N1);
  N3 = item(N1, "N3", QStringLiteral("Последовательный порт"), 0, 6,
            QStringLiteral("Выбор номера последовательного порта"));
  N14 = item(N1, "N14", QStringLiteral("Выбор конфигурации ЛОРИМ"), 0, 7,
             QStringLiteral("Выбор модели ЛОРИМ и вида линии связи"));
  N19 = item(N1, "N19", QStringLiteral("Проверять после записи"), 0, 0,
             QStringLiteral("Прочитать записанный список из ЛОРИМ и сравнить"));
  // The check mark is not set here: FormActivate takes it from the user's preferences.
  N19->setCheckable(true);
  N20 = item(N1, "N20", QStringLiteral("Контроллеры на линии…"), 0, 0,
             QStringLiteral("Опрос линии: номера, скорости и комплекты всех ЛОРИМ"));
  // The service items start hidden; FormActivate and ShowServiceMode set their visibility from
  // state_.serviceMode.
  N20->setVisible(false);
  N4 = separator(N1, "N4");
  N5 = item(N1, "N5", QStringLiteral("Выход"), 0, 8, QStringLiteral("Выход из программы"));

  N2 = submenu(bar, "N2", QStringLiteral("Список"), 8, QStringLiteral("Работа со списком названий"));
  bar->addMenu(N2);
  N6 = submenu(N2, "N6", QStringLiteral("Просмотр"), 10, QStringLiteral("Просмотр списка названий"));
  N2->addMenu(N6);
  // This item, N11 and N15 share the slot N8Click, and only their tags 1, 2 and 88 tell the
  // command which one was chosen.
  N8 = item(N6, "N8", QStringLiteral("Из ЛОРИМ"), 1, 11, QStringLiteral("Просмотр списка названий из ЛОРИМ"));
  N9 = separator(N6, "N9");
  N10 = item(N6, "N10", QStringLiteral("С диска"), 0, 14, QStringLiteral("Просмотр сохраненного списка названий"));
  N12 = item(N6, "N12", QStringLiteral("Создать новый"), 0, 15, QStringLiteral("Создание нового списка названий"));
  N7 = separator(N2, "N7");
  N11 = item(N2, "N11", QStringLiteral("Запись"), 2, 16, QStringLiteral("Запись списка названий в ЛОРИМ"));
  N15 = item(N2, "N15", QStringLiteral("загрузчик"), 88, 0,
             QStringLiteral("Запись списка названий в ЛОРИМ через загрузчик"));
  N15->setVisible(false);
  N18 = item(N2, "N18", QStringLiteral("Монитор обмена"), 0, 0, QStringLiteral("Просмотр байтов обмена с ЛОРИМ"));
  N18->setVisible(false);

  N13 = submenu(bar, "N13", QStringLiteral("Помощь"), 0, QStringLiteral("Справка о работе с программой"));
  bar->addMenu(N13);
  N16 = item(N13, "N16", QStringLiteral("Содержание"), 0, 0, QStringLiteral("Содержание справки"));
  N17 = item(N13, "N17", QStringLiteral("Информация"), 0, 0, QStringLiteral("Сведения о программе и ее версии"));

  // The hint panel holds the longest hint of the menu whole (a framed label
  // indents its text by half an "x").
  QLabel* hintPanel = SB1->Panel(1);
  const QFontMetrics hintFont(hintPanel->font());
  // Room beside the text: both frame sides, one "x" and 4 pixels to spare. With a 1-pixel frame
  // and a 6-pixel "x" that is 2 + 6 + 4 = 12, so a hint 500 pixels wide needs a panel of 512.
  const int hintRoom = 2 * hintPanel->frameWidth() + hintFont.horizontalAdvance(QLatin1Char('x')) + 4;
  // Starting from the present width means the panel can grow but never shrink below its 450
  // pixels.
  int hintWidth = hintPanel->width();
  // Every menu must be listed here for its hints to be measured. Separators have an empty hint and
  // so cannot decide the width.
  for (QMenu* menu : {N1, N2, N6, N13}) {
    hintWidth = std::max(hintWidth, hintFont.horizontalAdvance(menu->menuAction()->statusTip()) + hintRoom);
    for (const QAction* a : menu->actions())
      hintWidth = std::max(hintWidth, hintFont.horizontalAdvance(a->statusTip()) + hintRoom);
  }
  hintPanel->setFixedWidth(hintWidth);

  // A highlighted title of the menu bar shows its hint as well.
  connect(bar, &QMenuBar::hovered, this, [this](QAction* a) { DisplayHint(a ? a->statusTip() : QString()); });

  connect(N3, &QAction::triggered, this, &TFm1::N3Click);
  connect(N14, &QAction::triggered, this, &TFm1::N14Click);
  connect(N5, &QAction::triggered, this, &TFm1::N5Click);
  connect(N8, &QAction::triggered, this, &TFm1::N8Click);
  connect(N11, &QAction::triggered, this, &TFm1::N8Click);
  connect(N15, &QAction::triggered, this, &TFm1::N8Click);
  connect(N10, &QAction::triggered, this, &TFm1::N10Click);
  connect(N12, &QAction::triggered, this, &TFm1::N12Click);
  connect(N16, &QAction::triggered, this, &TFm1::N16Click);
  connect(N17, &QAction::triggered, this, &TFm1::N17Click);
  connect(N18, &QAction::triggered, this, &TFm1::N18Click);
  // Unlike triggered, toggled is also emitted when code calls setChecked, so N19Toggled has to
  // recognise a change that is already in the state.
  connect(N19, &QAction::toggled, this, &TFm1::N19Toggled);
  connect(N20, &QAction::triggered, this, &TFm1::N20Click);
}

namespace {
// The preferences are loaded and saved under this one path throughout, so each change below reads
// back what the others have stored.
std::string UserPrefsFile() { return UserPrefsPath(ProcessEnv); }
}  // namespace

void TFm1::N19Toggled(bool checked) {
  // FormActivate sets the state before the check mark, so loading the preference ends here and
  // does not write the file again.
  if (state_.verifyAfterWrite == checked) return;
  state_.verifyAfterWrite = checked;
  // The whole record is loaded and one field changed, because saving writes the record as a unit
  // and must keep the remembered list folder.
  UserPrefs prefs = LoadUserPrefs(UserPrefsFile());
  prefs.verifyAfterWrite = checked;
  FileResult saved = SaveUserPrefs(UserPrefsFile(), prefs);
  // A failed save is reported, but the new choice stays in state_ and holds until the program ends
  // or it is changed again.
  if (!saved) ShowError("Настройка не сохранена: " + saved.error);
}

void TFm1::N20Click() {
  // The scan is refused outside service mode even if the action is triggered some other way than
  // through the visible menu.
  if (lineScan_ && state_.serviceMode && !commandRunning_) lineScan_->exec();
}

// The pointers are kept, not owned, and may be null. Call this before the first show, since
// FormActivate sets the version text of the about box only then.
void TFm1::SetDialogs(TFm2* fm2, TFtip* ftip, TAboutBox* about) {
  fm2_ = fm2;
  ftip_ = ftip;
  about_ = about;
}

void TFm1::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only the first show made by the program centres the window and loads the settings.
  if (!activated_ && !event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QMainWindow::showEvent(event);
}

// Order matters here: the settings are read first, then the model is taken from them, and only
// then does ApplyModel derive caption, layout and filter from state_.currentModel.
void TFm1::FormActivate() {
  activated_ = true;
  if (about_) about_->Version->setText(QStringLiteral("Версия 3.4"));
  N15->setVisible(state_.serviceMode);
  N18->setVisible(state_.serviceMode);
  N20->setVisible(state_.serviceMode);
  state_.verifyAfterWrite = LoadUserPrefs(UserPrefsFile()).verifyAfterWrite;
  N19->setChecked(state_.verifyAfterWrite);
  Label1->clear();
  ReadSettings(state_.settingsPath, state_.settings);
  state_.currentModel = state_.settings.Model;
  ApplyModel();
  // The desktop tab's group list of the editor, filled once here.
  if (state_.referenceLoaded && editor_) editor_->FillGroups();
}

void TFm1::ApplyModel() {
  const std::uint8_t model = state_.currentModel;
  setWindowTitle(Utf8Text(MainCaption(model)));
  if (!state_.ApplyModelLayout()) return;  // unknown model: filter and layout stay
  // The cast comes after the layout check, so a filter is asked for only when ApplyModelLayout has
  // accepted the number.
  openFilter_ = ListFileFilter(static_cast<DeviceModel>(model));
}

void TFm1::Timer1Timer() { SB1->SetPanelText(0, ClockText(QTime::currentTime())); }

void TFm1::Panel1DblClick() {
  if (commandRunning_) return;  // the command in progress reads the mode
  // The mode is switched first because everything below, ShowServiceMode included, reads the new
  // value.
  state_.serviceMode = !state_.serviceMode;
  ShowServiceMode();
  // The traffic monitor belongs to service mode: it goes with the menu item.
  if (!state_.serviceMode && monitor_) monitor_->close();
  SB1->SetPanelText(2, state_.serviceMode ? QStringLiteral(".") : QStringLiteral(" "));
  // The dot alone is easily missed: the panel is marked in the highlight colour as well.
  QLabel* mark = SB1->Panel(2);
  mark->setAutoFillBackground(state_.serviceMode);
  // The colours start from the status bar's palette, not from the panel's own, so leaving service
  // mode brings the normal colours back instead of keeping the highlight.
  QPalette markColours = SB1->palette();
  if (state_.serviceMode) {
    markColours.setColor(QPalette::Window, markColours.color(QPalette::Highlight));
    markColours.setColor(QPalette::WindowText, markColours.color(QPalette::HighlightedText));
  }
  mark->setPalette(markColours);
  mark->setToolTip(state_.serviceMode ? QStringLiteral("Сервисный режим") : QString());
  Label1->clear();
}

void TFm1::ShowServiceMode() {
  N15->setVisible(state_.serviceMode);
  N18->setVisible(state_.serviceMode);
  N20->setVisible(state_.serviceMode);
  Label2->setVisible(state_.serviceMode);
}

void TFm1::DisplayHint(const QString& hint) { SB1->SetPanelText(1, hint); }

// Handles status tips from any window of the application and double-clicks on Panel1; everything
// else goes on to QMainWindow. An empty tip, sent when the pointer leaves an item, clears the hint
// panel.
bool TFm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;  // the hint has its panel; no status message over the panels
  }
  if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Panel1DblClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

std::optional<std::string> TFm1::ExecuteOpenDialog(bool withCsv) {
  // With CSV allowed, a second pair of label and pattern is appended to the model's filter, all
  // parts separated by "|".
  const std::optional<QString> chosen = services_.files.OpenFile(
      this, ListFolder(),
      withCsv ? openFilter_ + "|" + std::string(kCsvFilter) + "|*." + std::string(kCsvSuffix) : openFilter_);
  if (!chosen) return std::nullopt;
  // The name is stored in the encoding of the file system, as the file functions need it. On
  // cancel this line is not reached, and the earlier choice stays in the state.
  state_.chosenListFile = QFile::encodeName(*chosen).toStdString();
  RememberListFile(*chosen);
  return state_.chosenListFile;
}

QString TFm1::ListFolder() const {
  const QString last = QFile::decodeName(LoadUserPrefs(UserPrefsFile()).listFolder.c_str());
  // Each candidate must be an existing folder, so a remembered folder that was deleted or lies on
  // a removed drive falls through to the next one.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  // A program installed where its user cannot write keeps the lists in a
  // folder of their own among the user's documents.
  const QString own = QFile::decodeName(DefaultListFolder(state_.programDir, DocumentsFolder()).c_str());
  if (!own.isEmpty() && QFileInfo(own).isDir()) return own;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void TFm1::RememberListFile(const QString& path) {
  // Only the folder is kept: "/lists/a.txt" is remembered as "/lists". encodeName here matches
  // decodeName in ListFolder.
  const std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
  UserPrefs prefs = LoadUserPrefs(UserPrefsFile());
  // Opening another file from the same folder does not write the preferences again.
  if (prefs.listFolder == folder) return;
  prefs.listFolder = folder;
  SaveUserPrefs(UserPrefsFile(), prefs);  // a folder not kept only costs the next dialog its start
}

// No menu command starts while a read or write runs: the menu is locked
// then, and a command that comes in all the same (a shortcut, a call from
// elsewhere) is not taken.
void TFm1::N3Click() {
  if (fm2_ && !commandRunning_) fm2_->exec();
}

void TFm1::N14Click() {
  if (ftip_ && !commandRunning_) ftip_->exec();
}

// Leaves through close(), so closeEvent decides here just as it does for the window's own close
// button.
void TFm1::N5Click() { close(); }

// sender() is set only while a signal is being delivered; other callers pass their tag to
// RunReadWriteCommand directly.
void TFm1::N8Click() { RunReadWriteCommand(TagOf(sender())); }

void TFm1::RunReadWriteCommand(int tag) {
  // Testing commands_ covers port_ too, as SetSerialPort sets both.
  if (!commands_ || commandRunning_) return;
  // The flag is set and the menu locked before the command starts, because the window goes on
  // handling events while RunBeside waits for the worker.
  commandRunning_ = true;
  menuBar()->setEnabled(false);
  RunBeside([this, tag] { commands_->N8Click(tag); });
  // Takes back the stop that closeEvent may have requested, so that it does not carry over to the
  // next command's waits.
  port_->Hooks().StopWaits(false);
  menuBar()->setEnabled(true);
  commandRunning_ = false;
  // The flag must already be false at this point; otherwise closeEvent would treat the command as
  // still running and refuse the close again.
  if (closeAfterCommand_) {
    closeAfterCommand_ = false;
    close();
  }
}

void TFm1::N18Click() {
  if (monitor_) monitor_->ShowAndRaise();
}

void TFm1::N10Click() {
  // This command and N12Click run directly on the window's thread, not through RunBeside, and
  // commandRunning_ stays false meanwhile.
  if (commands_ && !commandRunning_) commands_->N10Click();
}

void TFm1::N12Click() {
  if (commands_ && !commandRunning_) commands_->N12Click();
}

void TFm1::SetTransferWindows(QDialog* linkDialog, QDialog* transferWindow) {
  linkDialog_ = linkDialog;
  transferWindow_ = transferWindow;
}

// The port is kept by address and must outlive its use here. Commands gets this window as its
// view. Do not call this while a command runs: it replaces the Commands object that the worker is
// using.
void TFm1::SetSerialPort(SerialPort& port) {
  port_ = &port;
  commands_ = std::make_unique<Commands>(state_, port, *this);
}

// ---------------------------------------------------------------------------
// CommandView

void TFm1::ShowError(const std::string& text) {
  // Once a port is set, errors go through its hooks; the window's own box serves only until then,
  // for example for a preference that could not be saved.
  if (port_)
    port_->Hooks().ShowError(text);
  else
    AskWindow(this, [this, text] { services_.boxes.Error(this, BoxText(text)); });
}

// AskWindow runs the function on the window's thread and brings its result back to the worker. The
// text is captured by value, so the function has its own copy. The methods below follow the same
// pattern.
bool TFm1::AskYesNo(const std::string& text) {
  return AskWindow(this, [this, text] { return services_.boxes.AskYesNo(this, BoxText(text)); });
}
void TFm1::ShowMessage(const std::string& text) {
  AskWindow(this, [this, text] { services_.boxes.Message(this, BoxText(text)); });
}
void TFm1::ShowConfirm(const std::string& text) {
  AskWindow(this, [this, text] { services_.boxes.Confirm(this, BoxText(text)); });
}

// Writing a file that does not look like a list takes a deliberate "Да":
// Enter answers "Нет".
bool TFm1::WriteDoubtfulList(const std::string& warning) {
  return AskWindow(this, [this, warning] {
    return services_.boxes.AskYesNoDefaultNo(this, BoxText(warning + "\rВсе равно записать его в ЛОРИМ?"));
  });
}

std::optional<std::string> TFm1::ChooseListFile() {
  return AskWindow(this, [this] { return ExecuteOpenDialog(); });
}
std::optional<std::string> TFm1::ChooseListOrCsvFile() {
  return AskWindow(this, [this] { return ExecuteOpenDialog(true); });
}
void TFm1::ModelChanged() {
  // The command waits here, so it goes on only when caption, filter and layout match the new
  // model.
  AskWindow(this, [this] { ApplyModel(); });
}

void TFm1::ShowPortDialog() {
  AskWindow(this, [this] {
    if (fm2_) fm2_->exec();
  });
}

// Tells the command three cases apart: no dialog to show, a port confirmed, or the dialog closed
// in any other way.
PortOffer TFm1::OfferPortDialog(const PortOpenFailure& failure) {
  return AskWindow(this, [this, failure] {
    if (!fm2_) return PortOffer::NotOffered;
    return fm2_->ExecOffered(Utf8Text(failure.text)) == QDialog::Accepted ? PortOffer::ChosenAgain
                                                                           : PortOffer::Cancelled;
  });
}

void TFm1::ShowLinkDialog() {
  AskWindow(this, [this] {
    if (linkDialog_) linkDialog_->exec();
  });
}

void TFm1::ShowTransferWindow(const std::string& caption, int helpContext) {
  AskWindow(this, [this, caption, helpContext] {
    if (!transferWindow_) return;
    transferWindow_->setWindowTitle(Utf8Text(caption));
    namelor::SetHelpContext(transferWindow_, helpContext);
    // The device in use, for as long as the transfer window is open.
    const QString hint = SB1->PanelText(1);
    // The caller's hint was saved above and is put back after exec() returns, since the port's
    // name shares the hint panel. An empty path leaves the hint as it is.
    if (port_ && !port_->DevicePath().empty())
      SB1->SetPanelText(1, QStringLiteral("Порт: ") + QString::fromStdString(port_->DevicePath()));
    transferWindow_->exec();
    SB1->SetPanelText(1, hint);
  });
}

void TFm1::ShowEditor(const std::string& caption, int helpContext) {
  AskWindow(this, [this, caption, helpContext] {
    if (!editor_) return;
    // An empty caption: the editor titles itself after the file it loads.
    if (!caption.empty()) editor_->SetCaption(Utf8Text(caption));
    editor_->SetHelpContext(helpContext);
    editor_->Exec();
  });
}

// The text is posted and no answer comes back, unlike the dialogs above. The label has a fixed
// position and no layout, so adjustSize is needed to make room for a longer text.
void TFm1::SetLabel1(const std::string& text) {
  PostToWindow(this, [this, text] {
    Label1->setText(Utf8Text(text));
    Label1->adjustSize();
  });
}

// The text is also set while the label is hidden, so switching to service mode shows the latest
// one.
void TFm1::SetLabel2(const std::string& text) {
  PostToWindow(this, [this, text] {
    Label2->setText(Utf8Text(text));
    Label2->adjustSize();
  });
}

void TFm1::N16Click() { services_.help.ShowContents(); }

void TFm1::N17Click() {
  if (about_) about_->exec();
}

void TFm1::closeEvent(QCloseEvent* event) {
  // During a command: its waits stop, the windows it shows close once their
  // step has returned, and this window closes when the command has ended.
  if (commandRunning_) {
    // RunReadWriteCommand reads this flag after the worker has ended and then calls close() again.
    closeAfterCommand_ = true;
    if (port_) port_->Hooks().StopWaits(true);
    // The calls are queued so that they run after this handler has returned. They go by name
    // because the windows are held as plain QDialog pointers, which have no StopAndClose of their
    // own.
    if (transferWindow_ && transferWindow_->isVisible())
      QMetaObject::invokeMethod(transferWindow_, "StopAndClose", Qt::QueuedConnection);
    if (linkDialog_ && linkDialog_->isVisible()) QMetaObject::invokeMethod(linkDialog_, "reject", Qt::QueuedConnection);
    // Any other window the command shows (a box, the port dialog, the editor).
    QWidget* modal = QApplication::activeModalWidget();
    // The two windows above are left out, as they already have their own way of closing.
    if (modal && modal != transferWindow_ && modal != linkDialog_) modal->close();
    // Ignoring the event keeps the window alive; the worker still uses it as its view.
    event->ignore();
    return;
  }
  // FormClose: the reference table is released.
  state_.reference = ReferenceTable{};
  QMainWindow::closeEvent(event);
}

}  // namespace namelor
