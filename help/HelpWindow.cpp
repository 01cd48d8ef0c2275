#include "HelpWindow.h"

#include "Centring.h"
#include "Fonts.h"

#include <QPlainTextEdit>

namespace kvalto {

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
  CentreOnDesktop(this);
}

}  // namespace kvalto
