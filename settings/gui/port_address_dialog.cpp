/*
 * Shows the addresses of eight ports in a small editable grid and moves them between the cells and
 * state_.settings.PortAddress. FormActivate fills the cells on each show, and SaveClicked parses
 * them back into the record. The grid filters typed characters at two points that share
 * DiscardKey: its own key handler, before an editor opens, and an event filter that the delegate
 * installs on each cell editor. An edit still open has to be committed before the cells are read,
 * since its text is not yet in the item.
 */
#include "settings/gui/port_address_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "platform/gui/help.h"
#include "platform/gui/window_place.h"
#include "settings/config_dialogs.h"

namespace namelor {

namespace {

// Whether the grid takes a typed text: each of its characters must be one
// the address grid accepts.
bool AcceptsTyped(const QString& text) {
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    // The range test must come before the cast, which would cut a character to its low byte:
    // Cyrillic U+0430 would become 0x30, the digit 0, and pass.
    if (u > 0x7F || !IsAddressKey(static_cast<char>(u))) return false;
  }
  return true;
}

// Tells whether a key press is to be swallowed. True means a typed character that the grid
// refuses; keys that only move, edit or carry Ctrl or Alt give false and go on to Qt.
bool DiscardKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Keys without a character (arrows, Tab, F1) are no typed characters.
  if (text.isEmpty() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  // Control characters other than backspace and carriage return (Tab, Escape,
  // Delete) edit or leave the cell and are no typed characters.
  if (text.size() == 1 && (text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) &&
      text[0] != QChar(0x08) && text[0] != QChar(0x0D))
    return false;
  return !AcceptsTyped(text);
}

// Lets the grid see the keys typed into a cell editor.
class FilteredEditorDelegate : public QStyledItemDelegate {
 public:
  // The filter object is also the delegate's parent, so the grid that filters the keys owns the
  // delegate and outlives it.
  explicit FilteredEditorDelegate(QObject* filter) : QStyledItemDelegate(filter), filter_(filter) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) editor->installEventFilter(filter_);
    return editor;
  }

 private:
  QObject* filter_;
};

}  // namespace

TStringGrid::TStringGrid(int columns, int rows, QWidget* parent) : QTableWidget(rows, columns, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // A style may set a minimum row height above 20 pixels; lowering the minimum lets the default
  // sizes below hold.
  horizontalHeader()->setMinimumSectionSize(10);
  verticalHeader()->setMinimumSectionSize(10);
  horizontalHeader()->setDefaultSectionSize(75);
  verticalHeader()->setDefaultSectionSize(20);
  setShowGrid(true);
  setItemDelegate(new FilteredEditorDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Any key may open an editor, which is why keyPressEvent has to drop refused characters before
  // the base class sees them.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // Every cell gets an item at once, because SetCell writes nothing where there is none. The table
  // owns the items.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      auto* item = new QTableWidgetItem;
      if (r == 0 || c == 0) {
        // Enabled alone, without the editable and selectable flags, makes the heading row and
        // column fixed.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().button());
      }
      setItem(r, c, item);
    }
  // The grid shows all its cells exactly, as the scroll bars are off: 2 columns by 9 rows give 150
  // by 180 pixels plus the frame on each side.
  setFixedSize(columns * 75 + 2 * frameWidth(), rows * 20 + 2 * frameWidth());
}

// The order here is column, then row, the reverse of QTableWidget::item.
QString TStringGrid::Cell(int column, int row) const {
  const QTableWidgetItem* it = item(row, column);
  return it ? it->text() : QString();
}

void TStringGrid::SetCell(int column, int row, const QString& text) {
  if (QTableWidgetItem* it = item(row, column)) it->setText(text);
}

// Does nothing unless a cell is being edited. The data is committed before the editor closes;
// closing alone would lose the typed text.
void TStringGrid::CommitEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  if (DiscardKey(event)) return;
  QTableWidget::keyPressEvent(event);
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  // Keys typed into the cell editor pass the same test.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->parentWidget() == viewport() && DiscardKey(event))
    return true;
  return QTableWidget::eventFilter(watched, event);
}

PortAddressDialog::PortAddressDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("Pn22"));
  setWindowTitle(QStringLiteral("Адреса портов"));
  SetHelpContext(this, 8);

  StringGrid1 = new TStringGrid(2, 9, this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  Button1 = new QPushButton(QStringLiteral("Сохранить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Отмена"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Enter belongs to the grid's editor, not to a default button.
  for (QPushButton* b : {Button1, Button2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(Button1, &QPushButton::clicked, this, &PortAddressDialog::SaveClicked);
  connect(Button2, &QPushButton::clicked, this, &PortAddressDialog::CancelClicked);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StringGrid1, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  layout->addLayout(buttons);
  FormCreate();
  FixDialogSize(this, QSize(174, 243));
}

// Runs once from the constructor, as the headings never change; FormActivate writes only column 1.
void PortAddressDialog::FormCreate() {
  StringGrid1->SetCell(1, 0, QStringLiteral("  Адрес"));
  for (int n = 1; n <= 8; ++n) StringGrid1->SetCell(0, n, QStringLiteral(" Com%1").arg(n));
}

void PortAddressDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormActivate();
  }
  QDialog::showEvent(event);
}

// Overwrites whatever an earlier, cancelled showing left in the cells. Row n belongs to element n
// - 1, so Com1 in row 1 shows PortAddress[0] and Com8 in row 8 shows PortAddress[7].
void PortAddressDialog::FormActivate() {
  for (int n = 1; n <= 8; ++n)
    StringGrid1->SetCell(1, n, QString::fromStdString(FormatAddress(state_.settings.PortAddress[n - 1])));
  // Row 1, column 1 is the address of Com1, the first cell that can be edited.
  StringGrid1->setCurrentCell(1, 1);
}

void PortAddressDialog::SaveClicked() {
  // Without this, the loop would read the old text of a cell whose editor is still open.
  StringGrid1->CommitEdit();
  for (int n = 1; n <= 8; ++n)
    state_.settings.PortAddress[n - 1] = ParseHex(StringGrid1->Cell(1, n).toStdString());
  accept();
}

void PortAddressDialog::CancelClicked() {
  // Closes the open editor so that none is left for the next show. The text reaches the cell but
  // not the record, and FormActivate replaces it.
  StringGrid1->CommitEdit();
  reject();
}

}  // namespace namelor
