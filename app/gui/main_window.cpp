/*
 * Builds the main window and acts as the view through which Commands shows its dialogs. Menu items
 * lead to slots, which either open a dialog directly or start a command; reading and writing go
 * through RunReadWriteCommand, which locks the menu and hands the work to RunBeside, while the
 * view methods come back to the window through AskWindow or PostToWindow. commandRunning_ keeps
 * commands from overlapping and makes closing wait for the running one. The dialogs, editor and
 * port are attached after construction, so the handlers test their pointers, and the first show
 * reads the settings and applies the model.
 */
#include "app/gui/main_window.h"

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
#include "resources/gui/about_box.h"
#include "settings/gui/configuration_dialog.h"
#include "settings/gui/port_dialog.h"
#include "settings/user_prefs.h"

namespace namelor {

namespace {

}  // namespace

// ---------------------------------------------------------------------------

PanelStatusBar::PanelStatusBar(std::initializer_list<int> widths, QWidget* parent) : QStatusBar(parent) {
  // Panels are numbered from 0 in the order of the widths, both in panels_ and in their object
  // names, so {70, 450, 50} gives Panel0 to Panel2. The labels belong to the status bar, and
  // panels_ only points to them.
  setSizeGripEnabled(false);
  int i = 0;
  for (int w : widths) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Panel%1").arg(i++));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(w);
    label->setTextFormat(Qt::PlainText);
    addWidget(label);
    panels_.push_back(label);
  }
}

void PanelStatusBar::SetPanelText(int panel, const QString& text) {
  // An index with no panel is ignored, and PanelText answers it with an empty string.
  if (QLabel* l = Panel(panel)) l->setText(text);
}

QString PanelStatusBar::PanelText(int panel) const {
  const QLabel* l = Panel(panel);
  return l ? l->text() : QString();
}

QLabel* PanelStatusBar::Panel(int panel) const {
  // The sign is tested before the cast, because a negative index turned into size_t would become a
  // huge one.
  return panel >= 0 && panel < static_cast<int>(panels_.size()) ? panels_[static_cast<std::size_t>(panel)] : nullptr;
}

QString LongTimeFormat(const QLocale& locale) {
  // Drop the time-zone fields ("t" and its longer forms) outside quotes.
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar ch : format) {
    // The quote itself is kept in the result, so quoted literals stay literals when the format is
    // used. A doubled quote flips the flag twice and leaves it unchanged.
    if (ch == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && ch == QLatin1Char('t')) continue;
    out += ch;
  }
  // Removing the zone leaves a stray blank: "HH:mm:ss t" becomes "HH:mm:ss " and then "HH:mm:ss".
  return out.simplified();
}

QString ClockText(const QTime& time, const QLocale& locale) { return locale.toString(time, LongTimeFormat(locale)); }

int TagOf(const QObject* item) {
  // A null object and an item without the property both give 0, which BuildMenu uses for "no tag".
  if (!item) return 0;
  const QVariant v = item->property("tag");
  return v.isValid() ? v.toInt() : 0;
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(AppState& state, GuiServices services, std::string programDir, QWidget* parent)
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
  // The panel takes the tooltip colours of the current palette, background and text together, so
  // the text stays readable under any desktop theme.
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
  Panel1->setPalette(pal);
  // The panel has no handler of its own for the double click that toggles service mode;
  // eventFilter catches it.
  Panel1->installEventFilter(this);
  setCentralWidget(Panel1);

  DiagnosticLine = new QLabel(Panel1);
  DiagnosticLine->setObjectName(QStringLiteral("DiagnosticLine"));
  DiagnosticLine->move(16, 120);
  LinkKind = new QLabel(Panel1);
  LinkKind->setObjectName(QStringLiteral("LinkKind"));
  LinkKind->move(16, 224);
  // Stays hidden until ShowServiceMode shows it, though ShowLinkKind may set its text before that.
  LinkKind->hide();

  // Panel 0 holds the clock, panel 1 the hints and panel 2 the service mark; the rest of the code
  // addresses them by these numbers. The bar must exist before BuildMenu, which measures panel 1.
  SB1 = new PanelStatusBar({70, 450, 50}, this);
  SB1->setObjectName(QStringLiteral("SB1"));
  setStatusBar(SB1);

  BuildMenu();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &MainWindow::OnTimer);
  Timer1->start();

  // FormCreate.
  state_.programDir = std::move(programDir);
  // Filled at once, as the timer's first tick comes only after a second.
  SB1->SetPanelText(0, ClockText(QTime::currentTime()));
  // These defaults, like the model and filter below, hold until the first show, when FormActivate
  // reads the settings file and applies the model found there.
  DefaultSettings(state_.settings, state_.portAddresses);
  state_.currentModel = static_cast<std::uint8_t>(DeviceModel::Model10Extensible);
  openFilter_ = ListFileFilter(DeviceModel::Model10Extensible);
  helpKeys_ = new HelpKeyFilter(services_.help, this);
  qApp->installEventFilter(helpKeys_);
  // Application filters run before an object's own filters. A double click on Panel1 is therefore
  // consumed here and never reaches the filter installed on the panel itself, so the mode toggles
  // once per double click.
  qApp->installEventFilter(this);  // DisplayHint for the hints of every window
  // The result is kept because FormActivate fills the editor's groups only with a loaded table,
  // and Commands warns about model 3 without one.
  state_.referenceLoaded = LoadReferenceFile(state_.programDir, state_.reference);
}

void MainWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  // A zero tag or help number and an empty hint mean "none" and set nothing. The tag becomes a
  // property that TagOf reads back when the item is triggered.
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
  // The help context goes on both the menu and its action, since either may be what is current
  // when help is asked for. The hint goes on the action alone, which is where the menu bar's hover
  // handler looks for it.
  auto submenu = [this](QWidget* owner, const char* name, const QString& caption, int help,
                        const QString& hint) {
    auto* menu = new QMenu(caption, owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    if (help) {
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
  N19->setCheckable(true);
  N20 = item(N1, "N20", QStringLiteral("Контроллеры на линии…"), 0, 0,
             QStringLiteral("Опрос линии: номера, скорости и комплекты всех ЛОРИМ"));
  // N20, N15 and N18 are created hidden and shown only in service mode.
  N20->setVisible(false);
  N4 = separator(N1, "N4");
  N5 = item(N1, "N5", QStringLiteral("Выход"), 0, 8, QStringLiteral("Выход из программы"));

  N2 = submenu(bar, "N2", QStringLiteral("Список"), 8, QStringLiteral("Работа со списком названий"));
  bar->addMenu(N2);
  N6 = submenu(N2, "N6", QStringLiteral("Просмотр"), 10, QStringLiteral("Просмотр списка названий"));
  N2->addMenu(N6);
  // Tags 1, 2 and 88 on N8, N11 and N15 must equal kTagRead, kTagWrite and kTagLoader: ReadOrWrite
  // tells the three apart by nothing else.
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
  // Room for both frame edges, the indent and a small reserve. With a frame of 1 and an "x" 6 wide
  // it is 2 + 6 + 4 = 12, so a hint of 460 needs a panel of 472.
  const int hintRoom = 2 * hintPanel->frameWidth() + hintFont.horizontalAdvance(QLatin1Char('x')) + 4;
  // Starting from the present width means the panel can only grow; short hints leave it at its
  // initial 450.
  int hintWidth = hintPanel->width();
  for (QMenu* menu : {N1, N2, N6, N13}) {
    hintWidth = std::max(hintWidth, hintFont.horizontalAdvance(menu->menuAction()->statusTip()) + hintRoom);
    for (const QAction* a : menu->actions())
      hintWidth = std::max(hintWidth, hintFont.horizontalAdvance(a->statusTip()) + hintRoom);
  }
  hintPanel->setFixedWidth(hintWidth);

  // A highlighted title of the menu bar shows its hint as well.
  connect(bar, &QMenuBar::hovered, this, [this](QAction* a) { DisplayHint(a ? a->statusTip() : QString()); });

  connect(N3, &QAction::triggered, this, &MainWindow::SerialPortClicked);
  connect(N14, &QAction::triggered, this, &MainWindow::ConfigurationClicked);
  connect(N5, &QAction::triggered, this, &MainWindow::ExitClicked);
  // Three items share one slot, which finds the item through sender() and its tag.
  connect(N8, &QAction::triggered, this, &MainWindow::ReadOrWriteClicked);
  connect(N11, &QAction::triggered, this, &MainWindow::ReadOrWriteClicked);
  connect(N15, &QAction::triggered, this, &MainWindow::ReadOrWriteClicked);
  connect(N10, &QAction::triggered, this, &MainWindow::FromDiskClicked);
  connect(N12, &QAction::triggered, this, &MainWindow::CreateNewClicked);
  connect(N16, &QAction::triggered, this, &MainWindow::HelpContentsClicked);
  connect(N17, &QAction::triggered, this, &MainWindow::AboutClicked);
  connect(N18, &QAction::triggered, this, &MainWindow::TrafficMonitorClicked);
  // Connected to toggled, so setChecked from code arrives in the slot as well; the slot's
  // comparison with the state keeps that from causing a save.
  connect(N19, &QAction::toggled, this, &MainWindow::VerifyAfterWriteToggled);
  connect(N20, &QAction::triggered, this, &MainWindow::LineScanClicked);
}

namespace {
std::string UserPrefsFile() { return UserPrefsPath(ProcessEnv); }
}  // namespace

void MainWindow::VerifyAfterWriteToggled(bool checked) {
  // FormActivate sets the state before the check mark, so the signal it causes ends here and
  // start-up does not rewrite the preferences.
  if (state_.verifyAfterWrite == checked) return;
  state_.verifyAfterWrite = checked;
  // The preferences are loaded again before one field is changed, so the remembered list folder
  // survives the save. When saving fails, the new choice still holds for this run.
  UserPrefs prefs = LoadUserPrefs(UserPrefsFile());
  prefs.verifyAfterWrite = checked;
  FileResult saved = SaveUserPrefs(UserPrefsFile(), prefs);
  if (!saved) ShowError("Настройка не сохранена: " + saved.error);
}

void MainWindow::LineScanClicked() {
  // The service mode is tested here too, so a call that does not come through the visible menu
  // item cannot start a scan outside it.
  if (lineScan_ && state_.serviceMode && !commandRunning_) lineScan_->exec();
}

// The dialogs are only referred to here. Call this before the window is first shown, or
// FormActivate finds no about box to put the version into.
void MainWindow::SetDialogs(PortDialog* fm2, ConfigurationDialog* ftip, AboutBox* about) {
  fm2_ = fm2;
  ftip_ = ftip;
  about_ = about;
}

void MainWindow::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. Only the first show made by the program centres the window and loads the settings.
  if (!activated_ && !event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QMainWindow::showEvent(event);
}

void MainWindow::FormActivate() {
  activated_ = true;
  if (about_) about_->Version->setText(QStringLiteral("Версия 3.4"));
  N15->setVisible(state_.serviceMode);
  N18->setVisible(state_.serviceMode);
  N20->setVisible(state_.serviceMode);
  // The state must be set before setChecked, which calls VerifyAfterWriteToggled; in the other
  // order that slot would see a change and save it.
  state_.verifyAfterWrite = LoadUserPrefs(UserPrefsFile()).verifyAfterWrite;
  N19->setChecked(state_.verifyAfterWrite);
  DiagnosticLine->clear();
  // Settings, model and layout depend on one another in this order: ApplyModel works from
  // currentModel, which comes from the settings just read.
  ReadSettings(state_.settingsPath, state_.settings);
  state_.currentModel = state_.settings.Model;
  ApplyModel();
  // The desktop tab's group list of the editor, filled once here.
  if (state_.referenceLoaded && editor_) editor_->FillGroups();
}

void MainWindow::ApplyModel() {
  const std::uint8_t model = state_.currentModel;
  // The title is set before the layout is tried, so it follows the model number even when the
  // number is unknown.
  setWindowTitle(Utf8Text(MainCaption(model)));
  if (!state_.ApplyModelLayout()) return;  // unknown model: filter and layout stay
  openFilter_ = ListFileFilter(static_cast<DeviceModel>(model));
}

void MainWindow::OnTimer() { SB1->SetPanelText(0, ClockText(QTime::currentTime())); }

// The flag is flipped first, and everything below derives from its new value: the menu items, the
// monitor, the mark and its tooltip. The diagnostic line is emptied in both directions, so text
// from an earlier write does not linger.
void MainWindow::ToggleServiceMode() {
  if (commandRunning_) return;  // the command in progress reads the mode
  state_.serviceMode = !state_.serviceMode;
  ShowServiceMode();
  // The traffic monitor belongs to service mode: it goes with the menu item.
  if (!state_.serviceMode && monitor_) monitor_->close();
  SB1->SetPanelText(2, state_.serviceMode ? QStringLiteral(".") : QStringLiteral(" "));
  // The dot alone is easily missed: the panel is marked in the highlight colour as well.
  QLabel* mark = SB1->Panel(2);
  mark->setAutoFillBackground(state_.serviceMode);
  // Starts from the status bar's palette, not the label's own, so that leaving service mode brings
  // the ordinary colours back.
  QPalette markColours = SB1->palette();
  if (state_.serviceMode) {
    markColours.setColor(QPalette::Window, markColours.color(QPalette::Highlight));
    markColours.setColor(QPalette::WindowText, markColours.color(QPalette::HighlightedText));
  }
  mark->setPalette(markColours);
  mark->setToolTip(state_.serviceMode ? QStringLiteral("Сервисный режим") : QString());
  DiagnosticLine->clear();
}

void MainWindow::ShowServiceMode() {
  N15->setVisible(state_.serviceMode);
  N18->setVisible(state_.serviceMode);
  N20->setVisible(state_.serviceMode);
  LinkKind->setVisible(state_.serviceMode);
}

void MainWindow::DisplayHint(const QString& hint) { SB1->SetPanelText(1, hint); }

// Installed on the whole application, so it sees the events of every window and must stay cheap
// and pass on what it does not handle.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;  // the hint has its panel; no status message over the panels
  }
  // Only a left double click counts. Returning true ends its handling, so nothing else reacts to
  // the same click.
  if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ToggleServiceMode();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

std::optional<std::string> MainWindow::ExecuteOpenDialog(bool withCsv) {
  // The filter is a "caption|pattern" list. With CSV allowed, a further pair is appended after the
  // model's own, so the list files keep their place at the front.
  const std::optional<QString> chosen = services_.files.OpenFile(
      this, ListFolder(),
      withCsv ? openFilter_ + "|" + std::string(kCsvFilter) + "|*." + std::string(kCsvSuffix) : openFilter_);
  if (!chosen) return std::nullopt;
  state_.chosenListFile = QFile::encodeName(*chosen).toStdString();
  // The folder is remembered as soon as a file is chosen, even if the file is later refused or
  // cannot be loaded.
  RememberListFile(*chosen);
  return state_.chosenListFile;
}

QString MainWindow::ListFolder() const {
  // The candidates are tried in order: the last folder used, the default list folder, the
  // documents folder and finally home. Each of the first three must still exist as a directory, so
  // a removed drive or deleted folder just passes the choice on.
  const QString last = QFile::decodeName(LoadUserPrefs(UserPrefsFile()).listFolder.c_str());
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  // A program installed where its user cannot write keeps the lists in a
  // folder of their own among the user's documents.
  const QString own = QFile::decodeName(DefaultListFolder(state_.programDir, DocumentsFolder()).c_str());
  if (!own.isEmpty() && QFileInfo(own).isDir()) return own;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void MainWindow::RememberListFile(const QString& path) {
  const std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
  UserPrefs prefs = LoadUserPrefs(UserPrefsFile());
  // Skips rewriting the preferences when the folder is the same. Choosing /data/lists/a and then
  // /data/lists/b saves once, as both give /data/lists.
  if (prefs.listFolder == folder) return;
  prefs.listFolder = folder;
  SaveUserPrefs(UserPrefsFile(), prefs);  // a folder not kept only costs the next dialog its start
}

// No menu command starts while a read or write runs: the menu is locked
// then, and a command that comes in all the same (a shortcut, a call from
// elsewhere) is not taken.
void MainWindow::SerialPortClicked() {
  if (fm2_ && !commandRunning_) fm2_->exec();
}

void MainWindow::ConfigurationClicked() {
  if (ftip_ && !commandRunning_) ftip_->exec();
}

void MainWindow::ExitClicked() { close(); }

// sender() names the menu item only while the slot is being called by its signal. Code that wants
// a particular command should call RunReadWriteCommand with the tag.
void MainWindow::ReadOrWriteClicked() { RunReadWriteCommand(TagOf(sender())); }

// Testing commands_ covers port_ as well, because SetSerialPort sets both together. The flag is
// raised before the command starts, so a second request arriving while it runs is dropped, not
// queued.
void MainWindow::RunReadWriteCommand(int tag) {
  if (!commands_ || commandRunning_) return;
  commandRunning_ = true;
  menuBar()->setEnabled(false);
  // The lines below rely on the command having ended when RunBeside returns: they clear the stop
  // request and unlock the menu.
  RunBeside([this, tag] { commands_->ReadOrWrite(tag); });
  // Takes back the stop that closeEvent may have requested; left set, it would make the next
  // command give up at its first WaitsStopped check.
  port_->Hooks().StopWaits(false);
  menuBar()->setEnabled(true);
  commandRunning_ = false;
  // Carries out a close that was refused during the command. commandRunning_ must already be false
  // here, or closeEvent would refuse it again.
  if (closeAfterCommand_) {
    closeAfterCommand_ = false;
    close();
  }
}

void MainWindow::TrafficMonitorClicked() {
  if (monitor_) monitor_->ShowAndRaise();
}

void MainWindow::FromDiskClicked() {
  // Called directly, without RunBeside and without raising commandRunning_; the command's steps
  // run to their end within this call.
  if (commands_ && !commandRunning_) commands_->ViewListFromDisk();
}

void MainWindow::CreateNewClicked() {
  if (commands_ && !commandRunning_) commands_->CreateNewList();
}

void MainWindow::SetTransferWindows(QDialog* linkDialog, QDialog* transferWindow) {
  linkDialog_ = linkDialog;
  transferWindow_ = transferWindow;
}

// Builds the commands around this port, replacing earlier ones. Until it is called, the read,
// write, view and create items do nothing. The port is kept by reference and must outlive the
// window's use of it.
void MainWindow::SetSerialPort(SerialPort& port) {
  port_ = &port;
  commands_ = std::make_unique<Commands>(state_, port, *this);
}

// ---------------------------------------------------------------------------
// CommandView

void MainWindow::ShowError(const std::string& text) {
  // With a port attached, errors take the same route as those of the exchange, through its hooks.
  // The box is the way for errors raised before that, such as preferences that could not be saved.
  if (port_)
    port_->Hooks().ShowError(text);
  else
    AskWindow(this, [this, text] { services_.boxes.Error(this, BoxText(text)); });
}

bool MainWindow::AskYesNo(const std::string& text) {
  return AskWindow(this, [this, text] { return services_.boxes.AskYesNo(this, BoxText(text)); });
}
void MainWindow::ShowMessage(const std::string& text) {
  AskWindow(this, [this, text] { services_.boxes.Message(this, BoxText(text)); });
}
void MainWindow::ShowConfirm(const std::string& text) {
  AskWindow(this, [this, text] { services_.boxes.Confirm(this, BoxText(text)); });
}

// Writing a file that does not look like a list takes a deliberate "Да":
// Enter answers "Нет".
bool MainWindow::WriteDoubtfulList(const std::string& warning) {
  return AskWindow(this, [this, warning] {
    return services_.boxes.AskYesNoDefaultNo(this, BoxText(warning + "\rВсе равно записать его в ЛОРИМ?"));
  });
}

std::optional<std::string> MainWindow::ChooseListFile() {
  // Goes through AskWindow because ReadOrWrite calls it from inside RunBeside, while the dialog
  // belongs to the window. The other questions and modal windows below do the same.
  return AskWindow(this, [this] { return ExecuteOpenDialog(); });
}
std::optional<std::string> MainWindow::ChooseListOrCsvFile() {
  return AskWindow(this, [this] { return ExecuteOpenDialog(true); });
}
void MainWindow::ModelChanged() {
  // Commands has already set currentModel by now, and ApplyModel takes it from the state.
  AskWindow(this, [this] { ApplyModel(); });
}

void MainWindow::ShowPortDialog() {
  AskWindow(this, [this] {
    if (fm2_) fm2_->exec();
  });
}

PortOffer MainWindow::OfferPortDialog(const PortOpenFailure& failure) {
  return AskWindow(this, [this, failure] {
    // Without a port dialog the answer is NotOffered, and OpenChosenPort then reports the failure
    // through the hooks. An accepted dialog makes it try the port again; any other result ends the
    // command.
    if (!fm2_) return PortOffer::NotOffered;
    return fm2_->ExecOffered(Utf8Text(failure.text)) == QDialog::Accepted ? PortOffer::ChosenAgain
                                                                           : PortOffer::Cancelled;
  });
}

void MainWindow::ShowLinkDialog() {
  AskWindow(this, [this] {
    if (linkDialog_) linkDialog_->exec();
  });
}

void MainWindow::ShowTransferWindow(const std::string& caption, int helpContext) {
  AskWindow(this, [this, caption, helpContext] {
    if (!transferWindow_) return;
    transferWindow_->setWindowTitle(Utf8Text(caption));
    namelor::SetHelpContext(transferWindow_, helpContext);
    // The device in use, for as long as the transfer window is open.
    const QString hint = SB1->PanelText(1);
    if (port_ && !port_->DevicePath().empty())
      SB1->SetPanelText(1, QStringLiteral("Порт: ") + QString::fromStdString(port_->DevicePath()));
    transferWindow_->exec();
    SB1->SetPanelText(1, hint);
  });
}

void MainWindow::ShowEditor(const std::string& caption, int helpContext) {
  AskWindow(this, [this, caption, helpContext] {
    if (!editor_) return;
    // An empty caption: the editor titles itself after the file it loads.
    if (!caption.empty()) editor_->SetCaption(Utf8Text(caption));
    // Caption and help context are set before Exec, since the editor is one window used again by
    // each command and would otherwise show those of the previous one.
    editor_->SetHelpContext(helpContext);
    editor_->Exec();
  });
}

void MainWindow::ShowDiagnosticLine(const std::string& text) {
  // Posted, as there is no answer to wait for. The text is captured by copy so that it does not
  // depend on the caller's string.
  PostToWindow(this, [this, text] {
    DiagnosticLine->setText(Utf8Text(text));
    // The label is placed by move, without a layout, so it must be resized by hand or a longer
    // text would be cut off.
    DiagnosticLine->adjustSize();
  });
}

void MainWindow::ShowLinkKind(const std::string& text) {
  PostToWindow(this, [this, text] {
    LinkKind->setText(Utf8Text(text));
    LinkKind->adjustSize();
  });
}

void MainWindow::HelpContentsClicked() { services_.help.ShowContents(); }

void MainWindow::AboutClicked() {
  if (about_) about_->exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // During a command: its waits stop, the windows it shows close once their
  // step has returned, and this window closes when the command has ended.
  if (commandRunning_) {
    closeAfterCommand_ = true;
    if (port_) port_->Hooks().StopWaits(true);
    // The transfer window is known here only as a QDialog, so StopAndClose is called by name and
    // must stay invokable under exactly that name. The queued call runs from the event loop, after
    // this handler has returned.
    if (transferWindow_ && transferWindow_->isVisible())
      QMetaObject::invokeMethod(transferWindow_, "StopAndClose", Qt::QueuedConnection);
    if (linkDialog_ && linkDialog_->isVisible()) QMetaObject::invokeMethod(linkDialog_, "reject", Qt::QueuedConnection);
    // Any other window the command shows (a box, the port dialog, the editor).
    QWidget* modal = QApplication::activeModalWidget();
    // The two windows handled above are left out so that they close in their own way, not by a
    // plain close() in the middle of a step.
    if (modal && modal != transferWindow_ && modal != linkDialog_) modal->close();
    // Refuses this close for now; RunReadWriteCommand calls close() again through
    // closeAfterCommand_ once the command has ended.
    event->ignore();
    return;
  }
  // FormClose: the reference table is released.
  state_.reference = ReferenceTable{};
  QMainWindow::closeEvent(event);
}

}  // namespace namelor
