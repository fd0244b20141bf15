/*
 * Shows one run of the transfer engine and passes clicks and timer ticks back to it. Showing the
 * window queues a run; RunStep carries each engine step on a worker while the window keeps
 * handling events, and the engine reports through the view methods, which bring every change or
 * question to the window's thread. The running_ flag holds off the buttons, the timer and closing
 * until a step returns. Leaving goes through FormClose, which resets the controls for the next
 * showing.
 */
#include "transfer/gui/transfer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/gui/beside.h"
#include "platform/gui/controls.h"
#include "platform/gui/window_place.h"

namespace namelor {

namespace {

// With the range 0 to 100 the value is itself the percentage, so a value of 40 is drawn as "40%"
// over the bar.
QProgressBar* Gauge(const char* name, QWidget* parent) {
  auto* g = new QProgressBar(parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setRange(0, 100);
  g->setValue(0);
  g->setFormat(QStringLiteral("%p%"));
  g->setAlignment(Qt::AlignCenter);
  g->setTextVisible(true);
  return g;
}

// The widest texts the window shows in one line: a status line with the
// longest status text, and a write caption with a shortened path.
constexpr char kLongestStatus[] = "Чтение списка имен по адресу  9000   нет подтв. начала обмена";
// The longest note of a write that stopped (transfer/transfer.h).
constexpr char kLongestWriteStopped[] = "Список записан не полностью: нет подтв. окончания; режим ЛОРИМ: ПЕРЕЗАПУСК";
constexpr char kLongestCaption[] = "Запись списка имен в ЛОРИМ 10   --  ...\\Списки\\Котельная 3\\names.lab";

}  // namespace

// The engine receives this object as its view while the control pointers are still unset, so view
// methods may be called only once BuildControls has run.
TransferWindow::TransferWindow(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(state), port_(port), boxes_(boxes), transfer_(state, port, *this) {
  setObjectName(QStringLiteral("Fm4"));
  BuildControls();

  // The timer repeats but stays idle here: StartTimer sets it going and FormClose stops it.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &TransferWindow::OnTimer);
}

// The override cursor belongs to the whole application, so it would outlive a window destroyed
// while busy.
TransferWindow::~TransferWindow() { SetBusyCursor(false); }

void TransferWindow::BuildControls() {
  BuildGauges();
  BuildMessageAndButtons();
  StatusBar1 = StatusBarWithText(this, &StatusText);
  LayOutControls();

  // At the start only the read gauge and "Выход" show.
  Bevel2->hide();
  WriteHeading->hide();
  Gauge2->hide();
  ProgressBar1->hide();
  Button2->hide();

  const QFontMetrics fm(font());
  // The widest text plus its margin wins, with 420 as the floor. If the texts measure 400, 470 and
  // 430 pixels, the candidates are 432, 502, 550 and 420, and the width is 550.
  const int width = std::max({fm.horizontalAdvance(QString::fromUtf8(kLongestStatus)) + 32,
                              fm.horizontalAdvance(QString::fromUtf8(kLongestWriteStopped)) + 32,
                              fm.horizontalAdvance(QString::fromUtf8(kLongestCaption)) + 120, 420});
  FixDialogSize(this, QSize(width, 0));

  connect(Button1, &QPushButton::clicked, this, &TransferWindow::ExitClicked);
  connect(Button2, &QPushButton::clicked, this, &TransferWindow::RepeatClicked);
}

// What was read from the controller and what was written into it.
void TransferWindow::BuildGauges() {
  Bevel1 = Bevel("Bevel1", this);
  ReadHeading = new QLabel(QStringLiteral("Прочитано из ЛОРИМ"), Bevel1);
  ReadHeading->setObjectName(QStringLiteral("ReadHeading"));
  ReadHeading->setAlignment(Qt::AlignCenter);
  Gauge1 = Gauge("Gauge1", Bevel1);

  Bevel2 = Bevel("Bevel2", this);
  WriteHeading = new QLabel(QStringLiteral("Записано в ЛОРИМ"), Bevel2);
  WriteHeading->setObjectName(QStringLiteral("WriteHeading"));
  WriteHeading->setAlignment(Qt::AlignCenter);
  Gauge2 = Gauge("Gauge2", Bevel2);
}

// The caption (the step, the mode), the progress of the wait for a mode, "Выход" and "Повтор".
void TransferWindow::BuildMessageAndButtons() {
  ModeLine = new QLabel(this);
  ModeLine->setObjectName(QStringLiteral("ModeLine"));
  ModeLine->setWordWrap(true);
  ModeLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Texts are shown literally, so characters that look like markup are not interpreted.
  ModeLine->setTextFormat(Qt::PlainText);
  // Room for two lines is kept from the start, so a caption that wraps once does not push the
  // controls below it down. A line spacing of 16 gives 36 pixels.
  ModeLine->setMinimumHeight(ModeLine->fontMetrics().lineSpacing() * 2 + 4);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 17);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Button1 = new QPushButton(QStringLiteral("Выход"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Повтор"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one by
  // accident.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
}

// The gauges, the caption, the progress and the buttons one below the other,
// the status bar at the bottom. What comes and goes keeps its place when hidden.
void TransferWindow::LayOutControls() {
  for (QWidget* w : {static_cast<QWidget*>(Bevel2), static_cast<QWidget*>(WriteHeading), static_cast<QWidget*>(Gauge2),
                     static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(Button2)})
    KeepPlaceWhenHidden(w);

  auto* gauge1 = new QVBoxLayout(Bevel1);
  gauge1->addWidget(ReadHeading);
  gauge1->addWidget(Gauge1);
  auto* gauge2 = new QVBoxLayout(Bevel2);
  gauge2->addWidget(WriteHeading);
  gauge2->addWidget(Gauge2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addSpacing(24);
  buttons->addWidget(Button2);
  buttons->addStretch(1);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 12, 12, 8);
  body->addWidget(Bevel1);
  body->addWidget(Bevel2);
  body->addWidget(ModeLine);
  body->addWidget(ProgressBar1);
  body->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(body);
  layout->addWidget(StatusBar1);
}

// Spontaneous show events come from the window system, for example on restoring a minimized
// window. Acting on them would start another transfer.
void TransferWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

void TransferWindow::FormActivate() {
  Button2->setVisible(state_.serviceMode);
  // The run starts once the window is up, so that it is painted while the
  // first exchanges wait for the controller.
  const int showing = ++showing_;
  // If the window is closed and shown again before the first call is delivered, that call holds 1
  // while showing_ is 2 and does nothing; the second one starts the run. Passing this as the
  // context drops the call if the window is destroyed.
  QTimer::singleShot(0, this, [this, showing] {
    if (showing == showing_ && isVisible()) StartRun();
  });
}

// Clicks, ticks and close requests can arrive before RunBeside returns, which is why the handlers
// test running_. A close asked for meanwhile is carried out here, after the step has let go of the
// engine.
void TransferWindow::RunStep(const std::function<void()>& step) {
  running_ = true;
  RunBeside(step);
  running_ = false;
  // The stop stays: the command that showed this window ends on it.
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    if (isVisible()) CloseWindow();
  }
}

void TransferWindow::StartRun() {
  RunStep([this] { transfer_.FormActivate(); });
}

void TransferWindow::ExitClicked() {
  if (running_) return;
  RunStep([this] { transfer_.ExitClicked(); });
  // A StopAndClose during the goodbye has already closed the window inside RunStep, so it must not
  // be closed twice.
  if (isVisible()) CloseWindow();
}

void TransferWindow::RepeatClicked() {
  if (running_) return;
  RunStep([this] { transfer_.RepeatClicked(); });
}

// The order of the tests matters: the engine's own OnTimer is reached only when no step is on the
// worker and the window is up. A true result closes the window.
void TransferWindow::OnTimer() {
  if (!running_ && isVisible() && transfer_.OnTimer()) CloseWindow();
}

void TransferWindow::StopAndClose() {
  if (!running_) {
    if (isVisible()) CloseWindow();
    return;
  }
  // The flag is set before the waits are stopped, so RunStep finds it however soon the run
  // returns.
  closeAfterRun_ = true;
  port_.Hooks().StopWaits(true);
}

void TransferWindow::CloseWindow() {
  FormClose();
  done(Accepted);
}

void TransferWindow::FormClose() {
  WriteHeading->hide();
  Gauge2->hide();
  Bevel2->hide();
  Gauge1->setValue(0);
  Gauge2->setValue(0);
  StatusText->clear();
  Timer1->stop();
  SetBusyCursor(false);
}

void TransferWindow::closeEvent(QCloseEvent* event) {
  // No second way out while a run is in progress; afterwards the window
  // manager's close works as the window's own close, without the goodbye.
  if (running_) {
    event->ignore();
    return;
  }
  FormClose();
  // The result differs from the Accepted of CloseWindow, so the two ways out can be told apart.
  done(Rejected);
  event->accept();
}

void TransferWindow::keyPressEvent(QKeyEvent* event) {
  // QDialog answers Escape with reject(), which would hide the window past the running_ test in
  // closeEvent and without FormClose.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// TransferView

void TransferWindow::ShowError(const std::string& text) { port_.Hooks().ShowError(text); }
// The engine needs the answer to go on, so its worker waits here until the user has chosen.
bool TransferWindow::AskYesNo(const std::string& text) {
  return AskWindow(this, [this, text] { return boxes_.AskYesNo(this, BoxText(text)); });
}
void TransferWindow::ShowMessage(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Message(this, BoxText(text)); });
}
void TransferWindow::ShowConfirm(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Confirm(this, BoxText(text)); });
}
void TransferWindow::ShowPortGone(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Error(this, BoxText(text)); });
}
void TransferWindow::ShowWriteStopped(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Error(this, BoxText(text)); });
}

