// Message boxes of the windows, behind one small interface so that tests
// answer them instead of a user.
#pragma once

#include <QString>
#include <string_view>

class QWidget;

namespace namelor {

// A text of the program (UTF-8) as a message box shows it: a carriage
// return, alone or before a line feed, becomes a line break.
QString BoxText(std::string_view utf8);
QString BoxText(const QString& text);
inline QString BoxText(const char* utf8) { return BoxText(std::string_view(utf8)); }

// The answer to a question with "Да", "Нет" and "Отмена".
enum class YesNoCancel { Yes, No, Cancel };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Error icon, one OK button: file errors with the system's text.
  virtual void Error(QWidget* parent, const QString& text) = 0;
  // Information icon with "Да" and "Нет"; true when the user answers "Да".
  virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
  // The same with "Нет" as the default button (Enter answers "Нет"): for a
  // question whose "Да" does something hard to undo.
  virtual bool AskYesNoDefaultNo(QWidget* parent, const QString& text) = 0;
  // Question icon with "Да" (the default), "Нет" and "Отмена" (also Escape).
  virtual YesNoCancel AskYesNoCancel(QWidget* parent, const QString& text) = 0;
  // A plain message with one OK button.
  virtual void Message(QWidget* parent, const QString& text) = 0;
  // Confirmation (question) icon, one OK button: the model-mismatch notice.
  virtual void Confirm(QWidget* parent, const QString& text) = 0;
};

// The boxes on the screen, application-modal.
//
// Test hook: when the environment variable NAMELOR_MESSAGES_TO_STDERR is set,
// no box is shown; each text goes to standard error as
//   "<kind>: <text>\n"   (kind: error, question, message, confirm)
// and a question is answered "Да" when the variable's value is "yes",
// "Нет" otherwise (kinds: question, question-no-default,
// question-with-cancel). Used by the tests that run the program as a process.
class QtMessageBoxes : public MessageBoxes {
 public:
  void Error(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& text) override;
  bool AskYesNoDefaultNo(QWidget* parent, const QString& text) override;
  YesNoCancel AskYesNoCancel(QWidget* parent, const QString& text) override;
  void Message(QWidget* parent, const QString& text) override;
  void Confirm(QWidget* parent, const QString& text) override;
};

}  // namespace namelor
