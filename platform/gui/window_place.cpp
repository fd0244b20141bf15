/*
 * Sizes and places windows, mostly as plain arithmetic on rectangles in screen coordinates. The
 * placing functions share one search, which tries many positions for a given size and keeps the
 * one that covers least of the calling window; around it they try shrinking the window or, for the
 * status bar, shifting the owner's rectangle. A separate event filter keeps chosen windows usable
 * while a modal window is open.
 */
#include "platform/gui/window_place.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace namelor {

void CenterOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The larger of frame and client size is used, since the frame may not be known before the
  // window is shown.
  const QSize frame = window->frameGeometry().size().expandedTo(window->size());
  window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

int TitleWidth(const QWidget* window) {
  QFont font = QApplication::font();
  font.setBold(true);
  // With a font 16 pixels high this adds 4 * 16 + 48 = 112 pixels to the text.
  const int frameControls = 4 * QFontMetrics(font).height() + 48;  // icon, three buttons, margins
  return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + frameControls;
}

void FixDialogSize(QWidget* dialog, QSize client) {
  // The layout is brought up to date first, so that the size hint counts the latest texts and
  // controls.
  if (QLayout* l = dialog->layout()) l->activate();
  // Takes the largest value in each direction; the title's height of 0 leaves it a say in the
  // width alone.
  dialog->setFixedSize(dialog->sizeHint().expandedTo(client).expandedTo(QSize(TitleWidth(dialog), 0)));
}

void KeepPlaceWhenHidden(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}

namespace {

class ModalPass final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) {
      auto* widget = qobject_cast<QWidget*>(watched);
      QWindow* modal = QGuiApplication::modalWindow();
      // Null until the widget has a native window; there is nothing to re-parent then.
      QWindow* own = widget ? widget->windowHandle() : nullptr;
      // Re-parenting re-evaluates the block at once (and unblocks).
      if (own && modal && modal != own) own->setTransientParent(modal);
    }
    // The event is only observed and still reaches the widget.
    return false;
  }
};

// The shared area in pixels, 0 when they only touch. Called with the same rectangle twice it gives
// that rectangle's own area, which PlaceBeside uses to compare sizes.
long long Overlap(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : static_cast<long long>(i.width()) * i.height();
}

bool Clear(const QRect& r, const std::vector<QRect>& keepClear) {
  return std::none_of(keepClear.begin(), keepClear.end(), [&](const QRect& k) { return r.intersects(k); });
}

// The place of `size` on `area` that covers the least of `caller`, nearest
// to the caller's right side; only places clear of `keepClear` when asked.
std::optional<QRect> LeastCovering(QSize size, const QRect& caller, const std::vector<QRect>& keepClear,
                                   const QRect& area, bool clearOnly) {
  const int w = size.width(), h = size.height();
  // QRect::right() is the last column inside, so right() + 1 is the first one beside it. For a
  // caller at x 100, 400 wide, and a window 200 wide, the candidates are 500, -100, 100 and 300:
  // to the right, to the left, left edges in line, right edges in line.
  std::vector<int> xs{caller.right() + 1, caller.left() - w, caller.left(), caller.right() + 1 - w};
  std::vector<int> ys{caller.top(), caller.bottom() + 1, caller.top() - h, caller.bottom() + 1 - h};
  for (int x = area.left(); x <= area.right() + 1 - w; x += 8) xs.push_back(x);
  for (int y = area.top(); y <= area.bottom() + 1 - h; y += 8) ys.push_back(y);
  // The grid of 8 may miss the last position that fits: on columns 0 to 1919 a width of 500 ends
  // at 1416, while 1420 is still possible.
  xs.push_back(area.right() + 1 - w);
  ys.push_back(area.bottom() + 1 - h);
  std::optional<QRect> best;
  long long bestOverlap = 0;
  int bestDistance = 0;
  for (int x : xs)
    for (int y : ys) {
      const QRect r(x, y, w, h);
      // Candidates off the area are dropped here, so the lists above need no checks; if none
      // remains the result is empty.
      if (!area.contains(r) || (clearOnly && !Clear(r, keepClear))) continue;
      const long long overlap = Overlap(r, caller);
      // Measured from the spot right of the caller with the tops in line; it decides only between
      // places that cover equally much.
      const int distance = std::abs(x - (caller.right() + 1)) + std::abs(y - caller.top());
      if (!best || overlap < bestOverlap || (overlap == bestOverlap && distance < bestDistance)) {
        best = r;
        bestOverlap = overlap;
        bestDistance = distance;
      }
    }
  return best;
}

}  // namespace