// The text is captured by value, since the caller's string may be gone when the closure runs.
void TransferWindow::SetStatus(const std::string& text) {
  PostToWindow(this, [this, text] { StatusText->setText(Utf8Text(text)); });
}
void TransferWindow::SetReadHeading(const std::string& text) {
  PostToWindow(this, [this, text] { ReadHeading->setText(Utf8Text(text)); });
}
void TransferWindow::ShowModeLine(const std::string& text) {
  PostToWindow(this, [this, text] { ModeLine->setText(Utf8Text(text)); });
}
void TransferWindow::ShowReadProgress(int percent) {
  PostToWindow(this, [this, percent] { Gauge1->setValue(percent); });
}
void TransferWindow::ShowWriteProgress(int percent) {
  PostToWindow(this, [this, percent] { Gauge2->setValue(percent); });
}

// Heading, gauge and frame change in one posted call, so the group is not seen half shown.
void TransferWindow::ShowWriteGauge(bool visible) {
  PostToWindow(this, [this, visible] {
    WriteHeading->setVisible(visible);
    Gauge2->setVisible(visible);
    Bevel2->setVisible(visible);
  });
}

void TransferWindow::ShowProgress(bool visible) {
  PostToWindow(this, [this, visible] { ProgressBar1->setVisible(visible); });
}
// Positions run from 0 to 17; QProgressBar ignores a value outside its range, so 18 would leave
// the bar where it was.
void TransferWindow::SetProgress(int position) {
  PostToWindow(this, [this, position] { ProgressBar1->setValue(position); });
}

// A call from the worker posts itself again, so busyCursor_ and the cursor are touched only on the
// window's thread.
void TransferWindow::SetBusyCursor(bool busy) {
  if (!OnWindowsThread()) {
    PostToWindow(this, [this, busy] { SetBusyCursor(busy); });
    return;
  }
  // Qt stacks override cursors, so each push needs exactly one pop. For busy, busy, not busy, the
  // second call is dropped and the third restores the cursor.
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TransferWindow::EnableExit(bool enabled) {
  PostToWindow(this, [this, enabled] { Button1->setEnabled(enabled); });
}
// A QTimer can be started only from the thread it lives in, hence the post.
void TransferWindow::StartTimer() {
  PostToWindow(this, [this] { Timer1->start(); });
}

}  // namespace namelor
