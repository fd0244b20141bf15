/*
 * Joins the controls of a dialog to one NameEditor, which holds the list, the name being edited
 * and the choices made. A control's signal goes to a short handler that passes it to the editor
 * and then calls Sync, which copies the editor's state back, so a refused change disappears from
 * the control again. Keys for the name field are caught by eventFilter before the field sees them.
 * While busy_ is above zero, a loss of focus is not taken as leaving that field. Showing the
 * window opens the list through FormActivate, and both ways out ask MayLeave first.
 */
#include "names/gui/list_editor_window.h"

#include <QApplication>
#include <QClipboard>
#include <QButtonGroup>
#include <QComboBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QDialogButtonBox>
#include <QPlainTextEdit>

#include "names/cp1251.h"
#include "names/csv_list.h"
#include "names/gui/display_preview_widget.h"
#include "platform/gui/controls.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/window_place.h"
#include "names/list_files.h"

namespace namelor {

namespace {

// Two encodings meet in this window: captions, hints and messages from the editor are UTF-8 and go
// through Q, while list lines and the name text are CP1251 and go through FromCp1251. Mixing them
// up garbles Cyrillic text. The length is passed along, so the text is not cut at a zero byte.
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
QString FromCp1251(const std::string& bytes) { return Q(Cp1251ToUtf8(bytes)); }
std::string ToCp1251(const QString& text) {
  // The view passed on below points into this array, so it needs a name of its own that outlives
  // the call.
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// A fixed-pitch font with Cyrillic letters, so that the list columns and the
// blanks of an aligned name line up.
QFont NameFont() { return FixedPitchFont(QStringLiteral(" ЫыЖжШш.W"), 10); }

QFrame* Bevel(QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::StyledPanel);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  // A push button in a QDialog is an auto-default button unless told otherwise, and Enter in
  // another control could then press it.
  b->setAutoDefault(false);
  b->setDefault(false);
  if (hint) SetHint(b, QString::fromUtf8(hint));
  return b;
}

// Sets the items of a list or combo box only when they differ, so that a
// refresh does not reset the view's scrolling.
template <class Widget, class ItemText, class SetItemText, class Add>
void SyncItems(Widget* w, const std::vector<std::string>& lines, int count, ItemText itemText,
               SetItemText setItemText, Add add) {
  // A different count rebuilds everything and loses the current row, which is why Sync sets the
  // choice after calling this. With equal counts just the changed texts are written: renaming one
  // entry of 40 touches one item.
  if (count != static_cast<int>(lines.size())) {
    w->clear();
    for (const auto& l : lines) add(FromCp1251(l));
    return;
  }
  for (int i = 0; i < count; ++i) {
    const QString t = FromCp1251(lines[static_cast<std::size_t>(i)]);
    if (itemText(i) != t) setItemText(i, t);
  }
}

}  // namespace

// The editor receives this window as its EditorPrompts, so its questions and errors come back
// through AskYesNo and ShowError. BuildControls has to run before Sync, which uses the control
// pointers without testing them.
ListEditorWindow::ListEditorWindow(AppState& state, QWidget* parent) : QDialog(parent), editor_(state, *this) {
  setObjectName(QStringLiteral("Fm3"));
  BuildControls();
  Sync();
}

ListEditorWindow::~ListEditorWindow() = default;

// The order matters. LayOutControls places controls made by the three builders and fills in sample
// texts and tabs to measure the window. ConnectControls comes last, so that adding those tabs does
// not reach the editor as a change of tab.
void ListEditorWindow::BuildControls() {
  const QFont nameFont = NameFont();
  BuildListControls(nameFont);
  BuildFieldPanel(nameFont);
  BuildButtons();
  LayOutControls();
  ConnectControls();
}

// The category tabs, the list of names and the group choice.
void ListEditorWindow::BuildListControls(const QFont& nameFont) {
  Tc1 = new QTabBar(this);
  Tc1->setObjectName(QStringLiteral("Tc1"));
  Tc1->setExpanding(false);
  Tc1->setDrawBase(true);
  // Clicking a tab takes the focus, so that a name being typed is applied
  // to the tab it was typed on before the tab changes.
  Tc1->setFocusPolicy(Qt::StrongFocus);

  TabHeading = new QLabel(this);
  TabHeading->setObjectName(QStringLiteral("TabHeading"));
  TabHeading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  {
    QFont f = TabHeading->font();
    f.setItalic(true);
    f.setPointSize(f.pointSize() + 2);
    TabHeading->setFont(f);
    QPalette p = TabHeading->palette();
    p.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));  // maroon
    TabHeading->setPalette(p);
  }

  ListHeader = new QLabel(QStringLiteral("Номер  Название"), this);
  ListHeader->setObjectName(QStringLiteral("ListHeader"));
  ListHeader->setFont(nameFont);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setFont(nameFont);
  SetHint(ListBox1, QStringLiteral("Просмотр списка названий"));
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  // All rows share one font and have one line, so the view may measure one row and use its size
  // for the rest.
  ListBox1->setUniformItemSizes(true);
  {
    const QFontMetrics fm(nameFont);
    // " 00      " and 17 characters, a little room and the scroll bar.
    ListBox1->setMinimumWidth(fm.horizontalAdvance(QString(29, QLatin1Char('0'))) +
                            ListBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12);
    ListBox1->setMinimumHeight(fm.height() * 22);
  }

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBox1->setMinimumContentsLength(24);

  ListBox2 = new QListWidget(this);
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox2->setFixedHeight(QFontMetrics(ListBox2->font()).height() * 7);
}