// The window is the filter's parent, so the filter is deleted with it.
void StayUsableUnderModalWindows(QWidget* window) { window->installEventFilter(new ModalPass(window)); }

QRect PlaceBeside(QSize size, QSize minimum, const QRect& caller, const std::vector<QRect>& keepClear,
                  const QRect& area) {
  // Both bounds matter below: std::clamp needs a size no larger than the area, and the shrinking
  // steps need a minimum no larger than the size.
  size = size.boundedTo(area.size());
  minimum = minimum.boundedTo(size);
  const std::optional<QRect> whole = LeastCovering(size, caller, keepClear, area, true);
  // A place that covers part of the caller is kept as a fallback, behind the shrunken ones that
  // cover nothing.
  if (whole && Overlap(*whole, caller) == 0) return *whole;

  // Beside the caller, narrower or lower than asked.
  const int top = std::clamp(caller.top(), area.top(), area.bottom() + 1 - size.height());
  const int left = std::clamp(caller.left(), area.left(), area.right() + 1 - size.width());
  const int right = area.right() - caller.right(), leftRoom = caller.left() - area.left();
  const int below = area.bottom() - caller.bottom(), above = caller.top() - area.top();
  std::vector<QRect> shrunk;
  // Each strip gives way in one direction only: 560 x 440 with 400 free columns on the right and a
  // minimum width of 360 becomes 400 x 440.
  if (right >= minimum.width()) shrunk.emplace_back(caller.right() + 1, top, std::min(right, size.width()), size.height());
  if (leftRoom >= minimum.width()) {
    const int w = std::min(leftRoom, size.width());
    shrunk.emplace_back(caller.left() - w, top, w, size.height());
  }
  if (below >= minimum.height()) shrunk.emplace_back(left, caller.bottom() + 1, size.width(), std::min(below, size.height()));
  if (above >= minimum.height()) {
    const int h = std::min(above, size.height());
    shrunk.emplace_back(left, caller.top() - h, size.width(), h);
  }
  // The largest strip wins; among equals the first stays, in the order right, left, below, above.
  std::optional<QRect> roomiest;
  for (const QRect& r : shrunk)
    if (area.contains(r) && Clear(r, keepClear) &&
        (!roomiest || Overlap(r, r) > Overlap(*roomiest, *roomiest)))
      roomiest = r;
  if (roomiest) return *roomiest;
  if (whole) return *whole;
  // Over the caller, smaller, down to the minimum, clear of the buttons.
  for (int step = 1; step <= 4; ++step) {
    // Goes down in quarters of the difference: from 560 x 440 to 360 x 240 the sizes are 510 x
    // 390, 460 x 340, 410 x 290 and 360 x 240.
    const QSize smaller(size.width() - (size.width() - minimum.width()) * step / 4,
                        size.height() - (size.height() - minimum.height()) * step / 4);
    if (const std::optional<QRect> r = LeastCovering(smaller, caller, keepClear, area, true)) return *r;
  }
  return LeastCovering(size, caller, keepClear, area, false).value_or(QRect(area.topLeft(), size));
}

QRect PlaceClearOfStatusBar(QSize size, QRect* owner, QRect bar, const QRect& area) {
  if (size.width() > area.width() || size.height() > area.height()) {
    // Larger than the screen: centred, over whatever it covers.
    QRect centred(QPoint(), size);
    centred.moveCenter(area.center());
    return centred;
  }
  // Passing the size as its own minimum rules out shrinking.
  QRect place = PlaceBeside(size, size, *owner, {bar}, area);
  if (!place.intersects(bar)) return place;
  // Lines the owner's lower edge up with the area's: 899 against 1079 gives 180 down. Only the
  // rectangle changes; moving the real window is left to the calling code, which must look at
  // *owner afterwards.
  const int down = area.bottom() - owner->bottom();
  owner->translate(0, down);
  bar.translate(0, down);
  return PlaceBeside(size, size, *owner, {bar}, area);
}

}  // namespace namelor
