// Start-up: the main window, then the about, command help and program help
// windows, hidden; the main window is shown and the loop runs until it closes.
#include "Resources.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kvalto::ApplicationIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("kvalto"));
  Form1 = new TForm1;
  Form2 = new TForm2;
  Form3 = new TForm3;
  Form4 = new TForm4;
  Form1->show();
  application.exec();
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  return 0;
}