// The fields of the selected entry (number, name, what the display shows) and its alignment.
void ListEditorWindow::BuildFieldPanel(const QFont& nameFont) {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setFrameShadow(QFrame::Raised);
  auto* panelLayout = new QVBoxLayout(Panel1);

  NumberCaption = new QLabel(Panel1);
  NumberCaption->setObjectName(QStringLiteral("NumberCaption"));
  Bevel2 = Bevel(Panel1, "Bevel2");
  // The spin box is a child of the bevel, so Sync hides the two together by hiding Bevel2 alone.
  SpE1 = new QSpinBox(Bevel2);
  SpE1->setObjectName(QStringLiteral("SpE1"));
  // A starting range only; Sync replaces it with the limits of the editor's number field.
  SpE1->setRange(-1, 0);
  SpE1->setMinimumWidth(QFontMetrics(SpE1->font()).horizontalAdvance(QStringLiteral("0000")) + 40);
  {
    auto* l = new QHBoxLayout(Bevel2);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(SpE1);
    l->addStretch(1);
  }

  NameCaption = new QLabel(Panel1);
  NameCaption->setObjectName(QStringLiteral("NameCaption"));
  Bevel3 = Bevel(Panel1, "Bevel3");
  Edit1 = new QLineEdit(Bevel3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setFont(nameFont);
  Edit1->setMinimumWidth(QFontMetrics(nameFont).horizontalAdvance(QString(20, QLatin1Char('0'))) + 12);
  // Everything typed goes through the key filter: no pasting by mouse or
  // menu, no drops, no input-method composition.
  Edit1->setContextMenuPolicy(Qt::NoContextMenu);
  Edit1->setAcceptDrops(false);
  Edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
  // From here on eventFilter sees the field's keys, mouse buttons and focus changes before the
  // field does.
  Edit1->installEventFilter(this);
  {
    auto* l = new QHBoxLayout(Bevel3);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(Edit1);
  }
  panelLayout->addWidget(NumberCaption);
  panelLayout->addWidget(Bevel2);
  panelLayout->addWidget(NameCaption);
  panelLayout->addWidget(Bevel3);
  PreviewLabel = new QLabel(QStringLiteral("На индикаторе ЛОРИМ:"), Panel1);
  PreviewLabel->setObjectName(QStringLiteral("PreviewLabel"));
  Preview = new DisplayPreviewWidget(Panel1);
  Preview->setObjectName(QStringLiteral("Preview"));
  panelLayout->addWidget(PreviewLabel);
  panelLayout->addWidget(Preview);

  LCR = new QGroupBox(QStringLiteral("Выравнивание"), this);
  LCR->setObjectName(QStringLiteral("LCR"));
  SetHint(LCR, QStringLiteral("Выранивание строки"));
  LCRButtons = new QButtonGroup(this);
  {
    auto* l = new QVBoxLayout(LCR);
    const char* items[] = {"По левому краю", "По центру", "По правому краю"};
    // The button ids 0, 1 and 2 are cast to NameAlignment in LCRClick and looked up from it in
    // Sync, so the order of these captions has to match the values of that enumeration.
    for (int i = 0; i < 3; ++i) {
      auto* r = new QRadioButton(QString::fromUtf8(items[i]), LCR);
      r->setObjectName(QStringLiteral("LCR%1").arg(i));
      LCRButtons->addButton(r, i);
      l->addWidget(r);
    }
  }
}

// The buttons and the status bar.
void ListEditorWindow::BuildButtons() {
  Button3 = Button(this, "Button3", "Запомнить", "Запомнить название в буфере");
  Button4 = Button(this, "Button4", "Вставить", "Восстановить название из буфера");
  Button5 = Button(this, "Button5", "Удалить", nullptr);
  Button1 = Button(this, "Button1", "Сохранить", "Сохранить данные в файле на диске");
  Button2 = Button(this, "Button2", "Выход", nullptr);
  CompareButton = Button(this, "CompareButton", "Сравнить с файлом...",
                         "Показать названия, которые отличаются от названий в файле списка");

  SB1 = new QStatusBar(this);
  SB1->setObjectName(QStringLiteral("SB1"));
  SB1->setSizeGripEnabled(false);
  SB1Panel0 = new QLabel(SB1);
  SB1Panel0->setObjectName(QStringLiteral("SB1Panel0"));
  SB1Panel1 = new QLabel(SB1);
  SB1Panel1->setObjectName(QStringLiteral("SB1Panel1"));
  SB1->addWidget(SB1Panel0, 3);
  SB1->addWidget(SB1Panel1, 1);
}

// Layout: tabs on top; the list on the left; fields and buttons on the right.
void ListEditorWindow::LayOutControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 0);
  root->addWidget(Tc1);
  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(ListHeader);
  left->addWidget(ListBox1, 1);
  body->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(TabHeading);
  right->addWidget(ComboBox1);
  right->addWidget(ListBox2);
  right->addWidget(Panel1);
  right->addWidget(LCR);
  auto* buttons = new QGridLayout;
  buttons->addWidget(Button3, 0, 0);
  buttons->addWidget(Button4, 0, 1);
  buttons->addWidget(Button5, 1, 0, 1, 2);
  buttons->addWidget(Button1, 2, 0);
  buttons->addWidget(Button2, 2, 1);
  buttons->addWidget(CompareButton, 3, 0, 1, 2);
  right->addLayout(buttons);
  right->addStretch(1);
  body->addLayout(right, 1);
  root->addLayout(body, 1);
  root->addWidget(SB1);

  // A window of fixed size: the size with every control shown, the longest
  // labels, and room for the tabs of all eight categories.
  NumberCaption->setText(QStringLiteral("Номер месячного архива"));
  NameCaption->setText(QStringLiteral("Название месячного архива"));
  TabHeading->setText(QStringLiteral("архивы интервалов"));
  SB1Panel0->setText(QStringLiteral("Ввели 16 символов -- осталось 0"));
  for (int c = 0; c <= static_cast<int>(NameCategory::Desktop); ++c)
    Tc1->addTab(Q(TabCaption(static_cast<NameCategory>(c))));  // Sync puts the model's own
  // Polishing applies the style and its fonts first, since sizeHint depends on them. The size is
  // then fixed while the widest texts and all the optional controls are in place, so the window
  // keeps its size when Sync later hides some of them.
  ensurePolished();
  setFixedSize(sizeHint());
}

