// The floor of the start-up benchmark: a bare main window of the main
// window's size holding one text editor, built with the same flags.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setCentralWidget(new QPlainTextEdit(&window));
  window.resize(697, 412);  // the main window's size, menu bar included
  window.show();
  return application.exec();
}
