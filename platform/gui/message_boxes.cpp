#include "platform/gui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

namespace namelor {

QString BoxText(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

QString BoxText(std::string_view utf8) {
  return BoxText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

namespace {

const char* StderrHook() { return std::getenv("NAMELOR_MESSAGES_TO_STDERR"); }

void ToStderr(const char* kind, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", kind, BoxText(text).toUtf8().constData());
  std::fflush(stderr);
}

QString Title(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return QStringLiteral("Ошибка");
    case QMessageBox::Information: return QStringLiteral("Информация");
    default: return QStringLiteral("Список наименований");
  }
}

int Show(QWidget* parent, QMessageBox::Icon icon, const QString& text, bool yesNo) {
  QMessageBox box(icon, Title(icon), BoxText(text), QMessageBox::NoButton, parent);
  box.setWindowModality(Qt::ApplicationModal);
  if (yesNo) {
    box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setEscapeButton(no);
    box.exec();
    return box.buttonRole(box.clickedButton()) == QMessageBox::YesRole ? 1 : 0;
  }
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
  return 1;
}

}  // namespace

void QtMessageBoxes::Error(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("error", text);
  Show(parent, QMessageBox::Critical, text, false);
}

bool QtMessageBoxes::AskYesNo(QWidget* parent, const QString& text) {
  if (const char* hook = StderrHook()) {
    ToStderr("question", text);
    return std::string_view(hook) == "yes";
  }
  return Show(parent, QMessageBox::Information, text, true) == 1;
}

void QtMessageBoxes::Message(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("message", text);
  Show(parent, QMessageBox::NoIcon, text, false);
}

void QtMessageBoxes::Confirm(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("confirm", text);
  Show(parent, QMessageBox::Question, text, false);
}

}  // namespace namelor