// The controls' signals to the window's handlers.
void ListEditorWindow::ConnectControls() {
  connect(Tc1, &QTabBar::currentChanged, this, &ListEditorWindow::Tc1Change);
  connect(ListBox1, &QListWidget::currentRowChanged, this, &ListEditorWindow::ListBox1Click);
  // A click on the row already selected does what a click on any row does
  // (a click on another row is also a change of row: the second call repeats the first).
  connect(ListBox1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ListBox1Click(ListBox1->row(item)); });
  connect(SpE1, &QSpinBox::valueChanged, this, &ListEditorWindow::SpE1Change);
  // textEdited, unlike textChanged, is not sent for setText, so a name written into the field by
  // the program is not taken for typing.
  connect(Edit1, &QLineEdit::textEdited, this, &ListEditorWindow::Edit1Edited);
  connect(LCRButtons, &QButtonGroup::idClicked, this, &ListEditorWindow::LCRClick);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &ListEditorWindow::ComboBox1Change);
  connect(ListBox2, &QListWidget::currentRowChanged, this, &ListEditorWindow::ListBox2Click);
  connect(Button1, &QPushButton::clicked, this, &ListEditorWindow::SaveClicked);
  connect(Button2, &QPushButton::clicked, this, &ListEditorWindow::ExitClicked);
  connect(Button3, &QPushButton::clicked, this, &ListEditorWindow::RememberClicked);
  connect(Button4, &QPushButton::clicked, this, &ListEditorWindow::PasteClicked);
  connect(Button5, &QPushButton::clicked, this, &ListEditorWindow::DeleteClicked);
  connect(CompareButton, &QPushButton::clicked, this, &ListEditorWindow::CompareClick);
}

