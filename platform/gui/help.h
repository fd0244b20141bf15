// Help by context number: the help pages built into the program, the small
// window that shows them, and F1 in every window.
//
// A window, a control or a menu item carries its help context as the
// property "helpContext" (SetHelpContext). F1 opens the context of the
// highlighted menu item, or else of the first widget, from the one with the
// keyboard focus up to its window, that has one. Without any, the key is
// left to the window.
#pragma once

#include <QObject>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace namelor {

inline constexpr char kHelpContextProperty[] = "helpContext";

void SetHelpContext(QObject* widgetOrAction, int context);
// 0 when the object carries none.
int HelpContextOf(const QObject* object);
// The context that F1 opens for a key press that `receiver` got; 0 for none.
int HelpContextForKey(QObject* receiver);

// The page of a help context ("qrc:/help/topic_<n>.html"); nothing for a
// context without a page.
QUrl HelpTopicUrl(int context);
QUrl HelpContentsUrl();

class HelpService {
 public:
  virtual ~HelpService() = default;
  // The topic of the context; the contents when there is no such topic.
  virtual void ShowTopic(int context) = 0;
  virtual void ShowContents() = 0;
};

// The help window: a page browser with "Содержание", "Назад" and "Закрыть".
// A window of its own that no modal window blocks: it can be read, scrolled
// and followed by links while any dialog waits. It opens beside the window
// it was asked from, wholly on the screen and clear of that window's buttons.
class HelpViewer : public QWidget, public HelpService {
  Q_OBJECT
 public:
  explicit HelpViewer(QWidget* parent = nullptr);
  void ShowTopic(int context) override;
  void ShowContents() override;
  QUrl CurrentPage() const;
  QString PageText() const;

 protected:
  // Escape closes the window, as in a dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Open(const QUrl& url);
  // Moves the window beside `caller` (platform/gui/window_place.h).
  void PlaceBeside(const QWidget* caller);
  QTextBrowser* browser_;
};

// Installed on the application: F1 in any window asks `help` for the topic.
class HelpKeyFilter : public QObject {
 public:
  HelpKeyFilter(HelpService& help, QObject* parent = nullptr) : QObject(parent), help_(help) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HelpService& help_;
};

}  // namespace namelor
