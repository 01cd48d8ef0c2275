// Start-up: the main window, then the about, command help and program help
// windows, hidden; the main window is shown and the loop runs until it closes.
#include "Resources.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kvalto::ApplicationIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("kvalto"));
  kvalto::CreateWindows();
  Form1->show();
  application.exec();
  kvalto::DestroyWindows();
  return 0;
}