// ---------------------------------------------------------------------------
// Called by the main window

void ListEditorWindow::SetCaption(const QString& caption) { setWindowTitle(caption); }

void ListEditorWindow::SetHelpContext(int context) { helpContext_ = context; }

// Sync has to follow, as the editor changes just its own state and the combo box would keep
// showing the former groups.
void ListEditorWindow::FillGroups() {
  editor_.FillGroups();
  Sync();
}

// ---------------------------------------------------------------------------
// Messages

bool ListEditorWindow::AskYesNo(const std::string& text) {
  const QString t = Q(text);
  if (askYesNo) return askYesNo(t);
  // Anything but Yes counts as a no, including closing the box by its frame.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), t,
                  QMessageBox::Yes | QMessageBox::No, this);
  return box.exec() == QMessageBox::Yes;
}

void ListEditorWindow::ShowError(const std::string& text) {
  const QString t = Q(text);
  if (showError) {
    showError(t);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), t, QMessageBox::Ok, this);
  box.exec();
}

// ---------------------------------------------------------------------------
// Opening

void ListEditorWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimized window is
  // restored. Going on would move the window and open the list again in the middle of editing.
  if (event->spontaneous()) return;
  Place();
  FormActivate();
}

// Works out the position from the frame size, borders included. Before the first show this
// window's own borders may not be known, so those of the main window are added to its size: with a
// main window of 1000 x 700 inside a frame of 1016 x 739, a 600 x 500 window is reckoned as 616 x
// 539. Without a visible main window it is centred on the screen.
void ListEditorWindow::Place() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  auto* owner = qobject_cast<QMainWindow*>(parentWidget() ? parentWidget()->window() : nullptr);
  QStatusBar* hints = owner && owner->isVisible() ? owner->statusBar() : nullptr;
  if (!hints) {
    // Centred on the screen.
    QRect r = frameGeometry();
    r.moveCenter(area.center());
    move(r.topLeft());
    return;
  }
  // The main window's status bar carries the hints of this window's
  // controls: the window goes where it leaves that bar in sight, covering
  // the least of the main window.
  const QSize frame = size() + owner->frameGeometry().size() - owner->geometry().size();
  // Passed by pointer, because the placing may also shift the main window; the owner is moved only
  // when its rectangle came back changed.
  QRect ownerFrame = owner->frameGeometry();
  const QRect place = PlaceClearOfStatusBar(frame, &ownerFrame, QRect(hints->mapToGlobal(QPoint(0, 0)), hints->size()), area);
  if (ownerFrame != owner->frameGeometry()) owner->move(ownerFrame.topLeft());
  move(place.topLeft());
}

// Runs at each show that the program itself asks for. The title set by SetCaption stays when the
// editor has no file caption. busy_ is held over the setFocus call, so that taking the focus away
// from the name field here does not run Edit1Exit.
void ListEditorWindow::FormActivate() {
  ++busy_;
  editor_.Open();
  if (editor_.FileCaption()) setWindowTitle(Q(*editor_.FileCaption()));
  Sync();
  ListBox1->setFocus(Qt::OtherFocusReason);
  --busy_;
}

// ---------------------------------------------------------------------------
// Showing the editor's state

