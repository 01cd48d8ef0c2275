#include "ScreenFit.h"

#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace kvalto {

namespace {

// A frame as window managers draw one, for a window that has not been framed
// yet.
const QMargins UsualFrame(4, 28, 4, 4);
// The least size a scrolled window can be given.
const QSize SmallestWindow(200, 150);

// Moves the child widgets of `window`, placed at fixed positions, onto a
// page of the window's size.
QWidget* takeChildren(QWidget* window, const QSize& size) {
  auto* page = new QWidget;
  page->setFixedSize(size);
  page->setAutoFillBackground(true);
  page->setPalette(window->palette());
  for (QObject* child : window->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget->isWindow()) continue;
    const QRect place = widget->geometry();
    const bool hidden = widget->isHidden();
    widget->setParent(page);
    widget->setGeometry(place);
    if (!hidden) widget->show();
  }
  return page;
}

}  // namespace

void FitOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen || window->findChild<QScrollArea*>(QStringLiteral("screenFitArea"), Qt::FindDirectChildrenOnly))
    return;
  const QSize fixed = window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
  const QWindow* handle = window->windowHandle();
  const QMargins known = handle ? handle->frameMargins() : QMargins();
  const QSize room = screen->availableGeometry().size().shrunkBy(known.isNull() ? UsualFrame : known);
  if (fixed.width() <= room.width() && fixed.height() <= room.height()) return;

  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("screenFitArea"));
  area->setFrameShape(QFrame::NoFrame);
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    QWidget* client = main->takeCentralWidget();
    area->setWidget(client);
    main->setCentralWidget(area);
  } else {
    area->setWidget(takeChildren(window, fixed));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
  }
  window->setMinimumSize(SmallestWindow);
  window->setMaximumSize(fixed);
  window->resize(fixed.boundedTo(room));
}

}  // namespace kvalto
