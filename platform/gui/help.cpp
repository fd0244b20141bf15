/*
 * Keeps a help number on widgets and actions as a dynamic property, works out which number applies
 * to a key press, and shows the matching built-in page. F1 reaches the key filter, which asks for
 * the context of the receiving widget and passes a positive one to the help service. In the
 * viewer, topics, contents and the contents button all go through one function that loads the
 * page, places the window beside its caller, shows it and brings it to the front.
 */
#include "platform/gui/help.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/gui/window_place.h"

namespace namelor {

void SetHelpContext(QObject* object, int context) {
  if (object) object->setProperty(kHelpContextProperty, context);
}

// A null object, a missing property and a value that is no number all give 0, so callers can pass
// activeAction() unchecked, and 0 cannot serve as a real context.
int HelpContextOf(const QObject* object) {
  if (!object) return 0;
  const QVariant v = object->property(kHelpContextProperty);
  return v.isValid() ? v.toInt() : 0;
}

int HelpContextForKey(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return 0;
  // In a menu: the highlighted item, else the submenu it sits in.
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    if (int c = HelpContextOf(menu->activeAction())) return c;
    // The search ends here for a menu: with no number on either action the result is 0, and the
    // parents of the menu are not tried.
    return HelpContextOf(menu->menuAction());
  }
  if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
    // Unlike a menu, a bar without a numbered active item goes on to the walk through its parents
    // below.
    if (int c = HelpContextOf(bar->activeAction())) return c;
  }
  // The control, its parents, up to and including its window.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (int c = HelpContextOf(w)) return c;
    // Stops at the window, so a dialog without a context does not take the one of the window that
    // owns it.
    if (w->isWindow()) break;
  }
  return 0;
}

QUrl HelpTopicUrl(int context) {
  const QString name = QStringLiteral("/help/topic_%1.html").arg(context);
  // The same page has two spellings: QFile wants ":/help/topic_12.html", the browser
  // "qrc:/help/topic_12.html". The empty URL tells ShowTopic to fall back to the contents.
  if (context <= 0 || !QFile::exists(QLatin1Char(':') + name)) return {};
  return QUrl(QStringLiteral("qrc:") + name);
}

QUrl HelpContentsUrl() { return QUrl(QStringLiteral("qrc:/help/contents.html")); }

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(QStringLiteral("Справка"));
  setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window
  resize(560, 440);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(false);
  auto* contents = new QPushButton(QStringLiteral("Содержание"), this);
  auto* back = new QPushButton(QStringLiteral("Назад"), this);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  for (QPushButton* b : {contents, back, close}) b->setAutoDefault(false);
  connect(contents, &QPushButton::clicked, this, [this] { Open(HelpContentsUrl()); });
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Runs after each change of page, by link, button or Open, so the title follows the page; a page
  // without a title gets the bare word.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Справка") : QStringLiteral("Справка: ") + title);
  });
  // The signal connected above comes only with a change in the history, so the starting state is
  // set by hand.
  back->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_, 1);
  StayUsableUnderModalWindows(this);
}

void HelpViewer::ShowTopic(int context) {
  const QUrl url = HelpTopicUrl(context);
  Open(url.isEmpty() ? HelpContentsUrl() : url);
}

void HelpViewer::ShowContents() { Open(HelpContentsUrl()); }

void HelpViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

QUrl HelpViewer::CurrentPage() const { return browser_->source(); }

QString HelpViewer::PageText() const { return browser_->toPlainText(); }

void HelpViewer::Open(const QUrl& url) {
  browser_->setSource(url);
  // The window asked from: the modal one when there is one, else the active one.
  const QWidget* caller = QApplication::activeModalWidget();
  if (!caller || caller == this) caller = QApplication::activeWindow();
  // A viewer that is already visible and active stays where the user put it; it is placed only
  // when hidden or when another window is in front.
  const bool place = caller && caller != this && (!isVisible() || !isActiveWindow());
  if (place) PlaceBeside(caller);
  const QSize frame = frameGeometry().size() - geometry().size();
  show();
  // The first showing tells the frame's size: the place is worked out again with it.
  if (place && frameGeometry().size() - geometry().size() != frame) PlaceBeside(caller);
  raise();
  activateWindow();
}

void HelpViewer::PlaceBeside(const QWidget* caller) {
  const QScreen* screen = caller->screen();
  if (!screen) return;
  std::vector<QRect> buttons;
  // findChildren also goes into dialogs owned by the caller; comparing window() leaves out their
  // buttons.
  for (const QAbstractButton* b : caller->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->window() == caller)
      buttons.emplace_back(b->mapToGlobal(QPoint(0, 0)), b->size());
  // The frame the window manager adds (known once the window was shown).
  const QSize frame = frameGeometry().size() - geometry().size();
  // A hidden viewer asks for 560 x 440, a visible one keeps its current size. The qualified name
  // is needed because the member function of the same name hides the free one.
  const QRect place = namelor::PlaceBeside((isVisible() ? size() : QSize(560, 440)) + frame, QSize(360, 240) + frame,
                                           caller->frameGeometry(), buttons, screen->availableGeometry());
  // The computed place includes the frame while resize() takes the client size, so the frame comes
  // off again.
  resize(place.size() - frame);
  move(place.topLeft());  // a window's position is that of its frame
}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // An application-wide filter also sees the key on its way to the QWindow; only the delivery to
    // a widget counts. F1 with a modifier passes through.
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && watched->isWidgetType()) {
      // A window without a help context keeps the key for itself.
      const int context = HelpContextForKey(watched);
      if (context > 0) {
        help_.ShowTopic(context);
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace namelor
