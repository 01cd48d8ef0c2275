#include "Centring.h"

#include "ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace kvalto {

namespace {

// Centres the frame of `window`, `margins` around it, on the desktop. The
// window is placed by its client area, from which the margins are measured,
// and at the size it is fixed to: while a window manager maps a window, the
// size it reports can be a passing one.
// A placement other than the centre gives the frame's corner itself.
void placeFramed(QWidget* window, const QMargins& margins, const FramePlacement& placement = {}) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QSize size = window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
  const QSize frame = size.grownBy(margins);
  const QRect desktop = screen->virtualGeometry();
  std::optional<QPoint> corner = placement ? placement(frame) : std::nullopt;
  if (!corner)
    corner = QPoint(desktop.x() + std::max(0, (desktop.width() - frame.width()) / 2),
                    desktop.y() + std::max(0, (desktop.height() - frame.height()) / 2));
  window->setGeometry(QRect(*corner + QPoint(margins.left(), margins.top()), size));
}

// Whether a window manager has reported the frame: while it is still
// building the frame, the margins can come out empty or even negative.
bool frameKnown(const QMargins& m) {
  return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

// Watches a window that was centred before its frame was known. The window
// manager frames the window as it maps it and reports the frame's margins;
// at the first event of the window after that, it is centred again with
// them. While it maps, openbox can report a passing split of the same frame
// (all of it on the right and bottom, say), so margins that change again
// place the window again, a few times at most; a window the user moves keeps
// its margins and is left where it is put. The watch ends when the window is
// first hidden. (Without a window manager no margins come, and the first
// place stays.)
class FrameWatch : public QObject {
 public:
  FrameWatch(QWidget* window, FramePlacement placement)
      : QObject(window), window_(window), placement_(std::move(placement)) {
    window->windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) return finish(watched);
    const QMargins margins = window_->windowHandle()->frameMargins();
    if (!frameKnown(margins) || margins == placedWith_) return false;
    placedWith_ = margins;
    placeFramed(window_, margins, placement_);
    if (++placings_ == MaxPlacings) finish(watched);
    return false;
  }

 private:
  static constexpr int MaxPlacings = 4;

  bool finish(QObject* watched) {
    watched->removeEventFilter(this);
    deleteLater();
    return false;
  }

  QWidget* window_;
  FramePlacement placement_;
  QMargins placedWith_;
  int placings_ = 0;
};

// Places a window at its first show, then ends.
class FirstShowWatch : public QObject {
 public:
  FirstShowWatch(QWidget* window, FirstPlace place, std::function<void()> firstShown, FramePlacement placement)
      : QObject(window),
        window_(window),
        place_(place),
        firstShown_(std::move(firstShown)),
        placement_(std::move(placement)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Show) return false;
    window_->removeEventFilter(this);
    if (firstShown_) firstShown_();
    if (place_ == FirstPlace::FitAndCentre) FitOnScreen(window_);
    PlaceFramed(window_, placement_);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
  FirstPlace place_;
  std::function<void()> firstShown_;
  FramePlacement placement_;
};

}  // namespace

void CentreOnFirstShow(QWidget* window, FirstPlace place, std::function<void()> firstShown) {
  new FirstShowWatch(window, place, std::move(firstShown), {});
}

void PlaceOnFirstShow(QWidget* window, FirstPlace place, FramePlacement placement) {
  new FirstShowWatch(window, place, {}, std::move(placement));
}

void CentreOnDesktop(QWidget* window) { PlaceFramed(window, {}); }

void PlaceFramed(QWidget* window, const FramePlacement& placement) {
  QWindow* handle = window->windowHandle();
  const QMargins margins = handle ? handle->frameMargins() : QMargins();
  const bool known = frameKnown(margins);
  placeFramed(window, known ? margins : QMargins(), placement);
  if (handle && !known) new FrameWatch(window, placement);
}

}  // namespace kvalto
