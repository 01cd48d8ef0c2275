#include "Centring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kvalto {

void CentreOnDesktop(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->virtualGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(desktop.x() + std::max(0, (desktop.width() - size.width()) / 2),
               desktop.y() + std::max(0, (desktop.height() - size.height()) / 2));
}

}  // namespace kvalto
