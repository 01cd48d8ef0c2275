// Where the four windows appear and how big the main window is, measured on
// a real X server with a window manager: the frames it draws count.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

using desktop_support::frameOnScreen;
using testing_support::answering;
using testing_support::closeWindows;

namespace {

// Waits until the window manager has framed `window` and whatever moves its
// first showing makes are done.
bool settled(QWidget* window) {
  if (!QTest::qWaitForWindowExposed(window)) return false;
  const bool framed = QTest::qWaitFor([window] { return frameOnScreen(window).size() != window->size(); }, 3000);
  QTest::qWait(400);
  return framed;
}

// Empty when the frame of `window` stands in the middle of the screen, within
// a pixel; otherwise what is wrong.
QString offCentre(const QWidget* window) {
  const QRect frame = frameOnScreen(window);
  const QSize screen = desktop_support::screenSize();
  const QPoint centred(std::max(0, (screen.width() - frame.width()) / 2),
                       std::max(0, (screen.height() - frame.height()) / 2));
  if (std::abs(frame.x() - centred.x()) <= 1 && std::abs(frame.y() - centred.y()) <= 1) return {};
  return QStringLiteral("frame %1x%2 at %3,%4 on a %5x%6 screen; centred is %7,%8")
      .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
      .arg(screen.width()).arg(screen.height()).arg(centred.x()).arg(centred.y());
}

}  // namespace

class WindowGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvalto::CreateWindows();
    Form1->show();
    QVERIFY(settled(Form1));
  }

  void cleanup() { closeWindows(); }

  void firstShowingIsCentredWithTheFrame_data() {
    QTest::addColumn<QString>("window");
    for (const char* name : {"Form1", "Form2", "Form3", "Form4"}) QTest::newRow(name) << name;
  }

  void firstShowingIsCentredWithTheFrame() {
    QFETCH(QString, window);
    QString wrong;
    if (window == "Form1") {
      wrong = offCentre(Form1);
    } else if (window == "Form2") {
      // The about window is modal: measured while it is open.
      bool framed = false;
      answering({{[&](QWidget* about) {
                  framed = settled(about);
                  wrong = offCentre(about);
                  about->close();
                }}},
                [] { Form1->N12->trigger(); });
      QVERIFY(framed);
    } else {
      QWidget* help = window == "Form3" ? static_cast<QWidget*>(Form3) : Form4;
      (window == "Form3" ? Form1->N10 : Form1->N11)->trigger();
      QVERIFY(settled(help));
      wrong = offCentre(help);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
  }

  void clientAreaIsExactlyBelowTheMenuBar() {
    const int menu = Form1->MainMenu1->height();
    QVERIFY(menu > 0);
    QCOMPARE(Form1->centralWidget()->geometry(), QRect(0, menu, 697, 390));
    QCOMPARE(Form1->size(), QSize(697, menu + 390));

    // What the X server shows: the window's last row is the client area's
    // background, not a strip of the window behind it.
    const QImage shown = Form1->screen()->grabWindow(Form1->winId()).toImage();
    QCOMPARE(shown.size(), QSize(697, menu + 390));
    const QRgb background = qRgb(0xD9, 0xFF, 0xFB);
    int wrong = 0;
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, shown.height() - 1) != background) ++wrong;
    QCOMPARE(wrong, 0);
  }
};

QTEST_MAIN(WindowGeometryTest)
#include "WindowGeometryTest.moc"
