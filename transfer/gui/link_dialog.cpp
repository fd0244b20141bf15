#include "transfer/gui/link_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "platform/gui/beside.h"
#include "platform/gui/controls.h"
#include "platform/gui/help.h"
#include "platform/gui/window_place.h"
#include "settings/gui/radio_group.h"

namespace namelor {

namespace {

// The longest text the status bar shows; the dialog is at least that wide.
constexpr char kLongestStatus[] =
    "Нет связи с ЛОРИМ--Возможно не установлена перемычка разрешения программирования";

}  // namespace

LinkDialog::LinkDialog(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), state_(state), port_(port), boxes_(boxes), link_(state, port, *this) {
  setObjectName(QStringLiteral("Fm5"));
  setWindowTitle(QStringLiteral("Параметры связи"));
  SetHelpContext(this, 12);
  BuildControls();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &LinkDialog::OnTimer);

  link_.FormCreate();
}

void LinkDialog::BuildControls() {
  auto* body = new QWidget(this);
  BuildSearchAndPassword(body);
  BuildManualGroup(body);
  BuildProgressGroup(body);
  BuildResultAndButtons(body);
  StatusBar1 = StatusBarWithText(this, &StatusText);
  LayOutGroups();
  LayOutDialog(body);
  ConnectControls();
}

std::array<QWidget*, 7> LinkDialog::ManualGroup() const {
  return {Bevel1, RadioGroup1, Edit1, NumberLabel, Bevel2, RateLabel, Combobox1};
}

std::array<QWidget*, 3> LinkDialog::ProgressGroup() const { return {Bevel3, TryingNumber, TryingRate}; }

