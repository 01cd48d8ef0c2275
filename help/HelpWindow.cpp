#include "HelpWindow.h"

#include "Fonts.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

namespace kvalto {

void centreOnDesktop(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->virtualGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(desktop.x() + std::max(0, (desktop.width() - size.width()) / 2),
               desktop.y() + std::max(0, (desktop.height() - size.height()) / 2));
}

void HelpWindow::setUp(QPlainTextEdit* text, const QString& lines, int pixels, bool bold) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // Closing the main window ends the program, help windows open or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(size());
  setFont(UiFont(11));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  text->setFont(UiFont(pixels, bold));
  text->setPlainText(lines);
}

void HelpWindow::showHelp() {
  show();
  raise();
  activateWindow();
}

void HelpWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  centreOnDesktop(this);
}

}  // namespace kvalto
