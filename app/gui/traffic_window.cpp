#include "app/gui/traffic_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/beside.h"
#include "platform/gui/controls.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/window_place.h"

namespace namelor {

TrafficWindow::TrafficWindow(TrafficMonitor& monitor, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), monitor_(monitor), boxes_(boxes) {
  setObjectName(QStringLiteral("TrafficWindow"));
  setWindowTitle(QStringLiteral("Монитор обмена"));
  setModal(false);
  setSizeGripEnabled(true);
  resize(760, 420);
  SetHelpContext(this, 23);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // Home, End and the arrows move along the lines; Ctrl+C copies.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Fixed pitch, whatever fonts the system has: the columns of hex bytes line up.
  Memo1->setFont(FixedPitchFont());

  Button1 = new QPushButton(QStringLiteral("Очистить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAutoDefault(false);
  Button2 = new QPushButton(QStringLiteral("Сохранить..."), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kFlushIntervalMs);
  Timer1->start();  // bursts close also while the window is hidden

  connect(Button1, &QPushButton::clicked, this, &TrafficWindow::ClearClicked);
  connect(Button2, &QPushButton::clicked, this, &TrafficWindow::SaveClicked);
  connect(Timer1, &QTimer::timeout, this, &TrafficWindow::OnTimer);

  Reload();
  // The lines come from the procedures' worker; they are shown on this window's thread.
  monitor_.SetLineSink([this](const std::string& line) { PostToWindow(this, [this, line] { AppendLine(line); }); });
  // Usable while the editor or any dialog waits.
  StayUsableUnderModalWindows(this);
}

TrafficWindow::~TrafficWindow() { monitor_.SetLineSink({}); }

void TrafficWindow::Reload() {
  Memo1->clear();
  for (const std::string& line : monitor_.Lines()) AppendLine(line);
}

void TrafficWindow::AppendLine(const std::string& line) {
  // The text cursor would follow the end of the text, and the view the
  // cursor: the lines would show cut at their start. It stays at the start
  // of the last line (unless a selection is being made), and the view stays
  // where the user scrolled it; at the bottom it follows the new lines.
  QScrollBar* h = Memo1->horizontalScrollBar();
  QScrollBar* v = Memo1->verticalScrollBar();
  const int x = h->value(), y = v->value();
  const bool atBottom = y == v->maximum();
  Memo1->appendPlainText(Utf8Text(line));
  QTextCursor cursor = Memo1->textCursor();
  if (cursor.hasSelection()) return;
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock);
  Memo1->setTextCursor(cursor);
  h->setValue(x);
  v->setValue(atBottom ? v->maximum() : y);
}

void TrafficWindow::ClearClicked() {
  monitor_.Clear();
  Memo1->clear();
}

void TrafficWindow::SaveClicked() {
  QString path;
  if (chooseSaveFile) {
    path = chooseSaveFile();
  } else {
    SaveFileDialog dialog(this, QStringLiteral("Сохранить как"), startFolder ? startFolder() : QString());
    dialog.setNameFilters({QStringLiteral("Текст (*.txt)"), QStringLiteral("Все файлы (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  if (path.isEmpty()) return;
  const FileResult saved = monitor_.Save(QFile::encodeName(path).toStdString());
  if (!saved) boxes_.Error(this, Utf8Text(saved.error));
}

void TrafficWindow::OnTimer() { monitor_.Flush(); }

void TrafficWindow::ShowAndRaise() {
  show();
  raise();
  activateWindow();
}

}  // namespace namelor