void ListEditorWindow::Sync() {
  // Filling the controls would otherwise send their change signals and run the handlers from
  // within Sync. Clearing a combo box, for example, reports index -1, which would reach the editor
  // as the user's choice of group. The blockers end with the function.
  const QSignalBlocker b1(Tc1), b2(ListBox1), b3(SpE1), b4(Edit1), b5(ComboBox1), b6(ListBox2), b7(LCRButtons);

  // Tabs.
  QStringList captions;
  for (int t = 0; t < editor_.TabCount(); ++t) captions << Q(editor_.TabCaptionAt(t));
  // The tabs are rebuilt only if the number of captions or one of the texts differs; the loop
  // stops at the first difference. Removing tabs shifts the current one, so the index is set after
  // this.
  bool same = Tc1->count() == captions.size();
  for (int t = 0; same && t < captions.size(); ++t) same = Tc1->tabText(t) == captions[t];
  if (!same) {
    while (Tc1->count() > 0) Tc1->removeTab(0);
    for (const auto& c : captions) Tc1->addTab(c);
  }
  if (editor_.CurrentTab() >= 0) Tc1->setCurrentIndex(editor_.CurrentTab());
  TabHeading->setText(Q(editor_.TabCaptionAt(editor_.CurrentTab())));

  // Desktop controls.
  const bool desktop = editor_.GroupControlsVisible();
  ComboBox1->setVisible(desktop);
  ListBox2->setVisible(desktop);
  Button5->setVisible(editor_.DeleteVisible());
  const auto groups = editor_.GroupNames();
  SyncItems(
      ComboBox1, groups, ComboBox1->count(), [&](int i) { return ComboBox1->itemText(i); },
      [&](int i, const QString& t) { ComboBox1->setItemText(i, t); },
      [&](const QString& t) { ComboBox1->addItem(t); });
  // Has to come after SyncItems, since a rebuilt box has lost its former choice. The same holds
  // for the row of ListBox2 below.
  ComboBox1->setCurrentIndex(editor_.ChosenGroup());
  const auto parameters = editor_.ParameterNames();
  SyncItems(
      ListBox2, parameters, ListBox2->count(), [&](int i) { return ListBox2->item(i)->text(); },
      [&](int i, const QString& t) { ListBox2->item(i)->setText(t); },
      [&](const QString& t) { ListBox2->addItem(t); });
  ListBox2->setCurrentRow(editor_.ChosenParameter());

  // Number field.
  const NumberField& n = editor_.Number();
  NumberCaption->setText(Q(n.Label));
  NumberCaption->setVisible(n.Visible);
  Bevel2->setVisible(n.Visible);
  SetHint(SpE1, Q(n.Hint));
  // A maximum below the minimum is raised to it: limits of 1 and 0 become the range 1 to 1. The
  // range is set before the value because a spin box clamps what it is given: going from 0..9 to
  // 0..15 with the value 12, the other order would leave 9.
  const int maximum = std::max(n.Minimum, n.Maximum);
  if (SpE1->minimum() != n.Minimum || SpE1->maximum() != maximum) SpE1->setRange(n.Minimum, maximum);
  if (SpE1->value() != n.Value) SpE1->setValue(n.Value);

  // Name field.
  NameCaption->setText(Q(editor_.NameLabel()));
  SetHint(Edit1, Q(editor_.NameHint()));
  const QString name = FromCp1251(editor_.NameText());
  // setText puts the cursor at the end and clears the undo history, so an equal text is left
  // alone. Without the test, a letter typed in the middle of a name would throw the cursor to the
  // end.
  if (Edit1->text() != name) Edit1->setText(name);
  Preview->SetPreview(editor_.Preview());

  // List.
  SyncItems(
      ListBox1, editor_.Lines(), ListBox1->count(), [&](int i) { return ListBox1->item(i)->text(); },
      [&](int i, const QString& t) { ListBox1->item(i)->setText(t); },
      [&](const QString& t) { ListBox1->addItem(t); });
  if (ListBox1->currentRow() != editor_.SelectedEntry()) ListBox1->setCurrentRow(editor_.SelectedEntry());

  // An alignment without a button of that id gives null and leaves the choice as it was. The group
  // is exclusive, so checking one button clears the other.
  if (QAbstractButton* r = LCRButtons->button(static_cast<int>(editor_.Alignment()))) r->setChecked(true);
  SB1Panel0->setText(Q(editor_.Status()));
}

// ---------------------------------------------------------------------------
// Handlers

void ListEditorWindow::Tc1Change(int tab) {
  // The pattern of the handlers: busy_ goes up, the editor decides, Sync shows the outcome, busy_
  // goes down. Messages shown by the editor and controls hidden by Sync can move the focus
  // meanwhile, and eventFilter must not treat that as leaving the name field. It is a counter, so
  // an inner handler that ends does not clear the mark of an outer one.
  ++busy_;
  editor_.SelectTab(tab);  // a refusal leaves the former tab, which Sync shows again
  Sync();
  --busy_;
}

