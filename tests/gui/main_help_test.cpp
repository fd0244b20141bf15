// The help pages built into the program and the help window.
#include <QAbstractButton>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QWindow>

#include "main_test_support.h"
#include "names/gui/list_editor_window.h"
#include "platform/gui/window_place.h"
#include "tests/editor_setup.h"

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
  for (int context : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25}) {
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
  // The page on the port tells of the device list and of the network port.
  for (const char* words : {"Назначить", "Сетевой порт", "RFC 2217", "порт компьютера"})
    EXPECT_TRUE(viewer.PageText().contains(QString::fromUtf8(words))) << words;
  viewer.ShowTopic(77);
  EXPECT_EQ(viewer.CurrentPage(), HelpContentsUrl());
  viewer.ShowTopic(16);
  viewer.ShowContents();
  EXPECT_EQ(viewer.CurrentPage(), HelpContentsUrl());
  EXPECT_TRUE(viewer.isVisible());
  // Escape in the page closes the window.
  QTest::keyClick(viewer.findChild<QTextBrowser*>(QStringLiteral("HelpText")), Qt::Key_Escape);
  EXPECT_FALSE(viewer.isVisible());
}

// A click as the window system delivers it: a window blocked by a modal one
// does not get it.
void ClickAt(QWidget* window, QPoint inWindow) {
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
}
void Click(QAbstractButton* button) {
  ClickAt(button->window(), button->mapTo(button->window(), button->rect().center()));
}

// The middle of the first link on the shown page, in the window's coordinates.
std::optional<QPoint> FirstLink(QTextBrowser* browser, QString* target) {
  for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.charFormat().isAnchor() || f.length() < 2) continue;
      *target = f.charFormat().anchorHref();
      QTextCursor c(browser->document());
      c.setPosition(f.position() + 1);
      const QPoint inViewport = browser->cursorRect(c).center();
      return browser->viewport()->mapTo(browser->window(), inViewport);
    }
  return std::nullopt;
}

