// The program's file dialogs in Russian whatever the system's locale: sizes
// and dates in the program's locale, columns wide enough for their texts.
#include <QAbstractItemModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTreeView>

#include "main_test_support.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/translations.h"

namespace namelor {
namespace {

using namespace namelor::testing;

// The row of `name` in the dialog's detail view, once the folder was read
// and the file's size is known.
QModelIndex RowOf(QTreeView* view, const QString& name) {
  for (int wait = 0; wait < 500; ++wait) {
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      const QModelIndex i = model->index(r, 0, view->rootIndex());
      if (i.data().toString() == name && !i.siblingAtColumn(1).data().toString().isEmpty()) return i;
    }
    QTest::qWait(10);
  }
  return {};
}

TEST(FileDialogTextsTest, SizesAndDatesAreInTheProgramsLocaleAndWhole) {
  EnsureApp();
  InstallQtTranslations(*QCoreApplication::instance());  // as the program does
  TempDir config;
  ScopedEnv configHome("XDG_CONFIG_HOME", config.Path());
  const QLocale before;
  UseRussianLocale();
  TempDir dir;
  WriteFile(dir / "list.lab", std::string(4338, '\0'));
  WriteFile(dir / "small.lam", std::string(306, '\0'));

  SaveFileDialog dialog(nullptr, QStringLiteral("Сохранить как"), QString::fromStdString(dir.Path()));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.show();
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  const QModelIndex list = RowOf(view, QStringLiteral("list.lab"));
  const QModelIndex small = RowOf(view, QStringLiteral("small.lam"));
  ASSERT_TRUE(list.isValid());
  ASSERT_TRUE(small.isValid());
  EXPECT_EQ(list.siblingAtColumn(1).data().toString(), QStringLiteral("4,2 кБ"));
  EXPECT_EQ(small.siblingAtColumn(1).data().toString(), QStringLiteral("306 Б"));
  const QDateTime modified = QFileInfo(QString::fromStdString(dir / "list.lab")).lastModified();
  EXPECT_EQ(list.siblingAtColumn(3).data().toString(),
            QLocale(QLocale::Russian, QLocale::Russia).toString(modified, QLocale::ShortFormat));

  QTest::qWait(50);  // the columns follow their contents
  SaveScreenOfAll("screen-file-dialog");
  const QFontMetrics fm(view->font());
  for (int column = 1; column <= 3; ++column) {
    SCOPED_TRACE(column);
    const QString text = list.siblingAtColumn(column).data().toString();
    EXPECT_FALSE(text.contains(QStringLiteral("KiB")) || text.contains(QStringLiteral("unknown"))) << text.toStdString();
    EXPECT_GE(view->header()->sectionSize(column), fm.horizontalAdvance(text)) << text.toStdString();
  }
  dialog.reject();
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace namelor
