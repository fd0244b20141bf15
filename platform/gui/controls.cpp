/*
 * Makes the small parts that windows share: converted text, hints, frames, a status bar and a
 * fixed-pitch font. The font search accepts a candidate by its measured character widths, not by
 * its name or its own claim alone. New widgets get a parent, so Qt deletes them together with it.
 */
#include "platform/gui/controls.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace namelor {

namespace {

bool DrawnFixedPitch(const QFont& font, const QString& sample) {
  // QFontInfo tells of the font actually matched, while QFont holds only what was asked for.
  if (!QFontInfo(font).fixedPitch()) return false;
  const QFontMetrics fm(font);
  const int digit = fm.horizontalAdvance(QLatin1Char('0'));
  if (digit <= 0) return false;
  for (QChar c : sample)
    if (!fm.inFont(c) || fm.horizontalAdvance(c) != digit) return false;
  return true;
}

}  // namespace

QFont FixedPitchFont(const QString& sample, int pointSize) {
  auto prepare = [pointSize](QFont font) {
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // With 0 the size is left alone, since Qt does not accept a point size of zero.
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
  };
  const QFont system = prepare(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  if (DrawnFixedPitch(system, sample)) return system;
  // Well-known families with Cyrillic letters first, then whatever the
  // system calls fixed pitch.
  QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("Noto Sans Mono"),   QStringLiteral("Noto Mono"),
                          QStringLiteral("Consolas"),         QStringLiteral("Courier New")};
  const QStringList installed = QFontDatabase::families();
  // A family already in the list may come twice, which costs only a second test.
  for (const QString& f : installed)
    if (QFontDatabase::isFixedPitch(f)) families << f;
  for (const QString& family : families) {
    // Qt puts another font in place of a missing family, so the test would measure the wrong one.
    if (!installed.contains(family)) continue;
    const QFont font = prepare(QFont(family));
    if (DrawnFixedPitch(font, sample)) return font;
  }
  // Nothing passed: the text is still readable, but columns may not line up.
  return system;
}

QString Utf8Text(const std::string& utf8) {
  // The length is passed along, so a zero byte does not cut the text short.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void SetHint(QWidget* control, const QString& hint) {
  control->setToolTip(hint);
  control->setStatusTip(hint);
}

QFrame* Bevel(const char* name, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameStyle(QFrame::Box | QFrame::Sunken);
  return f;
}

QStatusBar* StatusBarWithText(QWidget* owner, QLabel** text) {
  auto* bar = new QStatusBar(owner);
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  auto* label = new QLabel(bar);
  label->setObjectName(QStringLiteral("StatusText"));
  label->setTextFormat(Qt::PlainText);
  bar->addWidget(label, 1);
  *text = label;
  return bar;
}

}  // namespace namelor