// On top: the search check box and the password.
void LinkDialog::BuildSearchAndPassword(QWidget* body) {
  CheckBox1 = new QCheckBox(QStringLiteral(" Подбор сетевого номера"), body);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setChecked(link_.searchTicked);

  PasswordLabel = new QLabel(QStringLiteral("Пароль доступа"), body);
  PasswordLabel->setObjectName(QStringLiteral("PasswordLabel"));
  Edit2 = new QLineEdit(body);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setProperty("tag", 2);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setFixedWidth(Edit2->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
  PasswordLabel->setBuddy(Edit2);
}

// The number and the rate the user gives when the search is off.
void LinkDialog::BuildManualGroup(QWidget* body) {
  Bevel1 = Bevel("Bevel1", body);
  RadioGroup1 = new TRadioGroup(QStringLiteral("Вид сетевого номера"), 2, Bevel1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->SetItems({QStringLiteral("Hex"), QStringLiteral("Dec")});
  RadioGroup1->SetItemIndex(link_.hexSelected ? 0 : 1);
  NumberLabel = new QLabel(QStringLiteral("Сетевой номер"), Bevel1);
  NumberLabel->setObjectName(QStringLiteral("NumberLabel"));
  Edit1 = new QLineEdit(Bevel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setProperty("tag", 1);
  Edit1->setFixedWidth(Edit1->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6 + 12);
  NumberLabel->setBuddy(Edit1);

  Bevel2 = Bevel("Bevel2", body);
  RateLabel = new QLabel(QStringLiteral("Скорость обмена"), Bevel2);
  RateLabel->setObjectName(QStringLiteral("RateLabel"));
  Combobox1 = new QComboBox(Bevel2);
  Combobox1->setObjectName(QStringLiteral("Combobox1"));
  for (const char* item : BaudItems()) Combobox1->addItem(QString::fromUtf8(item));
  Combobox1->setCurrentIndex(0);
  RateLabel->setBuddy(Combobox1);
}

// The number and the rate being tried while the search runs.
void LinkDialog::BuildProgressGroup(QWidget* body) {
  Bevel3 = Bevel("Bevel3", body);
  TryingNumber = new QLabel(Bevel3);
  TryingNumber->setObjectName(QStringLiteral("TryingNumber"));
  TryingRate = new QLabel(Bevel3);
  TryingRate->setObjectName(QStringLiteral("TryingRate"));
  // Room for the widest texts they take, so nothing moves while the search runs.
  TryingNumber->setMinimumWidth(TryingNumber->fontMetrics().horizontalAdvance(QStringLiteral("Сетевой номер  127")) + 4);
  int rateWidth = 0;
  for (const char* item : BaudItems())
    rateWidth = std::max(rateWidth, TryingRate->fontMetrics().horizontalAdvance(QStringLiteral("Скорость обмена ") +
                                                                            QString::fromUtf8(item)));
  TryingRate->setMinimumWidth(rateWidth + 4);
}

// The result in bold ("OK" / "не установлена") and the two buttons.
void LinkDialog::BuildResultAndButtons(QWidget* body) {
  LinkResult = new QLabel(body);
  LinkResult->setObjectName(QStringLiteral("LinkResult"));
  LinkResult->setAlignment(Qt::AlignCenter);
  QFont bold = LinkResult->font();
  bold.setBold(true);
  LinkResult->setFont(bold);
  LinkResult->setMinimumHeight(LinkResult->fontMetrics().height() + 4);

  Button1 = new QPushButton(QStringLiteral("Подбор"), body);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Выход"), body);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Enter in a field is a key of the field, not a click.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
}

// Inside their frames: the number, the rate and the progress. The groups that
// come and go keep their place when hidden.
void LinkDialog::LayOutGroups() {
  for (QWidget* w : ManualGroup()) KeepPlaceWhenHidden(w);
  for (QWidget* w : ProgressGroup()) KeepPlaceWhenHidden(w);

  auto* number = new QGridLayout(Bevel1);
  number->addWidget(RadioGroup1, 0, 0, 1, 2);
  number->addWidget(NumberLabel, 1, 0);
  number->addWidget(Edit1, 1, 1, Qt::AlignLeft);
  number->setColumnStretch(1, 1);

  auto* rate = new QVBoxLayout(Bevel2);
  rate->addWidget(RateLabel);
  rate->addWidget(Combobox1);
  rate->addStretch(1);

  auto* progress = new QHBoxLayout(Bevel3);
  progress->addWidget(TryingNumber);
  progress->addStretch(1);
  progress->addWidget(TryingRate);
}

// The check box and the password on top, the manual group (number, rate)
// below, then the progress group, the result and the buttons; the status bar
// at the bottom.
void LinkDialog::LayOutDialog(QWidget* body) {
  auto* top = new QHBoxLayout;
  top->addWidget(CheckBox1);
  top->addStretch(1);
  top->addWidget(PasswordLabel);
  top->addWidget(Edit2);

  auto* manual = new QHBoxLayout;
  manual->addWidget(Bevel1, 3);
  manual->addWidget(Bevel2, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addSpacing(24);
  buttons->addWidget(Button2);
  buttons->addStretch(1);

  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->addLayout(top);
  bodyLayout->addLayout(manual);
  bodyLayout->addWidget(Bevel3);
  bodyLayout->addWidget(LinkResult);
  bodyLayout->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(body);
  layout->addWidget(StatusBar1);

  const int statusWidth = StatusText->fontMetrics().horizontalAdvance(QString::fromUtf8(kLongestStatus)) + 32;
  FixDialogSize(this, QSize(std::max(statusWidth, 440), 0));
}

// Each control's events go to the link engine; the keys typed into the fields go through the key filter.
void LinkDialog::ConnectControls() {
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool ticked) {
    link_.searchTicked = ticked;
    link_.CheckBox1Click();
  });
  connect(RadioGroup1, &TRadioGroup::Clicked, this, [this] { link_.hexSelected = RadioGroup1->ItemIndex() == 0; });
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& text) {
    link_.edit1 = text.toStdString();
    link_.Edit1Change();
  });
  connect(Edit2, &QLineEdit::textChanged, this, [this](const QString& text) { link_.password = text.toStdString(); });
  connect(Combobox1, &QComboBox::currentIndexChanged, this, [this](int index) { link_.comboIndex = index; });
  connect(Button1, &QPushButton::clicked, this, &LinkDialog::SearchClicked);
  connect(Button2, &QPushButton::clicked, this, &LinkDialog::ExitClicked);
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
}

void LinkDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

void LinkDialog::FormActivate() {
  closePending_ = false;
  link_.FormActivate();
}

void LinkDialog::FormClose() { link_.FormClose(); }

bool LinkDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == Edit1 || watched == Edit2)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Moving between controls, leaving the dialog and shortcuts (copy,
    // paste) are not characters typed into the field.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape)
      return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    if (text.isEmpty()) return false;  // arrows, Delete, Home ...: no character
    const int tag = watched == Edit2 ? 2 : 1;
    const QList<uint> chars = text.toUcs4();
    if (!chars.isEmpty() && !link_.Edit1KeyPress(tag, static_cast<char32_t>(chars.front()))) return true;
    return false;
  }
  return QDialog::eventFilter(watched, event);
}