void ListEditorWindow::ListBox1Click(int row) {
  ++busy_;
  editor_.ClickEntry(row);
  Sync();
  --busy_;
}

// A spin box reports its value while it is being typed: entering 12 sends 1 and then 12 if both
// are in range, so the editor gets the intermediate number too.
void ListEditorWindow::SpE1Change(int value) {
  ++busy_;
  editor_.ChangeNumber(value);
  Sync();
  --busy_;
}

// Runs after the field has changed its own text. If the editor keeps something other than what was
// sent, Sync writes the editor's version back into the field.
void ListEditorWindow::Edit1Edited(const QString& text) {
  ++busy_;
  editor_.EditName(ToCp1251(text));
  Sync();
  --busy_;
}

// Reached from the FocusOut event and from MayLeave, which calls it directly because closing the
// window need not move the focus first. The raised busy_ keeps a focus change during this call
// from starting it a second time.
void ListEditorWindow::Edit1Exit() {
  ++busy_;
  editor_.LeaveNameField();
  Sync();
  --busy_;
}

void ListEditorWindow::LCRClick(int id) {
  ++busy_;
  editor_.ChooseAlignment(static_cast<NameAlignment>(id));
  Sync();
  --busy_;
}

void ListEditorWindow::ComboBox1Change(int index) {
  ++busy_;
  editor_.ChooseGroup(index);
  Sync();
  --busy_;
}

void ListEditorWindow::ListBox2Click(int row) {
  ++busy_;
  editor_.ChooseParameter(row);
  Sync();
  --busy_;
}

QString ListEditorWindow::ChooseSavePath() {
  const QString listFilter = Q(editor_.SaveFilter());
  const QString csvFilter = Q(std::string(kCsvFilter));
  const QString suffix = Q(editor_.SaveSuffix());
  if (chooseSaveFile) return chooseSaveFile(listFilter, suffix);
  SaveFileDialog dialog(this, QStringLiteral("Сохранить как"), listFolder ? listFolder() : QString());
  dialog.setNameFilters(SaveFilters());
  dialog.setDefaultSuffix(suffix);  // the dialog also asks before replacing a file
  // The default suffix is added to a name typed without one. It has to follow the chosen filter,
  // or a list meant as CSV would get the ending of the list file.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
    dialog.setDefaultSuffix(f == csvFilter ? Q(std::string(kCsvSuffix)) : suffix);
  });
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) return dialog.selectedFiles().first();
  return {};
}

// encodeName turns the path into the form the file system uses, and MayLeave reverses it with
// decodeName. The file is reported through listFileUsed only after a successful save, so a failed
// one does not change where the next dialog starts.
bool ListEditorWindow::SaveTo(const QString& path) {
  ++busy_;
  const bool saved = editor_.Save(QFile::encodeName(path).toStdString());
  Sync();
  --busy_;
  if (saved && listFileUsed) listFileUsed(path);
  return saved;
}

void ListEditorWindow::SaveClicked() {
  const QString path = ChooseSavePath();
  if (!path.isEmpty()) SaveTo(path);
}

bool ListEditorWindow::MayLeave() {
  // A name being typed counts, as when the field is left for "Выход".
  if (Edit1->hasFocus()) Edit1Exit();
  // Tested after Edit1Exit, because applying the typed name may be what makes the list modified.
  if (!editor_.Modified()) return true;
  const QString question = QStringLiteral("Сохранить изменения в списке?");
  switch (askSaveChanges ? askSaveChanges(question) : QtMessageBoxes().AskYesNoCancel(this, question)) {
    case YesNoCancel::Yes: {
      // Into the file the list came from or was saved to; a list without
      // one goes through the save dialog.
      const QString path = editor_.ListFile() ? QFile::decodeName(editor_.ListFile()->c_str()) : ChooseSavePath();
      // An empty path means the save dialog was cancelled. That and a failed save both give false,
      // so the window stays open with the changes still in it.
      return !path.isEmpty() && SaveTo(path);
    }
    case YesNoCancel::No:
      ++busy_;
      // Closing only hides the dialog and editor_ lives on, so refused changes have to be dropped
      // here explicitly.
      editor_.DiscardChanges();
      Sync();
      --busy_;
      return true;
    case YesNoCancel::Cancel:
      break;
  }
  return false;
}

