/*
 * Shows the program's messages and questions as modal Qt boxes with its own button texts, or
 * writes them to standard error when an environment variable is set. Each public method first
 * looks at that variable; otherwise it hands an icon and a set of buttons to one shared function
 * and translates the role of the pressed button into its own answer. Both ways pass the text
 * through the same line break conversion.
 */
#include "platform/gui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

namespace namelor {

QString BoxText(const QString& text) {
  QString s = text;
  // The pair goes first: the other way round, "a\r\nb" would get two line breaks instead of one.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

QString BoxText(std::string_view utf8) {
  return BoxText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

namespace {

// Null only when the variable is not set; an empty value still switches the boxes off. It is read
// anew for each message.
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

enum class Buttons { Ok, YesNo, YesNoDefaultNo, YesNoCancel };

// Shows the box; the answer as the role of the button pressed ("OK" and
// "Да": YesRole, "Нет": NoRole, "Отмена" and Escape: RejectRole).
QMessageBox::ButtonRole Show(QWidget* parent, QMessageBox::Icon icon, const QString& text, Buttons buttons) {
  // Starts without standard buttons, so that those added below carry the program's own texts.
  QMessageBox box(icon, Title(icon), BoxText(text), QMessageBox::NoButton, parent);
  box.setWindowModality(Qt::ApplicationModal);
  if (buttons == Buttons::Ok) {
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    // With a single button there is nothing to tell apart, so closing the box in any way gives
    // this same result.
    return QMessageBox::YesRole;
  }
  QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
  box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? no : yes);
  // Escape and closing the box count as "Нет" here; with three buttons the next statement hands
  // that part to "Отмена".
  box.setEscapeButton(no);
  if (buttons == Buttons::YesNoCancel)
    box.setEscapeButton(box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole));
  box.exec();
  // Without a pressed button the answer is the cautious one: the yes/no questions compare with
  // YesRole and so return false.
  if (!box.clickedButton()) return QMessageBox::RejectRole;
  return box.buttonRole(box.clickedButton());
}

}  // namespace

void QtMessageBoxes::Error(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("error", text);
  Show(parent, QMessageBox::Critical, text, Buttons::Ok);
}

bool QtMessageBoxes::AskYesNo(QWidget* parent, const QString& text) {
  if (const char* hook = StderrHook()) {
    ToStderr("question", text);
    // The comparison is exact: "yes" agrees, while "1", "YES" or an empty value answer no.
    return std::string_view(hook) == "yes";
  }
  return Show(parent, QMessageBox::Information, text, Buttons::YesNo) == QMessageBox::YesRole;
}

bool QtMessageBoxes::AskYesNoDefaultNo(QWidget* parent, const QString& text) {
  if (const char* hook = StderrHook()) {
    ToStderr("question-no-default", text);
    return std::string_view(hook) == "yes";
  }
  return Show(parent, QMessageBox::Information, text, Buttons::YesNoDefaultNo) == QMessageBox::YesRole;
}

YesNoCancel QtMessageBoxes::AskYesNoCancel(QWidget* parent, const QString& text) {
  if (const char* hook = StderrHook()) {
    ToStderr("question-with-cancel", text);
    // In this mode Cancel is not a possible answer.
    return std::string_view(hook) == "yes" ? YesNoCancel::Yes : YesNoCancel::No;
  }
  switch (Show(parent, QMessageBox::Question, text, Buttons::YesNoCancel)) {
    case QMessageBox::YesRole: return YesNoCancel::Yes;
    case QMessageBox::NoRole: return YesNoCancel::No;
    default: return YesNoCancel::Cancel;
  }
}

void QtMessageBoxes::Message(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("message", text);
  Show(parent, QMessageBox::NoIcon, text, Buttons::Ok);
}

void QtMessageBoxes::Confirm(QWidget* parent, const QString& text) {
  if (StderrHook()) return ToStderr("confirm", text);
  Show(parent, QMessageBox::Question, text, Buttons::Ok);
}

}  // namespace namelor
