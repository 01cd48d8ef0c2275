// The program editor in the main window, as a user sees and drives it: the
// address gutter, the finding marks and their tooltips, the colouring, the
// jumps, the address click that fills the goto field, the breakpoints that
// the simulator sets, and the menu item that turns it all off.
#include "WindowTestSupport.h"

#include "ProgramAnalysis.h"
#include "Gutter.h"
#include "ProgramEditor.h"
#include "Unit1.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing_support::blockOf;
using testing_support::closeWindows;
using testing_support::differenceFromFreshAnalysis;
using testing_support::editor;
using testing_support::rowOf;
using testing_support::startMainWindow;
using testing_support::writeBytes;

namespace {

QStringList addresses() {
  QStringList shown;
  for (int line = 0; line < editor()->blockCount(); ++line) shown << editor()->addressText(line);
  return shown;
}

// Keys typed one at a time, or one key pressed: what then differs between
// the editor's analysis and its text, after the first key that sets them
// apart; empty while they agree.
QString typedOneByOne(const QString& keys) {
  for (const QChar key : keys) {
    QTest::keyClick(editor(), key.toLatin1());
    if (const QString difference = differenceFromFreshAnalysis(); !difference.isEmpty())
      return QStringLiteral("after %1: %2").arg(key).arg(difference);
  }
  return {};
}
QString pressed(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(editor(), key, modifiers);
  return differenceFromFreshAnalysis();
}

// The gutter as painted.
QImage gutterImage() { return editor()->gutter()->grab().toImage(); }

// Pixels of a row of the gutter, between x `from` and `to`, that `test` picks.
int pixelsInRow(const QImage& image, int line, int from, int to, const std::function<bool(QColor)>& test) {
  const int y = rowOf(line);
  int count = 0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) count += test(image.pixelColor(x, y + dy));
  return count;
}
bool isInk(QColor c) { return c.lightness() < 160; }
bool isRed(QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isAmber(QColor c) { return c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 80; }
constexpr int MarkerColumn = 10;  // the marker column lies within this many pixels of the left edge

// The format the editor's marks give the character at `column` (0-based)
// of `line`; the last mark there wins, as it is drawn last.
QTextCharFormat markAt(int line, int column) {
  QTextCharFormat format;
  for (const QTextLayout::FormatRange& mark : blockOf(line).layout()->formats())
    if (mark.start <= column && column < mark.start + mark.length) format = mark.format;
  return format;
}

// Lines whose layout carries marks.
int markedLines() {
  int marked = 0;
  for (QTextBlock block = editor()->document()->firstBlock(); block.isValid(); block = block.next())
    marked += !block.layout()->formats().isEmpty();
  return marked;
}
bool underlined(int line, int column) {
  return markAt(line, column).underlineStyle() == QTextCharFormat::WaveUnderline;
}

// Closes a tooltip at once, without the fading a hidden one takes.
void closeToolTip() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QLatin1String("qtooltip_label")) window->hide();
}

// The first line in view whose wavy underlines are not the parts its
// findings concern (a finding past the line's end flags its last
// character); -1 when every line's are.
int lineMarkedWrongly() {
  const kvalto::ProgramAnalysis& analysis = editor()->analysis();
  const int first = editor()->cursorForPosition(QPoint(0, 0)).blockNumber();
  const int last = editor()->cursorForPosition(QPoint(0, editor()->viewport()->height() - 1)).blockNumber();
  for (int line = first; line <= last; ++line) {
    const auto size = static_cast<std::uint32_t>(blockOf(line).length() - 1);
    for (std::uint32_t column = 0; column < size; ++column) {
      bool concerned = false;
      for (const kvalto::Finding& finding : analysis.findings(static_cast<std::size_t>(line))) {
        const std::uint32_t from = std::min(finding.column - 1, size - 1);
        concerned |= column >= from && column < from + std::max<std::uint32_t>(finding.length, 1);
      }
      if (underlined(line, static_cast<int>(column)) != concerned) return line;
    }
  }
  return -1;
}

// The tooltip shown, its rows joined again as the findings' texts are.
QString toolTip() {
  if (!QToolTip::isVisible()) return {};
  QString text = QToolTip::text();
  return text.replace(u'\n', u' ');
}

// The findings of a line as the tooltip shows them.
QString findingsShown(int line) { return editor()->findingsText(line).replace(u'\n', u' '); }

// The tooltip shown for a point of a widget, as the window system asks.
QString toolTipAt(QWidget* widget, QPoint at) {
  closeToolTip();
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  return toolTip();
}

void ctrlClick(int line, int column = 1) {
  QTextCursor at(blockOf(line));
  at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
  QTest::mouseClick(editor()->viewport(), Qt::LeftButton, Qt::ControlModifier, editor()->cursorRect(at).center());
}

// The quick fixes of `line`, from its context menu or with Ctrl+. with the
// cursor at its end: the menu shown.
QMenu* quickFixMenu(int line, bool byKey) {
  QTextCursor at(blockOf(line));
  at.movePosition(QTextCursor::EndOfBlock);
  editor()->setTextCursor(at);
  if (byKey) {
    QTest::keyClick(editor(), Qt::Key_Period, Qt::ControlModifier);
  } else {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, rowOf(line)),
                            editor()->viewport()->mapToGlobal(QPoint(40, rowOf(line))));
    QApplication::sendEvent(editor()->viewport(), &event);
  }
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void clickGutter(int line, int x) { QTest::mouseClick(editor()->gutter(), Qt::LeftButton, {}, QPoint(x, rowOf(line))); }
int addressX() { return editor()->gutter()->width() - 12; }  // inside the last address digit

// Lets queued work (the marks of the lines in view) and painting happen.
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// Whether what the window shows of `widget`, as its parts were painted
// again one change after another, is what painting it afresh gives.
bool showsAsPaintedAfresh(QWidget* widget) {
  settle();
  QTest::qWait(20);
  const QPoint at = widget->mapTo(Form1, QPoint(0, 0));
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(Form1->winId(), at.x(), at.y(), widget->width(), widget->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return !shown.isNull() && shown == fresh;
}

}  // namespace

class ProgramEditorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  void open(const QByteArray& bytes) {
    const QString file = dir_->filePath(QStringLiteral("p.kvalt"));
    writeBytes(file, bytes);
    Form1->OpenProgram(file);
    editor()->setFocus();
    settle();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(startMainWindow());
  }

  void cleanup() {
    closeToolTip();
    closeWindows();
  }

  // ---- The gutter ----

  void gutterShowsEachCommandsAddress() {
    open("; blink\r\nconfigd_ff\r\n\r\npause_64 wait\r\nonpinb_0\r\nincd\r\ngoto_0002\r\nportbwrite_AB");
    QCOMPARE(addresses(), (QStringList{"", "0000", "", "0002", "0004", "0005", "0006", "0009"}));

    // Inside Memo1, at its left: the text starts after the gutter, and
    // Memo1 keeps its place and size.
    QWidget* gutter = editor()->gutter();
    QVERIFY(gutter->isVisible());
    QVERIFY(gutter->width() > 30);
    QCOMPARE(editor()->viewport()->geometry().left(), gutter->geometry().right() + 1);
    QCOMPARE(editor()->geometry(), QRect(8, 48, 297, 313));

    // Digits are painted beside command lines only.
    const QImage image = gutterImage();
    for (int line = 0; line < editor()->blockCount(); ++line) {
      const int ink = pixelsInRow(image, line, MarkerColumn + 2, image.width() - 2, isInk);
      if (addresses()[line].isEmpty()) QVERIFY2(ink == 0, qPrintable(QString::number(line)));
      else QVERIFY2(ink > 10, qPrintable(QString::number(line)));
    }
  }

  // The digits stand in columns: the zeros of 0000 and of 000D start at
  // the same place, though D is wider than 0 in the editor's font.
  void gutterDigitsAreTabular() {
    QStringList lines;
    for (int i = 0; i < 16; ++i) lines << QStringLiteral("incd");
    open(lines.join(QStringLiteral("\r\n")).toLatin1());
    const QImage image = gutterImage();
    const auto firstInk = [&](int line) {
      for (int x = MarkerColumn + 2; x < image.width() - 2; ++x)
        if (pixelsInRow(image, line, x, x + 1, isInk) > 0) return x;
      return -1;
    };
    const int left = firstInk(0);
    QVERIFY(left > 0);
    for (int line = 1; line < 16; ++line) QVERIFY2(firstInk(line) == left, qPrintable(addresses()[line]));
  }

  // Four digits as long as the last address has four: an image of exactly
  // 65,536 bytes ends at FFFE; two bytes more take a fifth digit.
  void addressDigitsFollowTheLastAddress() {
    const struct {
      int lines;  // of pause_64, two bytes each
      const char* first;
      const char* last;
    } cases[] = {{32768, "0000", "FFFE"}, {32769, "00000", "10000"}};
    for (const auto& c : cases) {
      QByteArray text;
      for (int i = 0; i < c.lines; ++i) text += "pause_64\r\n";
      text.chop(2);
      open(text);
      QCOMPARE(editor()->addressText(0), QString::fromLatin1(c.first));
      QCOMPARE(editor()->addressText(c.lines - 1), QString::fromLatin1(c.last));
    }
  }

  void gutterFollowsEdits() {
    const struct {
      const char* name;
      std::function<void()> edit;
      QStringList addresses;
    } cases[] = {
        {"typing a command at the start",
         [] {
           QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
           QTest::keyClicks(editor(), "incd");
           QTest::keyClick(editor(), Qt::Key_Return);
         },
         {"0000", "0001", "", "0003", "0004"}},
        {"breaking a command in two",
         [] {
           QTextCursor at(blockOf(0));
           at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
           editor()->setTextCursor(at);
           QTest::keyClick(editor(), Qt::Key_Return);
         },
         {"", "", "", "0000", "0001"}},
        {"pasting lines in the middle",
         [] {
           editor()->setTextCursor(QTextCursor(blockOf(2)));
           QGuiApplication::clipboard()->setText(QStringLiteral("goto_0000\r\npause_01\n"));
           QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
         },
         {"0000", "", "0002", "0005", "0007", "0008"}},
        {"removing a line",
         [] {
           QTextCursor line(blockOf(0));
           line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
           editor()->setTextCursor(line);
           QTest::keyClick(editor(), Qt::Key_Delete);
         },
         {"", "0000", "0001"}},
        {"an operand cut short",
         [] {
           QTextCursor end(blockOf(0));
           end.movePosition(QTextCursor::EndOfBlock);
           editor()->setTextCursor(end);
           QTest::keyClick(editor(), Qt::Key_Backspace);
         },
         {"0000", "", "0001", "0002"}},
        {"undone",
         [] {
           QTest::keyClicks(editor(), "stop");
           QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
         },
         {"0000", "", "0002", "0003"}},
        {"undone and redone",
         [] {
           QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
           QTest::keyClicks(editor(), "stop ");
           QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
           QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         },
         {"0000", "", "0001", "0002"}},
        {"undone and redone with Ctrl+Y",
         [] {
           QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
           QTest::keyClicks(editor(), "stop ");
           QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
           QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
         },
         {"0000", "", "0001", "0002"}},
    };
    for (const auto& c : cases) {
      open("pause_64\r\n; wait\r\nincd\r\ndecd");
      c.edit();
      settle();
      QVERIFY2(addresses() == c.addresses, qPrintable(QString(c.name) + ": " + addresses().join(u',')));
      const QString difference = differenceFromFreshAnalysis();
      QVERIFY2(difference.isEmpty(), qPrintable(QString(c.name) + ": " + difference));
      // Compile reads the analysis' lines: they are the file's bytes.
      QVERIFY2(editor()->programBytes() == Form1->ProgramText(), c.name);
      QVERIFY2(lineMarkedWrongly() < 0, c.name);
    }
  }

  // The gutter and the text are painted again where a change reaches, and
  // no less: after each edit the window shows what a fresh paint shows.
  void repaintsWhatChanged() {
    QByteArray program;
    for (int i = 0; i < 60; ++i) program += i % 3 ? "incd\r\n" : "goto_0003\r\n";
    open(program);
    editor()->setCursorWidth(0);  // a blinking cursor is no mark
    const struct {
      const char* name;
      std::function<void()> edit;
    } cases[] = {
        {"a line's end", [] {
           QTextCursor end(blockOf(0));
           end.movePosition(QTextCursor::EndOfBlock);
           editor()->setTextCursor(end);
           QTest::keyClicks(editor(), "x");
         }},
        {"a command taken away", [] {
           editor()->setTextCursor(QTextCursor(blockOf(4)));
           QTest::keyClicks(editor(), "x");
         }},
        {"a goto's target moved", [] {
           editor()->setTextCursor(QTextCursor(blockOf(1)));
           QTest::keyClick(editor(), Qt::Key_Delete);
         }},
        {"a line wrapped", [] {
           QTextCursor end(blockOf(2));
           end.movePosition(QTextCursor::EndOfBlock);
           editor()->setTextCursor(end);
           QTest::keyClicks(editor(), " and a remark long enough to wrap onto the next row");
         }},
        {"undone", [] { QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier); }},
        {"scrolled", [] { editor()->verticalScrollBar()->setValue(20); }},
        {"a breakpoint", [] { editor()->setBreakpoints({22, 23}); }},
    };
    for (const auto& c : cases) {
      c.edit();
      QVERIFY2(showsAsPaintedAfresh(editor()->gutter()), c.name);
      QVERIFY2(showsAsPaintedAfresh(editor()->viewport()), c.name);
      QVERIFY2(lineMarkedWrongly() < 0, c.name);
    }
  }

  // The inserter writes a typed pin as onpinb_0, one digit short; the
  // editor marks it, and its address, at once.
  void inserterLinesAreShownAtOnce() {
    open("configd_ff\r\n");
    Form1->ListBox1->setCurrentRow(19);  // onpinb
    Form1->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(Form1->ComboBox1->lineEdit(), "5");
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    Form1->ListBox1->setCurrentRow(12);  // incd
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    settle();
    QCOMPARE(editor()->toPlainText(), QStringLiteral("configd_ff\nonpinb_0\nincd\n"));
    QCOMPARE(addresses(), (QStringList{"0000", "0002", "0003", ""}));
    QVERIFY(!editor()->findingsText(1).isEmpty());
    QVERIFY(editor()->findingsText(2).isEmpty());
    QVERIFY(underlined(1, 7));
    QVERIFY(pixelsInRow(gutterImage(), 1, 0, MarkerColumn, isAmber) > 0);
    QCOMPARE(differenceFromFreshAnalysis(), QString());
    QCOMPARE(lineMarkedWrongly(), -1);
  }

  // «Вставить» puts its line at the end of a program longer than the view
  // (its first line a long one, wrapped): the new line comes into view, and
  // the user's cursor stays where it was.
  void theInsertedLineComesIntoView_data() {
    QTest::addColumn<bool>("endsWithBreak");
    QTest::newRow("the text ends with a line break") << true;
    QTest::newRow("no line break at the end") << false;
  }
  void theInsertedLineComesIntoView() {
    QFETCH(bool, endsWithBreak);
    QByteArray program = "; " + QByteArray(400, 'x') + "\r\n";
    for (int i = 0; i < 200; ++i) program += "incd\r\n";
    if (!endsWithBreak) program += "incd";
    open(program);
    QTextCursor start(editor()->document());
    start.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 5);
    editor()->setTextCursor(start);
    editor()->verticalScrollBar()->setValue(0);
    Form1->ListBox1->setCurrentRow(14);  // decd
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    settle();
    QTextBlock inserted = editor()->document()->lastBlock();
    if (inserted.text().isEmpty()) inserted = inserted.previous();
    QCOMPARE(inserted.text(), QStringLiteral("decd"));
    const QRect line = editor()->cursorRect(QTextCursor(inserted));
    QVERIFY2(editor()->viewport()->rect().contains(line), qPrintable(QStringLiteral("%1,%2").arg(line.x()).arg(line.y())));
    QCOMPARE(editor()->textCursor().position(), 5);
  }

  // ---- Findings ----

  void findingsAreMarkedWithoutTouchingTheText() {
    const QByteArray program = "Pause_64\r\nonpinb_0\r\npause_64\r\ngoto_0002\r\n; ok";
    open(program);

    // The wavy underline on the part concerned only.
    QVERIFY(underlined(0, 0));
    QVERIFY(underlined(0, 4));
    QVERIFY(!underlined(0, 6));
    QVERIFY(underlined(1, 7));
    QVERIFY(!underlined(1, 0));
    for (int column = 0; column < 8; ++column) QVERIFY(!underlined(2, column));
    QVERIFY(underlined(3, 6));

    // A mark in the marker column beside each line with a finding.
    const QImage image = gutterImage();
    for (int line : {0, 1, 2, 3, 4}) {
      const bool marked = line != 2 && line != 4;
      QVERIFY2((pixelsInRow(image, line, 0, MarkerColumn, isAmber) > 0) == marked, qPrintable(QString::number(line)));
    }

    // The Russian text as the line's tooltip, over the text and the gutter.
    for (int line : {0, 1, 3}) {
      const QString text = findingsShown(line);
      QVERIFY(text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))));
      QCOMPARE(toolTipAt(editor()->viewport(), QPoint(60, rowOf(line))), text);
      QCOMPARE(toolTipAt(editor()->gutter(), QPoint(3, rowOf(line))), text);
    }
    QCOMPARE(toolTipAt(editor()->viewport(), QPoint(20, rowOf(2))), QString());

    // The text, its undo history and the file are as they were.
    QVERIFY(!editor()->document()->isModified());
    QVERIFY(!editor()->document()->isUndoAvailable());
    QCOMPARE(QByteArray::fromStdString(Form1->ProgramText()), program);
  }

  void colouring() {
    open("pause_64 wait\r\npause_6x\r\n; remark");
    const auto colour = [](int line, int column) { return markAt(line, column).foreground().color(); };
    const QColor mnemonic = colour(0, 0), operand = colour(0, 6), remark = colour(0, 10), mistake = colour(1, 6);
    QCOMPARE(colour(0, 4), mnemonic);
    QCOMPARE(colour(0, 7), operand);
    QCOMPARE(colour(1, 7), mistake);
    QCOMPARE(colour(2, 3), remark);
    const QList<QColor> distinct{mnemonic, operand, remark, mistake, editor()->palette().color(QPalette::Text)};
    for (qsizetype i = 0; i < distinct.size(); ++i)
      for (qsizetype j = i + 1; j < distinct.size(); ++j)
        QVERIFY2(distinct[i] != distinct[j], qPrintable(QString("%1 %2").arg(i).arg(j)));
    // Remarks are dimmed: lighter than the text.
    QVERIFY(remark.lightness() > editor()->palette().color(QPalette::Text).lightness() + 60);
  }

  // Only the lines in view carry marks, and scrolling brings them along.
  void marksFollowTheView() {
    QByteArray program;
    for (int i = 0; i < 400; ++i) program += "Pause_64\r\n";
    open(program);
    QVERIFY(underlined(0, 0));
    QVERIFY(!underlined(399, 0));
    editor()->verticalScrollBar()->setValue(editor()->verticalScrollBar()->maximum());
    settle();
    QVERIFY(underlined(398, 0));
    QVERIFY(markedLines() < 60);
  }

  // ---- Jumps ----

  void ctrlClickOnAGoto() {
    QByteArray program = "goto_0004\r\nincd\r\npause_10\r\ngoto_0005\r\ngoto_0099\r\ngoto_01\r\n";
    for (int i = 0; i < 200; ++i) program += "; filler\r\n";
    program += "goto_0000";
    open(program);

    // To the line whose command the address starts.
    ctrlClick(0);
    QCOMPARE(editor()->textCursor().blockNumber(), 2);
    QCOMPARE(editor()->textCursor().positionInBlock(), 0);

    // A plain click only places the cursor, on a goto as anywhere.
    QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {}, editor()->cursorRect(QTextCursor(blockOf(0))).center());
    QCOMPARE(editor()->textCursor().blockNumber(), 0);

    // A jump that lands nowhere shows why, and the cursor stays.
    for (int line : {3, 4, 5}) {
      editor()->setTextCursor(QTextCursor(blockOf(1)));
      closeToolTip();
      ctrlClick(line);
      QCOMPARE(editor()->textCursor().blockNumber(), 1);
      QVERIFY2(QToolTip::isVisible(), qPrintable(QString::number(line)));
      QCOMPARE(toolTip(), findingsShown(line));
    }

    // A target out of view is brought into view.
    const int last = editor()->blockCount() - 1;
    editor()->verticalScrollBar()->setValue(editor()->verticalScrollBar()->maximum());
    settle();
    ctrlClick(last);
    QCOMPARE(editor()->textCursor().blockNumber(), 0);
    QVERIFY(editor()->viewport()->rect().contains(editor()->cursorRect()));

    // Ctrl+click on another line places the cursor as a click does.
    ctrlClick(1, 2);
    QCOMPARE(editor()->textCursor().blockNumber(), 1);

    // With Ctrl held the pointer over a goto says that a click follows it.
    const auto pointerOver = [](int line, Qt::KeyboardModifiers keys) {
      const QPointF at(30, rowOf(line));
      QMouseEvent move(QEvent::MouseMove, at, editor()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, keys);
      QApplication::sendEvent(editor()->viewport(), &move);
      return editor()->viewport()->cursor().shape();
    };
    QCOMPARE(pointerOver(0, Qt::ControlModifier), Qt::PointingHandCursor);
    QCOMPARE(pointerOver(0, Qt::NoModifier), Qt::IBeamCursor);
    QCOMPARE(pointerOver(1, Qt::ControlModifier), Qt::IBeamCursor);
  }

  // ---- The address and marker columns ----

  void addressClickFillsTheGotoField() {
    open("configd_ff\r\n; loop\r\nincd\r\npause_64");
    QSignalSpy markers(editor(), &kvalto::ProgramEditor::markerClicked);

    clickGutter(2, addressX());
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("0002"));
    clickGutter(1, addressX());  // no command, no address
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("0002"));
    QCOMPARE(markers.count(), 0);

    // Inserting a jump to the line: its address, goto, «Вставить».
    Form1->ListBox1->setCurrentRow(3);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    settle();
    QCOMPARE(editor()->document()->lastBlock().text(), QStringLiteral("goto_0002"));
    ctrlClick(4);
    QCOMPARE(editor()->textCursor().blockNumber(), 2);

    // The marker column tells the line; for command lines only.
    clickGutter(3, 3);
    clickGutter(1, 3);
    QCOMPARE(markers.count(), 1);
    QCOMPARE(markers.front().front().toInt(), 3);
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("0002"));

    // Its last pixel sets a breakpoint; the next one, in the gap before the
    // digits, neither sets one nor takes the address.
    constexpr int Marker = kvalto::Gutter::MarkerWidth;
    const struct {
      int x;
      bool marker;
      const char* address;  // the goto field after the click
    } clicks[] = {
        {0, true, "0002"},
        {Marker - 1, true, "0002"},
        {Marker, false, "0002"},
        {Marker + 2, false, "0002"},
        {Marker + 3, false, "0003"},  // the digits' first pixel
    };
    editor()->setBreakpoints({});
    for (const auto& c : clicks) {
      const QByteArray at = "a click at x " + QByteArray::number(c.x);
      markers.clear();
      Form1->Edit2->setText(QStringLiteral("0002"));
      clickGutter(3, c.x);
      QVERIFY2(markers.count() == (c.marker ? 1 : 0), at);
      QVERIFY2(editor()->breakpoints() == (c.marker ? QList<int>{3} : QList<int>{}), at);
      QVERIFY2(Form1->Edit2->text() == QLatin1String(c.address), at);
      editor()->setBreakpoints({});
    }
  }

  // An image past 64 KiB: its addresses take five digits, and one that no
  // goto can name is not put into the four-digit goto field.
  void addressesPastAGotosReach() {
    QByteArray program;
    for (int i = 0; i < 21845; ++i) program += "goto_0000\r\n";  // 65,535 bytes
    program += "incd\r\nincd";
    open(program);
    QCOMPARE(editor()->addressText(0), QStringLiteral("00000"));
    QCOMPARE(editor()->addressText(21845), QStringLiteral("0FFFF"));
    QCOMPARE(editor()->addressText(21846), QStringLiteral("10000"));
    editor()->verticalScrollBar()->setValue(editor()->verticalScrollBar()->maximum());
    settle();
    Form1->Edit2->setText(QStringLiteral("0000"));
    clickGutter(21846, addressX());
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("0000"));
    clickGutter(21845, addressX());
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("FFFF"));
  }

  void breakpointsAreDrawnAndFollowTheirLines() {
    open("configd_ff\r\nincd\r\ndecd\r\npause_64\r\nstop");
    QSignalSpy changes(editor(), &kvalto::ProgramEditor::breakpointsChanged);
    editor()->setBreakpoints({3, 1, 3});
    QCOMPARE(editor()->breakpoints(), (QList<int>{1, 3}));
    settle();
    QImage image = gutterImage();
    QVERIFY(pixelsInRow(image, 1, 0, MarkerColumn, isRed) > 4);
    QVERIFY(pixelsInRow(image, 3, 0, MarkerColumn, isRed) > 4);
    QCOMPARE(pixelsInRow(image, 2, 0, MarkerColumn, isRed), 0);
    QCOMPARE(changes.count(), 0);

    const struct {
      const char* name;
      std::function<void()> edit;
      QList<int> lines;
    } cases[] = {
        {"typing inside a line", [] { QTest::keyClicks(editor(), "x"); }, {1, 3}},
        {"a line broken before its text", [] { QTest::keyClick(editor(), Qt::Key_Return); }, {2, 4}},
        {"a line above removed",
         [] {
           QTextCursor line(blockOf(0));
           line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
           line.removeSelectedText();
         },
         {0, 2}},
        {"its own line removed",
         [] {
           QTextCursor line(blockOf(1));
           line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
           line.removeSelectedText();
         },
         {2}},
        {"its line joined to the one before",
         [] {
           editor()->setTextCursor(QTextCursor(blockOf(1)));
           QTest::keyClick(editor(), Qt::Key_Backspace);
         },
         {0, 2}},
    };
    for (const auto& c : cases) {
      editor()->setBreakpoints({1, 3});
      editor()->setTextCursor(QTextCursor(blockOf(1)));
      changes.clear();
      c.edit();
      QVERIFY2(editor()->breakpoints() == c.lines, c.name);
      const bool unchanged = c.lines == QList<int>{1, 3};
      QCOMPARE(changes.count(), unchanged ? 0 : 1);
      QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(editor()->toPlainText(), QStringLiteral("configd_ff\nincd\ndecd\npause_64\nstop"));
    }

    // Two breakpoints whose lines are joined are one.
    editor()->setBreakpoints({1, 2});
    editor()->setTextCursor(QTextCursor(blockOf(2)));
    changes.clear();
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QCOMPARE(editor()->breakpoints(), QList<int>{1});
    QCOMPARE(changes.count(), 1);
    QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);

    // Another program has breakpoints of its own.
    editor()->setBreakpoints({1, 3});
    open("stop\r\nstop\r\nstop\r\nstop");
    QCOMPARE(editor()->breakpoints(), QList<int>());
  }

  // ---- Jumps that follow their commands ----

  // nop and Return typed at the start of the target's own line: the goto
  // above it follows stop down, the one to incd stays; the marker column
  // marks it and its tooltip says what it was; one Ctrl+Z takes back the
  // Return and the rewrite, Ctrl+Y and Ctrl+Shift+Z bring both back.
  void typedLineAboveATargetMovesItsGotos() {
    QVERIFY(Form1->N18->isCheckable() && Form1->N18->isChecked());  // on at start
    open("goto_0004\r\nincd\r\nstop\r\ngoto_0003");
    const QString original = editor()->toPlainText();
    editor()->setTextCursor(QTextCursor(blockOf(2)));
    QCOMPARE(typedOneByOne("nop"), QString());
    QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0004\nincd\nnopstop\ngoto_0003"));
    QCOMPARE(pressed(Qt::Key_Return), QString());
    settle();
    const QString followed = QStringLiteral("goto_0005\nincd\nnop\nstop\ngoto_0003");
    QCOMPARE(editor()->toPlainText(), followed);
    QCOMPARE(editor()->textCursor().blockNumber(), 3);
    QVERIFY(editor()->followMark(0) == kvalto::FollowKind::Moved);
    QVERIFY(!editor()->followMark(4));
    QVERIFY(pixelsInRow(gutterImage(), 0, 0, MarkerColumn, [](QColor c) { return c.blue() > 180 && c.red() < 80; }) > 0);
    const QString tip = toolTipAt(editor()->viewport(), QPoint(30, rowOf(0)));
    QVERIFY2(tip.contains(QStringLiteral("было 0004, стало 0005")), qPrintable(tip));

    QCOMPARE(pressed(Qt::Key_Z, Qt::ControlModifier), QString());
    QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0004\nincd\nnopstop\ngoto_0003"));
    QCOMPARE(pressed(Qt::Key_Y, Qt::ControlModifier), QString());
    QCOMPARE(editor()->toPlainText(), followed);
    while (editor()->document()->isUndoAvailable()) QCOMPARE(pressed(Qt::Key_Z, Qt::ControlModifier), QString());
    QCOMPARE(editor()->toPlainText(), original);
    while (editor()->document()->isRedoAvailable())
      QCOMPARE(pressed(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), QString());
    QCOMPARE(editor()->toPlainText(), followed);
  }

  // A character typed or deleted is no edit block of the text control's
  // that the rewrites could join: one Ctrl+Z still takes back both, and
  // one Ctrl+Y brings both back.
  void aTypedCharacterAndItsRewritesAreOneUndoStep() {
    const struct {
      const char* name;
      QByteArray program;
      Qt::Key key;  // at the start of the second line
      QString typed;
    } cases[] = {
        {"a character typed", "goto_0004\r\nincd\r\nstop", Qt::Key_X, QStringLiteral("goto_0003\nxincd\nstop")},
        {"a character deleted", "goto_0003\r\nxincd\r\nstop", Qt::Key_Delete, QStringLiteral("goto_0004\nincd\nstop")},
    };
    for (const auto& c : cases) {
      open(c.program);
      const QString original = editor()->toPlainText();
      editor()->setTextCursor(QTextCursor(blockOf(1)));
      QTest::keyClick(editor(), c.key);
      QVERIFY2(editor()->toPlainText() == c.typed, qPrintable(QString(c.name) + ": " + editor()->toPlainText()));
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == original, qPrintable(QString(c.name) + " undone: " + editor()->toPlainText()));
      QVERIFY2(pressed(Qt::Key_Y, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == c.typed, qPrintable(QString(c.name) + " redone: " + editor()->toPlainText()));
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == c.typed, qPrintable(QString(c.name) + " nothing to redo"));
      // A line of the inserter's after it is a step of its own; the
      // character and its rewrites stay one below it.
      Form1->ListBox1->setCurrentRow(2);
      QTest::mouseClick(Form1->Button2, Qt::LeftButton);
      QVERIFY2(editor()->toPlainText() == c.typed + QStringLiteral("\nnop"), qPrintable(editor()->toPlainText()));
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == c.typed, qPrintable(QString(c.name) + " inserter undone"));
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == original,
               qPrintable(QString(c.name) + " undone below the inserter's line: " + editor()->toPlainText()));
      QVERIFY2(differenceFromFreshAnalysis().isEmpty(), c.name);
      // Undone, then a line of the inserter's: the undone steps are gone,
      // and a later character is one step, as any.
      QTest::keyClick(editor(), c.key);
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == original, c.name);
      QTest::mouseClick(Form1->Button2, Qt::LeftButton);
      QTextCursor end(editor()->document());
      end.movePosition(QTextCursor::End);
      editor()->setTextCursor(end);
      QTest::keyClick(editor(), Qt::Key_Space);
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == original + QStringLiteral("\nnop"),
               qPrintable(QString(c.name) + " a later character undone: " + editor()->toPlainText()));
    }
  }

  // The note of a rewritten goto moves with its line as later edits move
  // it (a line put in above it; its own line broken before its first
  // character), and lapses once its own line is edited.
  void aFollowNoteStaysWithItsGoto() {
    open("nop\r\ngoto_0005\r\nincd\r\nstop");
    editor()->setTextCursor(QTextCursor(blockOf(3)));
    QTest::keyClicks(editor(), "nop");
    QTest::keyClick(editor(), Qt::Key_Return);
    QCOMPARE(editor()->toPlainText(), QStringLiteral("nop\ngoto_0006\nincd\nnop\nstop"));
    const QString said = editor()->followText(1);
    QVERIFY2(said.contains(QStringLiteral("было 0005, стало 0006")), qPrintable(said));
    QTextCursor end(blockOf(0));
    end.movePosition(QTextCursor::EndOfBlock);
    editor()->setTextCursor(end);
    QTest::keyClick(editor(), Qt::Key_Return);
    QCOMPARE(editor()->followText(1), QString());
    QCOMPARE(editor()->followText(2), said);
    editor()->setTextCursor(QTextCursor(blockOf(2)));
    QTest::keyClick(editor(), Qt::Key_Return);
    QCOMPARE(editor()->followText(2), QString());
    QCOMPARE(editor()->followText(3), said);
    QVERIFY(editor()->followMark(3) == kvalto::FollowKind::Moved);
    end = QTextCursor(blockOf(3));
    end.movePosition(QTextCursor::EndOfBlock);
    editor()->setTextCursor(end);
    QTest::keyClicks(editor(), " ;");
    QCOMPARE(editor()->followText(3), QString());
    QVERIFY(!editor()->followMark(3));
  }

  // A key in overwrite mode changes the text twice (a character out, one
  // in), the second before the first one's rewrite reached the text: the
  // goto still follows, and the analysis holds the text as it stands,
  // also once undone.
  void aKeyThatChangesTheTextTwiceFollows() {
    open("goto_0004\r\nincd\r\nstop\r\ngoto_0004");
    editor()->setOverwriteMode(true);
    editor()->setTextCursor(QTextCursor(blockOf(1)));
    QCOMPARE(typedOneByOne("d"), QString());
    editor()->setOverwriteMode(false);
    QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0003\ndncd\nstop\ngoto_0003"));
    QCOMPARE(pressed(Qt::Key_Z, Qt::ControlModifier), QString());
  }

  // The rewrites put in only digits: a breakpoint on a line between two
  // rewritten gotos stays on it, and the gutter tells the new addresses.
  void rewritesKeepTheBreakpointsBetweenThem() {
    open("incd\r\ngoto_0009\r\nincd\r\nincd\r\ngoto_0009\r\nstop");
    editor()->setBreakpoints({2, 3});
    editor()->setTextCursor(QTextCursor(blockOf(0)));
    QCOMPARE(typedOneByOne("nop"), QString());
    QTest::keyClick(editor(), Qt::Key_Return);
    settle();
    QCOMPARE(editor()->toPlainText(), QStringLiteral("nop\nincd\ngoto_000A\nincd\nincd\ngoto_000A\nstop"));
    QCOMPARE(editor()->breakpoints(), QList<int>({3, 4}));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
    QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor()->toPlainText(), QStringLiteral("nopincd\ngoto_0009\nincd\nincd\ngoto_0009\nstop"));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
  }

  // Edits other than typing follow too; what they put in is left as it is.
  void pasteCutAndTheInserterFollow() {
    const struct {
      const char* name;
      std::function<void()> edit;
      QString expected;
    } cases[] = {
        {"a pasted block holding gotos",
         [] {
           QApplication::clipboard()->setText(QStringLiteral("goto_0004\nnop\n"));
           editor()->setTextCursor(QTextCursor(blockOf(1)));
           QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
         },
         QStringLiteral("goto_0008\ngoto_0004\nnop\nincd\nstop\ngoto_0007")},
        {"a line cut",
         [] {
           QTextCursor line(blockOf(1));
           line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
           editor()->setTextCursor(line);
           QTest::keyClick(editor(), Qt::Key_X, Qt::ControlModifier);
         },
         QStringLiteral("goto_0003\nstop\ngoto_0003")},
        {"the inserter appends: nothing moves",
         [] {
           Form1->ListBox1->setCurrentRow(2);
           QTest::mouseClick(Form1->Button2, Qt::LeftButton);
         },
         QStringLiteral("goto_0004\nincd\nstop\ngoto_0003\nnop")},
        {"the menu item off: nothing follows",
         [] {
           Form1->N18->trigger();
           editor()->setTextCursor(QTextCursor(blockOf(1)));
           QTest::keyClicks(editor(), "nop");
           QTest::keyClick(editor(), Qt::Key_Return);
         },
         QStringLiteral("goto_0004\nnop\nincd\nstop\ngoto_0003")},
    };
    for (const auto& c : cases) {
      if (!Form1->N18->isChecked()) Form1->N18->trigger();
      open("goto_0004\r\nincd\r\nstop\r\ngoto_0003");
      c.edit();
      settle();
      QVERIFY2(editor()->toPlainText() == c.expected, qPrintable(QString(c.name) + ": " + editor()->toPlainText()));
      QVERIFY2(differenceFromFreshAnalysis().isEmpty(), c.name);
      QVERIFY2(pressed(Qt::Key_Z, Qt::ControlModifier).isEmpty(), c.name);
      QVERIFY2(editor()->toPlainText() == QStringLiteral("goto_0004\nincd\nstop\ngoto_0003") ||
                   QString(c.name).contains(QLatin1String("off")),
               qPrintable(QString(c.name) + " undone: " + editor()->toPlainText()));
    }
    QVERIFY(!Form1->N18->isChecked());
    Form1->N18->trigger();
  }

  // A target removed: its goto keeps its address and the finding it now
  // earns, and the tooltip says which command it reached.
  void aLostTargetIsSaidSo() {
    open("goto_0005\r\nincd\r\nincd\r\nstop\r\npause_01");
    QTextCursor at(blockOf(2));
    at.setPosition(blockOf(4).position(), QTextCursor::KeepAnchor);
    editor()->setTextCursor(at);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    settle();
    QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0005\nincd\npause_01"));
    QVERIFY(editor()->followMark(0) == kvalto::FollowKind::TargetLost);
    const QString tip = toolTipAt(editor()->viewport(), QPoint(30, rowOf(0)));
    QVERIFY2(tip.contains(QStringLiteral("«stop» по адресу 0005")), qPrintable(tip));
    QVERIFY2(!findingsShown(0).isEmpty() && tip.contains(findingsShown(0)), qPrintable(tip));
  }

  // ---- Quick fixes ----

  // Each plain mend, from the line's context menu and with Ctrl+.; one
  // Ctrl+Z takes it back.
  void quickFixesFromTheMenuAndTheKey() {
    const QByteArray program = "Pause_64\r\nlcdclaer\r\n  incd\r\nonpinb_5\r\ngoto_F5\r\nstop";
    const QStringList fixed = {"pause_64", "lcdclear", "incd", "onpinb_05", "goto_00F5"};
    for (int line = 0; line < fixed.size(); ++line) {
      for (const bool byKey : {false, true}) {
        open(program);
        const QString before = editor()->toPlainText();
        QMenu* menu = quickFixMenu(line, byKey);
        const QString name = fixed[line] + (byKey ? " by key" : " from the menu");
        QVERIFY2(menu, qPrintable(name));
        QAction* fix = menu->findChild<QAction*>(QStringLiteral("quick-fix"));
        QVERIFY2(fix && menu->actions().contains(fix), qPrintable(name));
        fix->trigger();
        menu->close();
        settle();
        QVERIFY2(blockOf(line).text() == fixed[line], qPrintable(name + ": " + blockOf(line).text()));
        QVERIFY2(differenceFromFreshAnalysis().isEmpty(), qPrintable(name));
        QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(editor()->toPlainText() == before, qPrintable(name));
      }
    }
    // A line without a plain mend offers none; the key then shows nothing.
    open("stop\r\nlcdl5");
    editor()->setTextCursor(QTextCursor(blockOf(1)));
    QVERIFY(!editor()->quickFix(1));
    QVERIFY(!editor()->hasQuickFixes());
    QTest::keyClick(editor(), Qt::Key_Period, Qt::ControlModifier);
    QVERIFY(!QApplication::activePopupWidget());
  }

  // Following off: a goto whose command an edit moved is offered the
  // command's new address, from the menu and with the key, each fix one
  // undo step; all in the program takes the rest. The same text opened
  // afresh has no history, and no such fix.
  void movedGotosAreOfferedWithFollowingOff() {
    for (const bool byKey : {false, true}) {
      open("goto_0007\r\ngoto_0006\r\nincd\r\nstop");
      if (Form1->N18->isChecked()) Form1->N18->trigger();
      QVERIFY(!Form1->N18->isChecked());
      editor()->setTextCursor(QTextCursor(blockOf(2)));
      QCOMPARE(typedOneByOne("pause_64"), QString());
      QCOMPARE(pressed(Qt::Key_Return), QString());
      settle();
      // incd 0006 -> 0008, stop 0007 -> 0009; nothing rewritten.
      const QString typed = QStringLiteral("goto_0007\ngoto_0006\npause_64\nincd\nstop");
      QCOMPARE(editor()->toPlainText(), typed);
      const int line = byKey ? 1 : 0;
      QMenu* menu = quickFixMenu(line, byKey);
      QVERIFY(menu);
      QAction* fix = menu->findChild<QAction*>(QStringLiteral("quick-fix"));
      QVERIFY(fix && menu->actions().contains(fix));
      QVERIFY2(fix->text().contains(byKey ? QStringLiteral("0008") : QStringLiteral("0009")), qPrintable(fix->text()));
      fix->trigger();
      menu->close();
      settle();
      QCOMPARE(blockOf(line).text(), byKey ? QStringLiteral("goto_0008") : QStringLiteral("goto_0009"));
      QCOMPARE(differenceFromFreshAnalysis(), QString());
      // The other goto is still offered; all in the program takes it.
      QVERIFY(editor()->quickFix(1 - line));
      editor()->applyAllQuickFixes();
      QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0009\ngoto_0008\npause_64\nincd\nstop"));
      QVERIFY(!editor()->quickFix(0) && !editor()->quickFix(1));
      QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
      QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(editor()->toPlainText(), typed);
    }
    // The history of the whole typing: nop typed at the start of the
    // target's own line takes it away until Return gives it back.
    open("goto_0007\r\ngoto_0006\r\nincd\r\nstop");
    editor()->setTextCursor(QTextCursor(blockOf(3)));
    QCOMPARE(typedOneByOne("nop"), QString());
    QTest::keyClick(editor(), Qt::Key_Return);
    settle();
    QVERIFY(editor()->quickFix(0) && editor()->quickFix(0)->fixed == "goto_0008");
    QVERIFY(!editor()->quickFix(1));
    open("goto_0007\r\ngoto_0006\r\npause_64\r\nincd\r\nstop");
    QVERIFY(!editor()->quickFix(0) && !editor()->quickFix(1));
    Form1->N18->trigger();
  }

  // All in the program as one undo step; the goto to the stop below them
  // follows the bytes the mends put in.
  void allQuickFixesAreOneUndoStep() {
    open("goto_0005\r\nINCD\r\n  decd\r\nonpinb_5\r\nlcdl5\r\nstop\r\ngoto_0005");
    const QString before = editor()->toPlainText();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, rowOf(4)),
                            editor()->viewport()->mapToGlobal(QPoint(40, rowOf(4))));
    QApplication::sendEvent(editor()->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("quick-fix")));  // lcdl5: none of its own
    QAction* all = menu->findChild<QAction*>(QStringLiteral("quick-fix-all"));
    QVERIFY(all && all->isEnabled());
    all->trigger();
    menu->close();
    settle();
    // stop was at 0005 (INCD and decd no commands, onpinb_5 short a byte),
    // and is at 0008 now.
    QCOMPARE(editor()->toPlainText(), QStringLiteral("goto_0008\nincd\ndecd\nonpinb_05\nlcdl5\nstop\ngoto_0008"));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
    QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor()->toPlainText(), before);
  }

  // ---- The menu item ----

  void menuItemTurnsItAllOff() {
    open("Pause_64\r\ngoto_0003\r\nincd\r\n");
    QAction* item = Form1->N17;
    QVERIFY(item->isCheckable());
    QVERIFY(item->isChecked());
    QCOMPARE(item->text().remove(u'&'), QStringLiteral("Подсказки редактора"));
    const QList<QAction*> program = Form1->N3->actions();
    QCOMPARE(program.indexOf(item) + 1, program.indexOf(Form1->N16));
    const QString text = editor()->toPlainText();
    const int margin = editor()->viewport()->geometry().left();

    // A simulator's line mark stays whatever the item says.
    QTextEdit::ExtraSelection lineMark;
    lineMark.cursor = QTextCursor(blockOf(2));
    lineMark.format.setBackground(Qt::yellow);
    lineMark.format.setProperty(QTextFormat::FullWidthSelection, true);
    editor()->setLineMarks({lineMark});

    item->trigger();
    settle();
    QVERIFY(!item->isChecked());
    // The marker column alone stays, for the breakpoints.
    QVERIFY(editor()->gutter()->isVisible());
    QCOMPARE(editor()->gutter()->width(), kvalto::Gutter::MarkerWidth + 5);
    QVERIFY(editor()->viewport()->geometry().left() < margin);
    QCOMPARE(markedLines(), 0);
    QCOMPARE(editor()->lineMarks().size(), 1);
    QCOMPARE(toolTipAt(editor()->viewport(), QPoint(30, rowOf(0))), QString());
    editor()->setTextCursor(QTextCursor(blockOf(0)));
    ctrlClick(1, 3);
    QCOMPARE(editor()->textCursor().blockNumber(), 1);
    QCOMPARE(editor()->toPlainText(), text);

    item->trigger();
    settle();
    QVERIFY(item->isChecked());
    QVERIFY(editor()->gutter()->isVisible());
    QCOMPARE(editor()->viewport()->geometry().left(), margin);
    QVERIFY(underlined(0, 0));
    QCOMPARE(markedLines(), 3);
    QCOMPARE(editor()->lineMarks().size(), 1);
    ctrlClick(1, 3);
    QCOMPARE(editor()->textCursor().blockNumber(), 2);
  }
};

QTEST_MAIN(ProgramEditorTest)
#include "ProgramEditorTest.moc"