void ListEditorWindow::ExitClicked() {
  // accept() hides the window without going through closeEvent, so the question is not asked
  // twice.
  if (MayLeave()) accept();
}

void ListEditorWindow::closeEvent(QCloseEvent* event) {
  // A window that is already hidden closes without the question, since it was asked on the way
  // out.
  if (isVisible() && !MayLeave()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void ListEditorWindow::RememberClicked() {
  editor_.Remember();
  Sync();
}

void ListEditorWindow::PasteClicked() {
  ++busy_;
  const bool focusOnly = editor_.Paste();
  Sync();
  // A true result from Paste asks for nothing but the focus in the name field. It is moved while
  // busy_ is still raised.
  if (focusOnly) Edit1->setFocus(Qt::OtherFocusReason);
  --busy_;
}

QStringList ListEditorWindow::SaveFilters() const {
  return {Q(editor_.SaveFilter()), Q(std::string(kCsvFilter))};
}

// Asks for a file, applies the pending name, then shows the differing entries. Cancelling the
// choice returns before the editor is touched, so the name being typed stays as it is.
void ListEditorWindow::CompareClick() {
  const QString filter = Q(editor_.SaveFilter());
  QString path;
  if (chooseCompareFile) {
    path = chooseCompareFile(filter);
  } else {
    path = AskOpenFileName(this, QStringLiteral("Сравнить с файлом"), listFolder ? listFolder() : QString(),
                                        filter + QStringLiteral(";;Все файлы (*)"));
  }
  if (path.isEmpty()) return;
  ++busy_;
  editor_.Apply();  // the name being typed counts
  Sync();
  const auto lines = editor_.CompareWithFile(path.toStdString());
  --busy_;
  // No result at all is not the same as an empty one. Without a result nothing is shown and the
  // file is not reported as used; an empty list means the comparison ran and found no differences.
  if (!lines) return;
  if (listFileUsed) listFileUsed(path);
  QStringList shown;
  for (const auto& l : *lines) shown << Q(l);
  if (showComparison) {
    showComparison(shown);
    return;
  }
  QDialog box(this);
  box.setWindowTitle(QStringLiteral("Сравнение со списком ") + path);
  // The qualifier is needed: inside the class the plain name finds the member SetHelpContext(int),
  // which hides the function of the namespace.
  namelor::SetHelpContext(&box, 21);
  // Layout, text, label and buttons belong to the box and are destroyed with it when this function
  // returns.
  auto* layout = new QVBoxLayout(&box);
  auto* text = new QPlainTextEdit(&box);
  text->setReadOnly(true);
  text->setFont(FixedPitchFont(QStringLiteral("ЫыЖжШш")));
  text->setPlainText(shown.isEmpty() ? QStringLiteral("Различий нет") : shown.join(QLatin1Char('\n')));
  layout->addWidget(new QLabel(QStringLiteral("Названия, которые отличаются (в редакторе -> в файле): %1")
                                   .arg(shown.size()),
                               &box));
  layout->addWidget(text);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &box);
  // Close is a button of the reject role, so the box sends rejected, not accepted, when it is
  // pressed.
  connect(close, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(close);
  box.resize(640, 400);
  box.exec();
}

// Sync shows the button only while DeleteVisible holds, and it is run again here because the
// deletion may change that.
void ListEditorWindow::DeleteClicked() {
  ++busy_;
  editor_.DeleteSlot();
  Sync();
  --busy_;
}

// ---------------------------------------------------------------------------
// Keys

void ListEditorWindow::keyPressEvent(QKeyEvent* event) {
  // Gets the keys that the focused control did not use up. Which help topic opens is left to the
  // receiver of the signal; the window just sends its context number.
  if (event->key() == Qt::Key_F1) {
    emit helpRequested(helpContext_);
    event->accept();
    return;
  }
  // The window has no cancel button: Escape does not close it.
  if (event->key() == Qt::Key_Escape) {
    // QDialog would answer Escape with reject(), which hides the window without asking MayLeave
    // about unsaved changes.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Decides for each key whether the field may have it: true eats the key, false lets the field act
// on it. Typing a letter asks the editor through press; unless the verdict is Drop, the field
// inserts the letter itself, and its textEdited signal then brings the new text to Edit1Edited.
// The order of the tests matters, as shortcuts have to be sorted out before plain characters.
bool ListEditorWindow::Edit1KeyPress(QKeyEvent* event) {
  const int key = event->key();
  const auto mods = event->modifiers();
  auto press = [&](char32_t ch) {
    ++busy_;
    const KeyVerdict v = editor_.KeyPress(ch);
    Sync();
    --busy_;
    return v;
  };

  // The editor is told Ctrl+Enter as a line feed and Enter as a carriage return. The key is eaten
  // whatever the verdict, so neither the field nor the dialog acts on it.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    press((mods & Qt::ControlModifier) ? U'\n' : U'\r');
    return true;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    ++busy_;
    // Up passes -1 and Down +1; a single-line field has no use of its own for these keys.
    editor_.ArrowKey(key == Qt::Key_Up ? -1 : +1);
    Sync();
    --busy_;
    return true;
  }
  // With any verdict but Drop the field does the deleting itself, which also handles a selection.
  if (key == Qt::Key_Backspace) return press(U'\b') == KeyVerdict::Drop;
  // Selecting, copying and cutting are the field's own; a paste goes
  // through the filter character by character, as typing does.
  if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy) ||
      event->matches(QKeySequence::Cut))
    return false;
  if (event->matches(QKeySequence::Paste)) {
    // Its first line: a line break would be Enter.
    const QString copied = QGuiApplication::clipboard()->text();
    // Without a line break indexOf gives -1, and left(-1) returns the whole text. For "AB\r\nCD"
    // the break is found at 2, so "AB" is pasted.
    PasteIntoName(copied.left(copied.indexOf(QRegularExpression(QStringLiteral("[\r\n]")))));
    return true;
  }
  // Must stay below the tests for copy, cut and paste, or Ctrl+C would be eaten here. Ctrl+D
  // becomes 4, as in D - A + 1. Combinations with Alt are let through because Windows reports
  // AltGr as Ctrl+Alt, and AltGr types real characters.
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    press(static_cast<char32_t>(key - Qt::Key_A + 1));  // a control character: refused
    return true;
  }
  if (key == Qt::Key_Escape) {
    press(U'\x1b');
    return true;
  }
  // Keys that type nothing (cursor movement, Delete, Tab) are not characters.
  const QString text = event->text();
  // Delete and Tab are named because they can carry a control character as their text and would
  // not be caught by the empty test.
  if (text.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;

  // Counted in code points: a character outside the basic plane is two QChar units but one entry
  // here, so it is judged as a single key.
  const QList<uint> chars = text.toUcs4();
  if (chars.size() == 1) return press(static_cast<char32_t>(chars[0])) == KeyVerdict::Drop;
  // Several characters from one key: each goes through the filter.
  PasteIntoName(text);
  return true;
}

// Used for the clipboard and for a key that yields several characters. For "AB" the editor judges
// A, the field inserts it and Edit1Edited reports "A"; only then is B judged, so the verdict takes
// in what is already there. A character that is not accepted is left out and the rest go on.
void ListEditorWindow::PasteIntoName(const QString& text) {
  // The selection goes first, as a key typed over it takes it away.
  if (Edit1->hasSelectedText()) {
    Edit1->del();
    // The editor has to know the shortened name before it judges the first new character, or it
    // would still count the removed ones.
    Edit1Edited(Edit1->text());
  }
  for (uint c : text.toUcs4()) {
    const char32_t one = static_cast<char32_t>(c);
    ++busy_;
    const KeyVerdict v = editor_.KeyPress(one);
    // Comes before the insertion, while field and editor agree; the cursor thus stays where the
    // next character belongs.
    Sync();
    --busy_;
    if (v == KeyVerdict::Insert) {
      Edit1->insert(QString::fromUcs4(&one, 1));
      Edit1Edited(Edit1->text());
    }
  }
}

// Returning true keeps an event from the field. Only eaten keys and the middle mouse button end
// that way; the loss of focus is acted on and then passed along, since the field needs it to stop
// its cursor.
bool ListEditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1) {
    switch (event->type()) {
      case QEvent::KeyPress:
        return Edit1KeyPress(static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut: {
        // Leaving the field for another control of this window; a message
        // box or a popup taking the focus is no exit.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // All conditions must hold. A raised busy_ means a handler moved the focus, and a hidden
        // window is closing rather than passing the focus on, so the name is not applied after
        // MayLeave has settled the matter.
        if (busy_ == 0 && isVisible() && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
          Edit1Exit();
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // The middle button would paste the selection.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) return true;
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace namelor
