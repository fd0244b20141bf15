// Shared pieces of the list editor window's tests: Windows-1251 and back for
// readable test texts, typing Cyrillic into the name field, and a fixture
// holding the window with its questions answered from a queue.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "main_test_support.h"
#include "names/cp1251.h"
#include "names/gui/list_editor_window.h"
#include "tests/editor_setup.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace namelor::editortest {

using editorsetup::kDataDir;

inline std::string W(const QString& text) {
  const QByteArray u = text.toUtf8();
  return Utf8ToCp1251(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}
inline QString U(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

inline Qt::Key KeyOf(QChar c) {
  if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key(Qt::Key_A + (c.unicode() - 'a'));
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return Qt::Key(Qt::Key_A + (c.unicode() - 'A'));
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return Qt::Key(Qt::Key_0 + (c.unicode() - '0'));
  if (c == QLatin1Char(' ')) return Qt::Key_Space;
  return Qt::Key_unknown;
}

class EditorFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { namelor::testing::EnsureApp(); }

  void SetUp() override {
    window = std::make_unique<ListEditorWindow>(state);
    window->askYesNo = [this](const QString& t) {
      questions << t;
      return answers.isEmpty() ? false : answers.takeFirst();
    };
    window->showError = [this](const QString& t) { errors << t; };
    window->askSaveChanges = [this](const QString& t) {
      saveQuestions << t;
      return saveAnswers.isEmpty() ? YesNoCancel::No : saveAnswers.takeFirst();
    };
  }
  void TearDown() override { window.reset(); }

  void UseModel(DeviceModel m) { editorsetup::UseModel(state, m); }
  void UseModel17WithReference() {
    ASSERT_TRUE(editorsetup::UseModel17WithReference(state));
    window->FillGroups();
  }
  void Show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();  // no window manager under Xvfb does it
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  template <class T>
  T* Child(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* Edit1() { return Child<QLineEdit>("Edit1"); }

  // Types into the name field one character at a time: QTest::keyClicks
  // cannot send Cyrillic letters.
  void Type(const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, Edit1(), KeyOf(c), QString(c), Qt::NoModifier);
  }

  AppState state;
  std::unique_ptr<ListEditorWindow> window;
  QStringList questions;
  QList<bool> answers;
  // "Сохранить изменения в списке?": asked, and the answers (none left: "Нет").
  QStringList saveQuestions;
  QList<YesNoCancel> saveAnswers;
  QStringList errors;
};

}  // namespace namelor::editortest
