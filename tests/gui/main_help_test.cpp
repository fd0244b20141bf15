// The help pages built into the program and the help window.
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>

#include "main_test_support.h"

namespace namelor {
namespace {

using namespace namelor::testing;

QString PageSource(const QUrl& url) {
  QFile f(QLatin1Char(':') + url.path());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

TEST(HelpPagesTest, EveryHelpContextOfTheWindowsHasATopicWithATitle) {
  EnsureApp();
  for (int context : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24}) {
    SCOPED_TRACE(context);
    const QUrl url = HelpTopicUrl(context);
    ASSERT_FALSE(url.isEmpty());
    const QString html = PageSource(url);
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<title>[^<]+</title>"))));
    EXPECT_TRUE(PageSource(HelpContentsUrl()).contains(url.fileName())) << "not in the contents";
  }
  EXPECT_TRUE(HelpTopicUrl(0).isEmpty());
  EXPECT_TRUE(HelpTopicUrl(99).isEmpty());
}

TEST(HelpPagesTest, LinksLeadToExistingPages) {
  EnsureApp();
  std::vector<QUrl> pages{HelpContentsUrl()};
  for (int c = 1; c <= 30; ++c)
    if (!HelpTopicUrl(c).isEmpty()) pages.push_back(HelpTopicUrl(c));
  const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
  for (const QUrl& page : pages) {
    const QString html = PageSource(page);
    ASSERT_FALSE(html.isEmpty()) << page.toString().toStdString();
    for (auto it = href.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target))
          << page.toString().toStdString() << " -> " << target.toStdString();
    }
  }
}

TEST(HelpViewerTest, ShowsTheTopicOrTheContents) {
  EnsureApp();
  HelpViewer viewer;
  viewer.ShowTopic(6);
  EXPECT_EQ(viewer.CurrentPage(), HelpTopicUrl(6));
  EXPECT_TRUE(viewer.PageText().contains(QStringLiteral("Выбор СОМ-порта")));
  EXPECT_TRUE(viewer.windowTitle().contains(QStringLiteral("Последовательный порт")));
  viewer.ShowTopic(77);
  EXPECT_EQ(viewer.CurrentPage(), HelpContentsUrl());
  viewer.ShowTopic(16);
  viewer.ShowContents();
  EXPECT_EQ(viewer.CurrentPage(), HelpContentsUrl());
  EXPECT_TRUE(viewer.isVisible());
  viewer.close();
}

}  // namespace
}  // namespace namelor
