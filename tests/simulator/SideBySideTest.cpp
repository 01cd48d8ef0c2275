// Where the simulator window opens beside the main window: on screens with
// room on either side, on a laptop's where the two must overlap, and on
// screens that do not start at the origin.
#include "SideBySide.h"

#include <QTest>

namespace {

// The simulator's frame at its form's size, and the main window's.
const QSize Simulator(788, 716);
const QSize Main(705, 446);

}  // namespace

class SideBySideTest : public QObject {
  Q_OBJECT

 private slots:
  void opensBesideTheMainWindow_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("mainAt");
    QTest::addColumn<QPoint>("simulator");
    QTest::addColumn<QPoint>("mainMovedTo");  // (-1, -1): it stays
    QTest::newRow("room to the right") << QRect(0, 0, 1920, 1080) << QPoint(100, 50) << QPoint(805, 50)
                                       << QPoint(-1, -1);
    QTest::newRow("room to the right, to the last pixel")
        << QRect(0, 0, 1600, 900) << QPoint(107, 50) << QPoint(812, 50) << QPoint(-1, -1);
    QTest::newRow("room to the left only") << QRect(0, 0, 1920, 1080) << QPoint(1200, 100) << QPoint(412, 100)
                                           << QPoint(-1, -1);
    QTest::newRow("room to the left, to the last pixel")
        << QRect(0, 0, 1600, 900) << QPoint(788, 100) << QPoint(0, 100) << QPoint(-1, -1);
    // Centred on 1600x1000 neither side has room; moved to the left edge
    // the main window leaves room for both.
    QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000) << QPoint(447, 277) << QPoint(812, 277) << QPoint(0, 277);
    // 1366x768 holds both only overlapping: the simulator covers the right
    // end of the main window's command panel, the editor stays in view,
    // and the simulator is moved up to fit the screen's height.
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QPoint(330, 161) << QPoint(578, 52) << QPoint(0, 161);
    QTest::newRow("1366x768, main window at the left")
        << QRect(0, 0, 1366, 768) << QPoint(0, 161) << QPoint(578, 52) << QPoint(-1, -1);
    // A second screen right of a first one, and a panel above the free
    // area: the screen's own edges count, not the origin.
    QTest::newRow("1366x768 right of another screen")
        << QRect(1920, 0, 1366, 768) << QPoint(2250, 161) << QPoint(2498, 52) << QPoint(1920, 161);
    QTest::newRow("below a panel") << QRect(0, 30, 1366, 738) << QPoint(330, 40) << QPoint(578, 40)
                                   << QPoint(0, 40);
  }

  void opensBesideTheMainWindow() {
    QFETCH(QRect, screen);
    QFETCH(QPoint, mainAt);
    QFETCH(QPoint, simulator);
    QFETCH(QPoint, mainMovedTo);
    const kvalto::SideBySide place = kvalto::PlaceBeside(screen, QRect(mainAt, Main), Simulator);
    QCOMPARE(place.simulator, simulator);
    QCOMPARE(place.mainWindow.value_or(QPoint(-1, -1)), mainMovedTo);
    const QRect main(place.mainWindow.value_or(mainAt), Main);
    QVERIFY(screen.contains(QRect(place.simulator, Simulator)));
    QVERIFY(screen.contains(main));
    // The editor, 8 to 305 pixels into the main window's client, stays in view.
    QVERIFY(!QRect(place.simulator, Simulator).intersects(QRect(main.left() + 8, main.top(), 305, main.height())));
  }

  // A screen lower than the simulator's frame: its top at the screen's top
  // (the rest scrolls in the window), never above it.
  void aScreenLowerThanTheWindow() {
    const kvalto::SideBySide place = kvalto::PlaceBeside(QRect(0, 20, 1600, 580), QRect(0, 100, 705, 446), Simulator);
    QCOMPARE(place.simulator, QPoint(705, 20));
    QVERIFY(!place.mainWindow);
  }
};

QTEST_APPLESS_MAIN(SideBySideTest)
#include "SideBySideTest.moc"
