// The windows' captions in the fonts a user's system has. In the layout's
// own fonts every label and button shows its whole caption; on a system
// with none of them (a font set of DejaVu alone, as a fresh Debian has
// without the package's font dependencies), no caption is drawn wider than
// its box: a caption that does not fit ends in an ellipsis and is whole in
// its tooltip, and the control's text and place stay what they were.
// KVALTO_TEST_FONTS says which of the two systems the test runs on:
// "layout" (the package's fonts installed) or "dejavu" (DejaVu alone).
#include "WindowTestSupport.h"

#include "CaptionFit.h"
#include "EepromDialog.h"
#include "Fonts.h"
#include "SimulatorWindow.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testing_support::closeWindows;
using testing_support::showMainWindow;
using testing_support::writeBytes;

namespace {

bool onDejaVuAlone() { return qgetenv("KVALTO_TEST_FONTS") == "dejavu"; }

// The controls whose captions are fitted, with the window they stand in.
QList<QWidget*> captionedControls(QWidget* window) {
  QList<QWidget*> controls;
  for (QWidget* control : window->findChildren<QWidget*>())
    if (control->isVisibleTo(window) && kvalto::CaptionRoom(control) >= 0) controls << control;
  return controls;
}

QString fullText(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return qobject_cast<const QAbstractButton*>(control)->text();
}

QString nameOf(const QWidget* window, const QWidget* control) {
  return window->objectName() + QLatin1Char('.') + control->objectName() + QStringLiteral(" \"") +
         fullText(control) + QLatin1Char('"');
}

// The rightmost column of `image` that holds a pixel of the text colour,
// or -1: a caption cut by its box has its last glyph's ink in the box's
// last columns.
int lastInkColumn(const QImage& image, QRgb ink) {
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y) {
      const QRgb pixel = image.pixel(x, y);
      // Antialiased ink: nearer the text colour than the background.
      if (qGray(pixel) < 128 && qAbs(qGray(pixel) - qGray(ink)) < 96) return x;
    }
  return -1;
}

}  // namespace

class CaptionsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<kvalto::EepromDialog> writeChip_;
  std::unique_ptr<kvalto::EepromDialog> readChip_;

  // Every window with its captions as the user sees them: the main window
  // with a program open, the simulator, the help and about windows, and the
  // chip's dialogs for writing and for reading.
  QList<QWidget*> openWindows() {
    const QString program = dir_.filePath(QStringLiteral("captions.kvalt"));
    writeBytes(program, "configd_FF\r\nstop\r\n");
    Form1->OpenProgram(program);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    QList<QWidget*> windows{Form1, Form2, Form3, Form4};
    if (Form1->simulatorWindow()) windows << Form1->simulatorWindow();
    writeChip_ = std::make_unique<kvalto::EepromDialog>(kvalto::EepromDialog::Mode::Write, QStringList{});
    readChip_ = std::make_unique<kvalto::EepromDialog>(kvalto::EepromDialog::Mode::Read, QStringList{});
    windows << writeChip_.get() << readChip_.get();
    for (QWidget* window : windows) window->show();
    return windows;
  }

 private slots:
  void theFontSetIsTheOneAsked() {
    const bool layoutFonts = QFontDatabase::families().contains(QStringLiteral("Liberation Sans"));
    if (onDejaVuAlone()) {
      QVERIFY2(!layoutFonts, "Liberation Sans is installed in the DejaVu-only font set");
      QCOMPARE(QFontInfo(kvalto::UiFont(11)).family(), QStringLiteral("DejaVu Sans"));
    } else {
      QVERIFY2(layoutFonts, "the layout's font is not installed");
      QCOMPARE(QFontInfo(kvalto::UiFont(11)).family(), QStringLiteral("Liberation Sans"));
    }
  }

  void everyCaptionKeepsToItsBox() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    const QList<QWidget*> windows = openWindows();
    QVERIFY(Form1->simulatorWindow());

    int cut = 0;
    int checked = 0;
    for (QWidget* window : windows) {
      for (QWidget* control : captionedControls(window)) {
        const QString name = nameOf(window, control);
        const QString text = fullText(control);
        const QRect place = control->geometry();
        const QImage drawn = control->grab().toImage();
        const QString shown = kvalto::ShownCaption(control);
        const int width = control->fontMetrics().size(Qt::TextShowMnemonic, shown).width();
        ++checked;

        QVERIFY2(width <= kvalto::CaptionRoom(control),
                 qPrintable(QStringLiteral("%1 is drawn %2 px wide in a room of %3 px")
                                .arg(name)
                                .arg(width)
                                .arg(kvalto::CaptionRoom(control))));
        QCOMPARE(fullText(control), text);
        QCOMPARE(control->geometry(), place);
        if (shown != text) {
          ++cut;
          QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(name + QStringLiteral(" is shown as ") + shown));
          QCOMPARE(control->toolTip(), QString(text).remove(QLatin1Char('&')));
        }
        // What is on the screen: the ink of a label narrower than its whole
        // caption stops short of its box's right edge (a cut glyph would run
        // into it). A label that sizes to its text ends where its text does.
        if (qobject_cast<QLabel*>(control) && control->width() < control->sizeHint().width()) {
          const QRgb ink = control->palette().color(control->foregroundRole()).rgb();
          const int last = lastInkColumn(drawn, ink);
          QVERIFY2(last >= 0, qPrintable(name + QStringLiteral(" shows no text")));
          QVERIFY2(last < drawn.width() - 1,
                   qPrintable(name + QStringLiteral(" has ink in its last column (%1 of %2)").arg(last).arg(drawn.width())));
        }
      }
    }
    QVERIFY(checked > 20);
    if (!onDejaVuAlone()) QCOMPARE(cut, 0);
    qInfo("%d captions checked, %d cut short", checked, cut);
  }

  // A caption that fits again, at a wider box or a narrower font, is drawn
  // whole and loses the tooltip the fitting gave it; a tooltip of the
  // control's own is never replaced.
  void aCaptionThatFitsAgainIsWhole() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    QLabel* label = Form1->Label1;
    const QString text = label->text();
    const QSize size = label->size();
    label->resize(10, size.height());
    label->grab();
    QVERIFY(kvalto::ShownCaption(label) != text);
    QCOMPARE(label->toolTip(), text);
    label->resize(label->sizeHint().width(), size.height());
    label->grab();
    QCOMPARE(kvalto::ShownCaption(label), text);
    QCOMPARE(label->toolTip(), QString());

    QPushButton* button = Form1->Button1;
    button->setToolTip(QStringLiteral("own tip"));
    button->resize(30, button->height());
    button->grab();
    QVERIFY(kvalto::ShownCaption(button) != button->text());
    QCOMPARE(button->toolTip(), QStringLiteral("own tip"));
  }
};

QTEST_MAIN(CaptionsTest)
#include "CaptionsTest.moc"
