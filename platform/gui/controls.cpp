#include "platform/gui/controls.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace namelor {

QString Utf8Text(const std::string& utf8) {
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