void LinkDialog::RunStep(const std::function<void()>& step) {
  // The engine reads the fields while it runs: they take no input meanwhile.
  const std::array<QWidget*, 5> fields{CheckBox1, Edit1, Edit2, RadioGroup1, Combobox1};
  for (QWidget* w : fields) w->setEnabled(false);
  RunBeside(step);
  // A stop the window made is over with its step; a stop of the program's
  // close stays for the rest of the command.
  if (stoppedHere_) port_.Hooks().StopWaits(false);
  stoppedHere_ = false;
  for (QWidget* w : fields) w->setEnabled(true);
}

// The search runs beside the window; a click on "Выход" ends the wait in
// progress.
void LinkDialog::SearchClicked() {
  if (searching_ || inTimer_) return;
  searching_ = true;
  RunStep([this] { link_.SearchClicked(); });
  searching_ = false;
  if (closePending_) FinishClose();
}

// During a search: the wait for an answer ends at once, the search ends as
// cancelled (and releases a controller it selected), and the window closes
// once it has returned. No request goes out in the middle of the search's
// own exchange.
void LinkDialog::CancelSearch() {
  if (!port_.Hooks().WaitsStopped()) {
    stoppedHere_ = true;
    port_.Hooks().StopWaits(true);
  }
  closePending_ = true;
}

void LinkDialog::ExitClicked() {
  if (searching_ || inTimer_) {
    CancelSearch();
    return;
  }
  link_.ExitClicked();
}

void LinkDialog::OnTimer() {
  // A tick during the search or during the check of the previous tick: the
  // next tick after it acts.
  if (inTimer_ || searching_) return;
  inTimer_ = true;
  // While the key is awaited each tick asks the controller again.
  if (link_.KeyAwaited())
    RunStep([this] { link_.OnTimer(); });
  else
    link_.OnTimer();
  inTimer_ = false;
  if (closePending_) FinishClose();
}

void LinkDialog::reject() {
  if (searching_ || inTimer_) {
    CancelSearch();
    return;
  }
  FormClose();
  QDialog::reject();
}

void LinkDialog::CloseDialog() {
  if (!OnWindowsThread()) {
    PostToWindow(this, [this] { CloseDialog(); });
    return;
  }
  if (searching_ || inTimer_) {
    closePending_ = true;
    return;
  }
  FinishClose();
}

void LinkDialog::FinishClose() {
  closePending_ = false;
  FormClose();
  done(state_.selectedNetworkNumber == 255 ? Rejected : Accepted);
}

// ---------------------------------------------------------------------------
// LinkDialogView

void LinkDialog::ShowError(const std::string& text) { port_.Hooks().ShowError(text); }
bool LinkDialog::AskYesNo(const std::string& text) {
  return AskWindow(this, [this, text] { return boxes_.AskYesNo(this, BoxText(text)); });
}
void LinkDialog::ShowMessage(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Message(this, BoxText(text)); });
}
void LinkDialog::ShowConfirm(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Confirm(this, BoxText(text)); });
}
void LinkDialog::ShowPortGone(const std::string& text) {
  AskWindow(this, [this, text] { boxes_.Error(this, BoxText(text)); });
}

void LinkDialog::SetStatus(const std::string& text) {
  PostToWindow(this, [this, text] { StatusText->setText(Utf8Text(text)); });
}
void LinkDialog::ShowTryingNumber(const std::string& text) {
  PostToWindow(this, [this, text] { TryingNumber->setText(Utf8Text(text)); });
}
void LinkDialog::ShowTryingRate(const std::string& text) {
  PostToWindow(this, [this, text] { TryingRate->setText(Utf8Text(text)); });
}
void LinkDialog::ShowLinkResult(const std::string& text) {
  PostToWindow(this, [this, text] { LinkResult->setText(Utf8Text(text)); });
}
void LinkDialog::SetEdit1(const std::string& text) {
  PostToWindow(this, [this, text] { Edit1->setText(Utf8Text(text)); });
}
void LinkDialog::SetPassword(const std::string& text) {
  PostToWindow(this, [this, text] { Edit2->setText(Utf8Text(text)); });
}
void LinkDialog::SetComboIndex(int index) {
  PostToWindow(this, [this, index] { Combobox1->setCurrentIndex(index); });
}

void LinkDialog::ShowManualGroup(bool visible) {
  PostToWindow(this, [this, visible] {
    for (QWidget* w : ManualGroup()) w->setVisible(visible);
  });
}

void LinkDialog::ShowProgressGroup(bool visible) {
  PostToWindow(this, [this, visible] {
    for (QWidget* w : ProgressGroup()) w->setVisible(visible);
  });
}

void LinkDialog::SetTimerRunning(bool running) {
  PostToWindow(this, [this, running] {
    if (running)
      Timer1->start();
    else
      Timer1->stop();
  });
}

}  // namespace namelor
