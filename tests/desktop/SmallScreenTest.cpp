// The main window and the simulator window on a screen that may be smaller
// than they are: each fits the screen, frame and all, and every part of it
// can still be brought into view. Run offscreen (an 800x600 screen) and on
// real desktops of several sizes and scales.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "SimulatorWindow.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

bool onDesktop() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// The window's frame, in the screen's own pixels, and the screen's.
QRect frameOf(const QWidget* window) {
  if (onDesktop()) return desktop_support::frameOnScreen(window);
  return window->frameGeometry();
}

QRect screenArea(const QWidget* window) {
  if (onDesktop()) return QRect(QPoint(), desktop_support::screenSize());
  return window->screen()->availableGeometry();
}

// Waits until a window manager has framed `window` and placed it.
bool settled(QWidget* window) {
  if (!QTest::qWaitForWindowExposed(window)) return false;
  if (!onDesktop()) return true;
  // A window left without a frame shows in the placement checks that follow.
  static_cast<void>(
      QTest::qWaitFor([window] { return desktop_support::frameOnScreen(window).size() != window->size(); }, 3000));
  QTest::qWait(400);
  return true;
}

}  // namespace

class SmallScreenTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<kvalto::SimulatorWindow> simulator_;

 private slots:
  void init() { kvalto::CreateWindows(); }

  void cleanup() {
    simulator_.reset();
    testing_support::closeWindows();
  }

  void windowsFitTheScreen_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("client");  // the client area as its layout gives it
    QTest::newRow("main window") << "main" << QSize(697, 390);
    QTest::newRow("simulator") << "simulator" << QSize(780, 686);
  }

  void windowsFitTheScreen() {
    QFETCH(QString, window);
    QFETCH(QSize, client);
    QWidget* shown = Form1;
    if (window == "simulator") {
      simulator_ = std::make_unique<kvalto::SimulatorWindow>();
      shown = simulator_.get();
    }
    shown->show();
    QVERIFY(settled(shown));
    const QRect frame = frameOf(shown);
    const QRect screen = screenArea(shown);
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("frame %1x%2 at %3,%4 on %5x%6")
                                                    .arg(frame.width()).arg(frame.height()).arg(frame.x())
                                                    .arg(frame.y()).arg(screen.width()).arg(screen.height())));

    // The window as its layout gives it, with the frame about it, in the
    // screen's pixels.
    const int menu = window == "main" ? Form1->menuBar()->height() : 0;
    const qreal scale = shown->devicePixelRatio();
    const QSize designed = (QSizeF(client.width(), client.height() + menu) * scale).toSize();
    const QSize framed = designed + frame.size() - (QSizeF(shown->size()) * scale).toSize();
    const bool fits = framed.width() <= screen.width() && framed.height() <= screen.height();

    auto* area = shown->findChild<QScrollArea*>();
    QCOMPARE(area == nullptr, fits);
    if (fits) {
      // Nothing changes where the window fits as it is.
      QCOMPARE(shown->minimumSize(), shown->maximumSize());
      return;
    }
    // The whole client area can be scrolled into view, its far corner too,
    // and the window grows no bigger than its layout.
    QWidget* page = area->widget();
    QCOMPARE(page->size(), client);
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const QPoint corner = page->mapTo(area->viewport(), QPoint(client.width() - 1, client.height() - 1));
    QVERIFY(area->viewport()->rect().contains(corner));
    QCOMPARE(shown->maximumSize(), QSize(client.width(), client.height() + menu));
  }
};

QTEST_MAIN(SmallScreenTest)
#include "SmallScreenTest.moc"
