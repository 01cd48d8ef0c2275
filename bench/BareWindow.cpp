// The floor of the start-up benchmark: a bare main window of the main
// window's size holding one text editor, built with the same flags.
#include "MainWindowSize.h"

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setCentralWidget(new QPlainTextEdit(&window));
  window.resize(kvalto::MainClientWidth, kvalto::MainClientHeight + kvalto::MainMenuBarHeight);
  window.show();
  return application.exec();
}
