/*
 * Works out both windows' corners, trying the main window's right, then its left, then an overlap.
 */
#include "SideBySide.h"

#include <algorithm>

namespace kvalto {

SideBySide PlaceBeside(const QRect& screen, const QRect& mainFrame, const QSize& frame) {
  const int top =
      std::clamp(mainFrame.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height()));
  // QRect::right() is the last pixel inside, hence + 1: a frame 800 wide at 0 gives x 800.
  if (mainFrame.right() + 1 + frame.width() <= screen.right() + 1) return {{mainFrame.right() + 1, top}, {}};
  if (mainFrame.left() - frame.width() >= screen.left()) return {{mainFrame.left() - frame.width(), top}, {}};
  const QPoint corner(std::max(screen.left(), screen.right() + 1 - frame.width()), top);
  if (mainFrame.left() == screen.left()) return {corner, {}};
  return {corner, QPoint(screen.left(), mainFrame.top())};
}

}  // namespace kvalto