// F1 in the modal editor opens the help beside it; the help then takes
// clicks, links and keys while the editor waits, whatever is pressed.
TEST(HelpViewerTest, WorksWhileTheModalEditorWaitsAndOpensClearOfItsButtons) {
  EnsureApp();
  AppState state;
  editorsetup::UseModel(state, DeviceModel::Model10Extensible);
  ListEditorWindow editor(state);
  editor.SetHelpContext(15);
  HelpViewer help;
  QObject::connect(&editor, &ListEditorWindow::helpRequested, &help, [&help](int context) { help.ShowTopic(context); });
  auto* browser = help.findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  ASSERT_NE(browser, nullptr);
  QPushButton* contents = nullptr;
  for (QPushButton* b : help.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Содержание")) contents = b;
  ASSERT_NE(contents, nullptr);

  WithModal([&] { editor.exec(); },
            [&](QWidget* modal) {
              ASSERT_EQ(modal, &editor);
              QTest::keyClick(&editor, Qt::Key_F1);
              ASSERT_TRUE(help.isVisible());
              ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
              EXPECT_EQ(help.CurrentPage(), HelpTopicUrl(15));
              EXPECT_EQ(help.windowModality(), Qt::NonModal);

              // Wholly on the screen and clear of the editor's buttons.
              const QRect screen = editor.screen()->availableGeometry();
              EXPECT_TRUE(screen.contains(help.frameGeometry())) << "help off the screen";
              for (const QAbstractButton* b : editor.findChildren<QAbstractButton*>()) {
                if (!b->isVisible()) continue;
                EXPECT_FALSE(help.frameGeometry().intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                    << "covers " << b->text().toStdString();
              }
              SaveScreenOfAll("Help-over-editor");

              help.resize(help.width(), 260);  // lower than its pages
              for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                Click(contents);
                ASSERT_EQ(help.CurrentPage(), HelpContentsUrl()) << "the button took no click";
                QString target;
                const std::optional<QPoint> link = FirstLink(browser, &target);
                ASSERT_TRUE(link.has_value());
                ClickAt(&help, *link);
                EXPECT_EQ(help.CurrentPage().fileName(), target) << "the link took no click";
                // Scrolling by key.
                browser->verticalScrollBar()->setValue(0);
                browser->setFocus();
                QTest::keyClick(help.windowHandle(), Qt::Key_End);
                ASSERT_GT(browser->verticalScrollBar()->maximum(), 0) << "a page taller than the window";
                EXPECT_EQ(browser->verticalScrollBar()->value(), browser->verticalScrollBar()->maximum());
                // F1 again in the editor: its topic comes back in the same window.
                QTest::keyClick(&editor, Qt::Key_F1);
                EXPECT_EQ(help.CurrentPage(), HelpTopicUrl(15));
              }
              editor.accept();
            });
  help.close();
}

TEST(PlaceBesideTest, BesideWhenThereIsRoomElseShrunkElseClearOfTheButtons) {
  const QRect screen(0, 0, 1024, 768);
  const QSize want(560, 440), least(360, 240);
  struct Case {
    const char* what;
    QRect caller;
    std::vector<QRect> buttons;
    QRect expected;
  };
  const Case cases[] = {
      {"room on the right", QRect(0, 100, 400, 300), {}, QRect(400, 100, 560, 440)},
      {"room on the left only", QRect(600, 100, 400, 300), {}, QRect(40, 100, 560, 440)},
      {"low on the screen: lifted onto it", QRect(0, 600, 400, 100), {}, QRect(400, 328, 560, 440)},
      {"right side too narrow: shrunk to it", QRect(200, 100, 420, 500), {}, QRect(620, 100, 404, 440)},
      {"no room beside: where it covers least of the caller, clear of its buttons", QRect(100, 50, 824, 700),
       {QRect(700, 600, 100, 30), QRect(820, 600, 100, 30)}, QRect(464, 0, 560, 440)},
      {"the same with a button in that corner", QRect(100, 50, 824, 700), {QRect(900, 60, 100, 30)},
       QRect(0, 0, 560, 440)},
      {"a caller as large as the screen, buttons from x 500: smaller, left of them", QRect(0, 0, 1024, 768),
       {QRect(500, 0, 100, 768)}, QRect(40, 0, 460, 340)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect r = PlaceBeside(want, least, c.caller, c.buttons, screen);
    EXPECT_EQ(r, c.expected);
    EXPECT_TRUE(screen.contains(r));
    for (const QRect& b : c.buttons) EXPECT_FALSE(r.intersects(b));
  }
  // A screen smaller than the window: the window fits the screen.
  EXPECT_EQ(PlaceBeside(want, least, QRect(0, 0, 300, 200), {}, QRect(0, 0, 500, 400)).size(), QSize(500, 400));
}

// The list editor over the centred main window: its status bar, which
// carries the editor's hints, stays in sight; on a low screen the main
// window goes down to the screen's foot and the editor sits above the bar.
TEST(WindowPlaceTest, AWindowLeavesTheMainWindowsStatusBarInSight) {
  struct Case {
    const char* what;
    QRect area;
    QSize editor;
    bool ownerMoves;
  };
  const Case cases[] = {
      {"1366x768 with a task bar: the main window goes down", QRect(0, 0, 1366, 728), QSize(965, 665), true},
      {"1280x1024: room above the bar", QRect(0, 0, 1280, 1024), QSize(965, 600), false},
      {"2560x1440: room beside the main window", QRect(0, 0, 2560, 1400), QSize(965, 665), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QRect owner(0, 0, 580, 320);
    owner.moveCenter(c.area.center());
    const QRect before = owner;
    const QRect bar(owner.left() + 3, owner.bottom() - 24, owner.width() - 6, 22);
    const QRect place = PlaceClearOfStatusBar(c.editor, &owner, bar, c.area);
    EXPECT_EQ(place.size(), c.editor);
    EXPECT_TRUE(c.area.contains(place));
    EXPECT_TRUE(c.area.contains(owner));
    EXPECT_EQ(owner != before, c.ownerMoves);
    EXPECT_EQ(owner.left(), before.left());
    EXPECT_FALSE(place.intersects(bar.translated(owner.topLeft() - before.topLeft())));
  }
  // A window larger than the screen is centred and moves nothing.
  QRect owner(110, 140, 580, 320);
  const QRect place = PlaceClearOfStatusBar(QSize(961, 638), &owner, QRect(113, 436, 574, 22), QRect(0, 0, 800, 600));
  EXPECT_EQ(place, QRect(-81, -19, 961, 638));
  EXPECT_EQ(owner, QRect(110, 140, 580, 320));
}

}  // namespace
}  // namespace namelor
