// How the windows turn the program's texts into what Qt shows.
#include <QRegularExpression>

#include "main_test_support.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/translations.h"

namespace namelor {
namespace {

TEST(BoxTextTest, CarriageReturnsBecomeLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"Запись имен в ЛОРИМ 10 возможна только \rпо четырехпроводной линии связи",
       "Запись имен в ЛОРИМ 10 возможна только \nпо четырехпроводной линии связи"},
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"\r\r", "\n\n"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(BoxText(in).toStdString(), want) << in;
}

TEST(QtFilterTest, PairsBecomeFilterLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"Список названий (*.lab)|*.lab", "Список названий (*.lab)"},
      {"Все файлы|*.*", "Все файлы (*.*)"},
      {"Списки|*.lab;*.lam|Все файлы (*)|*", "Списки (*.lab *.lam);;Все файлы (*)"},
      {"без шаблона", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(QtFilter(in).toStdString(), want) << in;
}

// Qt's file dialogs and standard buttons speak Russian once the program's
// translations are installed.
TEST(QtTranslationsTest, FileDialogAndButtonTextsAreRussian) {
  testing::EnsureApp();
  ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
  const std::pair<const char*, const char*> texts[] = {
      {"QFileDialog", "Look in:"},
      {"QFileDialog", "File &name:"},
      {"QPlatformTheme", "Cancel"},
      {"QPlatformTheme", "Close"},
  };
  for (auto [context, english] : texts) {
    const QString shown = QCoreApplication::translate(context, english);
    EXPECT_NE(shown, QString::fromLatin1(english)) << context << " " << english;
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("[А-Яа-я]")))) << shown.toStdString();
  }
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

}  // namespace
}  // namespace namelor
