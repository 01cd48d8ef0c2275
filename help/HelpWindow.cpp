#include "HelpWindow.h"

#include "Centring.h"
#include "Fonts.h"
#include "WindowChrome.h"

#include <QPlainTextEdit>

namespace kvalto {

void HelpWindow::setUp(QPlainTextEdit* text, const QString& lines, int pixels, bool bold) {
  SetFixedFrame(this, TitleButtons::Close);
  CentreOnFirstShow(this);
  // Closing the main window ends the program, help windows open or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(size());
  setFont(UiFont(11));
  SetButtonFaceBackground(this);
  text->setFont(UiFont(pixels, bold));
  text->setPlainText(lines);
}

void HelpWindow::showHelp() {
  show();
  raise();
  activateWindow();
}

}  // namespace kvalto
