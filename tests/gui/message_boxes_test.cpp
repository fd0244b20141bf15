// The program's message boxes on the screen: their buttons and which answer
// Enter and Escape give.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "main_test_support.h"
#include "platform/gui/message_boxes.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// The texts of the box's buttons, in their order on the screen.
QStringList ButtonTexts(QWidget* box) {
  QStringList texts;
  if (auto* b = qobject_cast<QMessageBox*>(box))
    for (QAbstractButton* button : b->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

template <class Answer>
Answer AnswerWith(const std::function<Answer()>& ask, Qt::Key key, QStringList* buttons = nullptr) {
  Answer answer{};
  QWidget* box = WithModal([&] { answer = ask(); },
                           [&](QWidget* w) {
                             if (buttons) *buttons = ButtonTexts(w);
                             QTest::keyClick(w, key);
                           });
  EXPECT_NE(box, nullptr);
  return answer;
}

// The controller's own questions keep "Да" for Enter; the question before
// writing a file that does not look like a list takes "Нет" for it.
TEST(MessageBoxesTest, EnterGivesTheDefaultAnswerAndEscapeTheSafeOne) {
  EnsureApp();
  ASSERT_TRUE(qEnvironmentVariableIsEmpty("NAMELOR_MESSAGES_TO_STDERR"));
  QtMessageBoxes boxes;
  const QString text = QStringLiteral("Файл не похож на список названий\nВсе равно записать его в ЛОРИМ?");
  QStringList buttons;
  const std::function<bool()> plain = [&] { return boxes.AskYesNo(nullptr, text); };
  const std::function<bool()> noByDefault = [&] { return boxes.AskYesNoDefaultNo(nullptr, text); };

  EXPECT_TRUE(AnswerWith(plain, Qt::Key_Return, &buttons));
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
  EXPECT_FALSE(AnswerWith(plain, Qt::Key_Escape));

  EXPECT_FALSE(AnswerWith(noByDefault, Qt::Key_Return, &buttons));
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
  EXPECT_FALSE(AnswerWith(noByDefault, Qt::Key_Enter));
  EXPECT_FALSE(AnswerWith(noByDefault, Qt::Key_Escape));
  // "Да" is there for a deliberate choice.
  bool yes = false;
  WithModal([&] { yes = boxes.AskYesNoDefaultNo(nullptr, text); },
            [](QWidget* w) {
              for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
                if (b->text() == QStringLiteral("Да")) b->click();
            });
  EXPECT_TRUE(yes);
}

// "Сохранить изменения в списке?": Enter saves, Escape stays, "Нет" discards.
TEST(MessageBoxesTest, TheThreeWayQuestionAnswersEachButton) {
  EnsureApp();
  QtMessageBoxes boxes;
  QStringList buttons;
  const std::function<YesNoCancel()> ask = [&] {
    return boxes.AskYesNoCancel(nullptr, QStringLiteral("Сохранить изменения в списке?"));
  };
  EXPECT_EQ(AnswerWith(ask, Qt::Key_Return, &buttons), YesNoCancel::Yes);
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}));
  EXPECT_EQ(AnswerWith(ask, Qt::Key_Escape), YesNoCancel::Cancel);
  YesNoCancel no = YesNoCancel::Yes;
  WithModal([&] { no = ask(); },
            [](QWidget* w) {
              for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
                if (b->text() == QStringLiteral("Нет")) b->click();
            });
  EXPECT_EQ(no, YesNoCancel::No);
}

}  // namespace
}  // namespace namelor
