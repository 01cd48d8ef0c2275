#include "WindowChrome.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kvalto {

void SetFixedFrame(QWidget* window, TitleButtons buttons, Qt::WindowFlags extra) {
  Qt::WindowFlags flags = Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  switch (buttons) {
  case TitleButtons::Close: flags |= Qt::Dialog | Qt::CustomizeWindowHint; break;
  case TitleButtons::MinimiseMaximiseClose: flags |= Qt::WindowMaximizeButtonHint; [[fallthrough]];
  case TitleButtons::MinimiseClose: flags |= Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint; break;
  }
  window->setWindowFlags(flags | extra);
}

void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void SetButtonFaceBackground(QWidget* widget) {
  widget->setBackgroundRole(QPalette::Button);
  widget->setAutoFillBackground(true);
}

}  // namespace kvalto
