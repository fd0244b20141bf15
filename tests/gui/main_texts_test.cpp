// How the windows turn the program's texts into what Qt shows.
#include <QRegularExpression>
#include <QStringList>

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

// The save dialog refuses a folder that takes no new file, says why and
// stays open; a folder that takes one closes it, and nothing is left there.
TEST(SaveFileDialogTest, RefusesAFolderThatTakesNoNewFileAndStaysOpen) {
  testing::EnsureApp();
  InstallQtTranslations(*QCoreApplication::instance());
  testing::TempDir dir;
  const QString folder = QDir::fromNativeSeparators(QString::fromStdString(dir.Path()));
  EXPECT_TRUE(FolderRefusal(folder).isEmpty());
  SaveFileDialog dialog(nullptr, QStringLiteral("Сохранить как"), folder);
  dialog.setNameFilters({QStringLiteral("Список названий (*.l17)"), QStringLiteral("Текст CSV (*.csv)")});
  QStringList refused;
  dialog.refuse = [&](const QString& text) { refused << text; };
  dialog.show();
  testing::SaveScreen(&dialog, "SaveDialog");

  // No one may make a file in /proc, not even root.
  dialog.selectFile(QStringLiteral("/proc/Котельная.l17"));
  dialog.accept();
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].startsWith(QStringLiteral("Нельзя сохранить файл в папку /proc: "))) << refused[0].toStdString();
  EXPECT_GT(refused[0].size(), QStringLiteral("Нельзя сохранить файл в папку /proc: ").size()) << "the reason";
  EXPECT_TRUE(dialog.isVisible());

  dialog.selectFile(folder + QStringLiteral("/Котельная.l17"));
  dialog.accept();
  EXPECT_EQ(refused.size(), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selectedFiles(), QStringList{folder + QStringLiteral("/Котельная.l17")});
  EXPECT_TRUE(dir.Names().empty()) << "the trial file is gone";
}

}  // namespace
}  // namespace namelor
