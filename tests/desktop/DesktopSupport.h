// What the tests on a real desktop need of the X server beside the
// application: the true place of a window's frame, and real input; and the
// main window that most of them start from.
#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

namespace desktop_support {

/// Runs xdotool with `arguments` (real key presses and typing, through the
/// X server) and waits until it has sent them.
void xdotool(const QStringList& arguments);

/// Moves the pointer to `at` of `widget` and clicks there with the left
/// button, holding `key` if one is given.
void clickAt(QWidget* widget, QPoint at, const QString& key = {});

/// The screen area of the frame the window manager put around `window`, as
/// the X server has it; the window itself when it has no frame.
QRect frameOnScreen(const QWidget* window);

/// Whether `window` becomes the active window within a while: the window
/// manager gives it the keyboard, which on a loaded machine takes time.
bool becomesActive(QWidget* window);

/// The size of the whole X screen.
QSize screenSize();

/// What the tests of the main window on the desktop start from: a folder of
/// their own for the files they write, and before each test the main window
/// shown and active; after each test the windows are closed without the
/// question.
class MainWindowOnDesktop : public QObject {
  Q_OBJECT

 protected:
  QTemporaryDir dir_;

 protected slots:
  void initTestCase();
  void init();
  void cleanup();
};

}  // namespace desktop_support
