// The help and about windows.
#include "WindowTestSupport.h"

#include "HelpTexts.h"
#include "JpegPicture.h"
#include "MakerInfo.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

using testing_support::answering;
using testing_support::Reply;

// Takes the links the windows hand to the desktop.
class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> links;

 public slots:
  void open(const QUrl& url) { links << url; }
};

namespace {

QStringList linesOf(const QPlainTextEdit* memo) {
  QStringList lines;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

template <std::size_t N>
QStringList expectedLines(const std::array<std::string_view, N>& lines) {
  QStringList list;
  for (auto line : lines) list << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  return list;
}

struct JpegHeader {
  int width = 0, height = 0, components = 0, precision = 0;
  bool baseline = false, jfif = false, noSubsampling = true;
};

// Reads the frame header of a JPEG file by its markers.
JpegHeader readHeader(const QByteArray& jpeg) {
  JpegHeader h;
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
  for (qsizetype i = 2; i + 4 < jpeg.size();) {
    if (byte(i) != 0xFF) break;
    const int marker = byte(i + 1);
    const int length = byte(i + 2) << 8 | byte(i + 3);
    if (marker == 0xE0 && jpeg.mid(i + 4, 5) == QByteArray("JFIF\0", 5)) h.jfif = true;
    if (marker == 0xC0 || marker == 0xC2 || marker == 0xC1) {
      h.baseline = marker == 0xC0;
      h.precision = byte(i + 4);
      h.height = byte(i + 5) << 8 | byte(i + 6);
      h.width = byte(i + 7) << 8 | byte(i + 8);
      h.components = byte(i + 9);
      for (int c = 0; c < h.components; ++c)
        if (byte(i + 10 + c * 3 + 1) != 0x11) h.noSubsampling = false;
      break;
    }
    i += 2 + length;
  }
  return h;
}

}  // namespace

class HelpWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvalto::CreateWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QApplication::setActiveWindow(Form1);
  }
  void cleanup() { kvalto::DestroyWindows(); }

  void helpTextsLineByLine() {
    QCOMPARE(linesOf(Form3->Memo1), expectedLines(kvalto::CommandHelpLines));
    QCOMPARE(linesOf(Form4->Memo1), expectedLines(kvalto::ProgramHelpLines));
    QCOMPARE(linesOf(Form3->Memo1).size(), 28);
    QCOMPARE(linesOf(Form4->Memo1).size(), 17);
    QCOMPARE(linesOf(Form3->Memo1)[12],
             QStringLiteral("слово_44 -двухбайтовая команда (слово[пробел или \"_\"]данные(HEX) )"));
    QCOMPARE(linesOf(Form3->Memo1)[16], QStringLiteral("delay_64  - пауза 100 мс. (64 hex=100 deg)"));
    QCOMPARE(linesOf(Form3->Memo1)[5], QString(32, u'_'));
    QCOMPARE(linesOf(Form4->Memo1)[0], QStringLiteral("Данная программа является средством "));
    QCOMPARE(linesOf(Form4->Memo1)[4], QStringLiteral("KVALTO. "));
    QCOMPARE(linesOf(Form4->Memo1)[10], QString::fromUtf8("компиляция алгоритма для 24\u0421XX."));
  }

  void windowSettings_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("memo");
    QTest::addColumn<int>("memoPixels");
    QTest::addColumn<bool>("memoBold");
    QTest::newRow("Form3") << "Form3" << "Описание комонд" << QSize(491, 483) << QRect(8, 8, 473, 465) << 13 << false;
    QTest::newRow("Form4") << "Form4" << "Помощь по программе" << QSize(441, 419) << QRect(0, 0, 441, 417) << 19
                           << true;
  }

  void windowSettings() {
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(QRect, memo);
    QFETCH(int, memoPixels);
    QFETCH(bool, memoBold);
    kvalto::HelpWindow* w = window == "Form3" ? static_cast<kvalto::HelpWindow*>(Form3) : Form4;
    auto* text = w->findChild<QPlainTextEdit*>("Memo1");
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), client);
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(text->geometry(), memo);
    QCOMPARE(text->font().pixelSize(), memoPixels);
    QCOMPARE(text->font().bold(), memoBold);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(w->font().pixelSize(), 11);
  }

  void helpIsOneWindowShownWhereItWasLeft() {
    QTest::keyClick(Form1, Qt::Key_F1);
    QVERIFY(Form3->isVisible());
    QVERIFY(!Form3->isModal() && !Form3->isWindowModified());
    QVERIFY(QApplication::activeModalWidget() == nullptr);  // modeless
    QCOMPARE(QApplication::topLevelWidgets().count(Form3), 1);
    Form3->move(40, 30);
    const QPoint left = Form3->pos();
    QVERIFY(Form3->close());
    QVERIFY(Form3->isHidden());
    QTest::keyClick(Form1, Qt::Key_F1);
    QTest::keyClick(Form1, Qt::Key_F1);
    QVERIFY(Form3->isVisible());
    QCOMPARE(Form3->pos(), left);
    Form1->N11->trigger();
    QVERIFY(Form4->isVisible() && Form3->isVisible());  // both at once
  }

  void firstShowingIsCentred() {
    Form1->N11->trigger();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect frame = Form4->frameGeometry();
    QCOMPARE(frame.x(), std::max(0, (desktop.width() - frame.width()) / 2));
    QCOMPARE(frame.y(), std::max(0, (desktop.height() - frame.height()) / 2));
  }

  void shortcutsActFromAHelpWindow() {
    Form1->N10->trigger();
    QApplication::setActiveWindow(Form3);
    Form3->Memo1->setFocus();
    const auto boxes = answering({Reply::escape()}, [] { QTest::keyClick(Form3->Memo1, Qt::Key_N, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(boxes[0].isFileDialog);
    QCOMPARE(Form3->Memo1->toPlainText().size(), kvalto::joinLines(kvalto::CommandHelpLines).size());  // unchanged
  }

  void aboutWindow() {
    QCOMPARE(Form2->windowTitle(), QStringLiteral("О програме"));
    QCOMPARE(Form2->size(), QSize(683, 192));
    QVERIFY(Form2->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(Form2->isModal());
    QCOMPARE(Form2->Label3->text(), QStringLiteral("KVALTO v. 1.01"));
    QCOMPARE(Form2->Label3->font().pixelSize(), 37);
    QCOMPARE(Form2->Label1->font().pixelSize(), 32);
    QCOMPARE(Form2->Label2->text(), QStringLiteral("E-mail: ") + QString::fromUtf8(MakerMailAddress));
    QCOMPARE(Form2->Label4->text(), QStringLiteral("Web: ") + QString::fromUtf8(MakerWebAddress));
    QCOMPARE(Form2->Label2->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(Form2->Label4->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(Form2->Label2->pos(), QPoint(8, 112));
    QCOMPARE(Form2->Label4->pos(), QPoint(8, 152));
    QCOMPARE(Form2->Image1->geometry(), QRect(384, 0, 300, 191));

    // While it is open nothing of the main window acts; F1 included.
    bool helpShown = true;
    const auto boxes = answering({{[&](QWidget* w) {
                                   QTest::keyClick(Form1, Qt::Key_F1);
                                   Form1->N10->trigger();
                                   helpShown = Form3->isVisible();
                                   QVERIFY(!Form2->Image1->picture().isNull());  // painted, logo decoded
                                   w->close();
                                 }}},
                                 [] { Form1->N12->trigger(); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].title, QStringLiteral("О програме"));
    QVERIFY(!helpShown);
    QVERIFY(Form2->isHidden());
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F1);
    QVERIFY(Form3->isVisible());
  }

  void linksGoToTheDesktopHandler() {
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QTest::mouseClick(Form2->Label2, Qt::LeftButton);
    QTest::mouseClick(Form2->Label4, Qt::LeftButton);
    Form1->Web1->trigger();
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.links.size(), 3);
    QCOMPARE(catcher.links[0], QUrl(QStringLiteral("mailto:") + QString::fromUtf8(MakerMailAddress)));
    QCOMPARE(catcher.links[1], QUrl(QString::fromUtf8(MakerWebAddress)));
    QCOMPARE(catcher.links[2], QUrl(QString::fromUtf8(MakerWebAddress)));
  }

  void builtInLogo() {
    QFile logo(":/kvalto/logo.jpg");
    QVERIFY(logo.open(QIODevice::ReadOnly));
    const QByteArray jpeg = logo.readAll();
    const JpegHeader h = readHeader(jpeg);
    QVERIFY(h.jfif);
    QVERIFY(h.baseline);
    QCOMPARE(h.width, 300);
    QCOMPARE(h.height, 191);
    QCOMPARE(h.precision, 8);
    QCOMPARE(h.components, 3);
    QVERIFY(h.noSubsampling);
    const QImage picture = kvalto::DecodeJpeg(jpeg);
    QCOMPARE(picture.size(), QSize(300, 191));
  }

  void damagedPictureIsBlank() {
    QFile logo(":/kvalto/logo.jpg");
    QVERIFY(logo.open(QIODevice::ReadOnly));
    const QByteArray jpeg = logo.readAll();
    const QByteArray damaged[] = {
        QByteArray(), QByteArray("not a picture"), jpeg.left(20), jpeg.left(jpeg.size() / 2),
        QByteArray(jpeg).replace(2, 40, QByteArray(40, '\xFF')),
    };
    for (const QByteArray& bytes : damaged) {
      const QImage picture = kvalto::DecodeJpeg(bytes);
      QVERIFY(picture.isNull() || picture.size() == QSize(300, 191));
    }
    QVERIFY(kvalto::DecodeJpeg(QByteArray("\xFF\xD8\xFF\xE0garbage", 10)).isNull());
    Form2->Image1->setJpeg("not a picture");
    Form2->Image1->repaint();  // paints blank, the window goes on
    QVERIFY(Form2->Image1->picture().isNull());
  }
};

QTEST_MAIN(HelpWindowsTest)
#include "HelpWindowsTest.moc"
