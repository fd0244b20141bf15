/*
 * Draws a name as a row of lit cells on a dark ground, one cell per display position. SetPreview
 * stores the cells and asks for a repaint, which paintEvent later carries out. Both the size hint
 * and the drawing take their step from CellWidth, so they follow the widget's font together.
 */
#include "names/gui/display_preview_widget.h"

#include <QFontDatabase>
#include <QPainter>

#include "names/cp1251.h"

namespace namelor {

DisplayPreviewWidget::DisplayPreviewWidget(QWidget* parent) : QWidget(parent) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setBold(true);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  SetPreview(PreviewName(""));
}

void DisplayPreviewWidget::SetPreview(const DisplayPreview& preview) {
  preview_ = preview;
  QString tip = QStringLiteral("Так название покажет индикатор ЛОРИМ (16 позиций)");
  if (preview.CharsCut > 0)
    tip += QStringLiteral("\nНе помещаются символов: %1").arg(preview.CharsCut);
  setToolTip(tip);
  update();
}

int DisplayPreviewWidget::CellWidth() const { return fontMetrics().horizontalAdvance(QLatin1Char('W')) + 6; }

QSize DisplayPreviewWidget::sizeHint() const {
  return {kDisplayWidth * CellWidth() + 8, fontMetrics().height() + 12};
}

void DisplayPreviewWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = CellWidth();
  const int h = height() - 8;
  p.fillRect(rect(), QColor(0x1E, 0x2A, 0x12));
  for (int i = 0; i < kDisplayWidth; ++i) {
    const DisplayCell& cell = preview_.Cells[static_cast<std::size_t>(i)];
    if (cell.Continuation) continue;
    // A continuation cell was skipped above because the wide cell before it covers both positions:
    // with w = 20 a wide cell is 2 * 20 - 2 = 38 pixels, a plain one 18.
    const int span = cell.Wide ? 2 : 1;
    const QRect r(4 + i * w, 4, span * w - 2, h);
    p.fillRect(r, QColor(0x3C, 0x55, 0x1E));
    if (!cell.Char.empty()) {
      p.setPen(QColor(0xD8, 0xF5, 0x9A));
      p.drawText(r, Qt::AlignCenter, QString::fromUtf8(Cp1251ToUtf8(cell.Char).c_str()));
    }
  }
}

}  // namespace namelor
