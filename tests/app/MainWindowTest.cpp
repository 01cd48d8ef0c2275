// The main window, driven as a user drives it: its controls, menu, editor
// state, file commands, compile, inserter and port bits panel.
#include "WindowTestSupport.h"

#include "Compiler.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "ProgramFiles.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Windows.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "support/FileSizeLimit.h"

#include <functional>
#include <memory>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testing_support::answering;
using testing_support::BoxSeen;
using testing_support::closeWindows;
using testing_support::readBytes;
using testing_support::Reply;
using testing_support::startMainWindow;
using testing_support::writeBytes;

namespace {

const QString ExitQuestion = QStringLiteral("Вы действительно хотите выйти? Всё несохранённые данные будут потеряны!");

QString appTitle() {
  return QString::fromStdString(kvalto::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()));
}

QString withoutAmpersand(QString text) { return text.remove(QLatin1Char('&')); }

// Whether a label shows its text as it stands, tags and all: it takes the
// room that the same text takes in a label that never reads markup.
bool showsPlainText(const QLabel* label) {
  QLabel plain;
  plain.setTextFormat(Qt::PlainText);
  plain.setFont(label->font());
  plain.setWordWrap(label->wordWrap());
  plain.setMargin(label->margin());
  plain.setIndent(label->indent());
  plain.setContentsMargins(label->contentsMargins());
  plain.setTextInteractionFlags(label->textInteractionFlags());
  plain.setText(label->text());
  return plain.sizeHint() == label->sizeHint();
}

// The text label of a message box.
const QLabel* boxLabel(const QWidget* box) { return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

// Types characters one key at a time, as a keyboard with any layout does.
void typeText(QWidget* widget, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

// The ways text enters the editor besides the menu and the inserter.
enum class Entry { Typed, InputMethod, Paste, Drop };

const char* entryName(Entry way) {
  switch (way) {
  case Entry::Typed: return "typed";
  case Entry::InputMethod: return "input method";
  case Entry::Paste: return "paste";
  case Entry::Drop: return "drop";
  }
  return "";
}

// Drops `data` at the cursor of `editor` as another program's drag does,
// offering a copy or a move and proposing the move (Shift held); the action
// the editor answers, IgnoreAction when it takes nothing. As on a desktop, a
// drag that the editor ignores while it moves is never dropped.
Qt::DropAction dropOn(QPlainTextEdit* editor, const QMimeData& data) {
  const QPoint at = editor->cursorRect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enterEvent(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(editor->viewport(), &enterEvent);
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(editor->viewport(), &move);
  if (!enterEvent.isAccepted() || !move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor->viewport(), &leave);
    return Qt::IgnoreAction;
  }
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(editor->viewport(), &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Puts `text` into `editor` at its cursor the way a user does, and lets a
// box that it brings up open.
void enter(QPlainTextEdit* editor, Entry way, const QString& text) {
  switch (way) {
  case Entry::Typed: typeText(editor, text); break;
  case Entry::InputMethod: {
    QInputMethodEvent composed;
    composed.setCommitString(text);
    QApplication::sendEvent(editor, &composed);
    break;
  }
  case Entry::Paste:
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(editor, QKeySequence::Paste);
    break;
  case Entry::Drop: {
    QMimeData data;
    data.setText(text);
    dropOn(editor, data);
    break;
  }
  }
  QCoreApplication::processEvents();
}

// Undoes until the text no longer changes, then redoes likewise: the texts
// seen after each step, both ways.
QStringList undoAndRedo(QPlainTextEdit* editor) {
  QStringList seen;
  for (const QKeySequence::StandardKey key : {QKeySequence::Undo, QKeySequence::Redo}) {
    for (int step = 0; step < 20; ++step) {
      const QString before = editor->toPlainText();
      QTest::keySequence(editor, key);
      if (editor->toPlainText() == before) break;
      seen << editor->toPlainText();
    }
    seen << QStringLiteral("|");  // where undo ends and redo begins
  }
  return seen;
}

// What the clipboard hands over once its owner has gone after offering
// text: the offer, and no data behind it.
class OfferWithoutData : public QMimeData {
 public:
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }

 protected:
  QVariant retrieveData(const QString&, QMetaType) const override { return {}; }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // A folder of its own for each test, so that no test meets another's files.
  std::unique_ptr<QTemporaryDir> dir_;
  QString path(const QString& name) const { return dir_->filePath(name); }

  // Presses a key in the main window, as the user does with it in front.
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, static_cast<Qt::Key>(key), modifiers);
  }

  // "Создать программу" through its shortcut, the dialog answered with `name`.
  std::vector<BoxSeen> createProgram(const QString& name) {
    return answering({Reply::file(name)}, [] { press(Qt::Key_N, Qt::ControlModifier); });
  }
  std::vector<BoxSeen> openProgram(const QString& name) {
    return answering({Reply::file(name)}, [] { press(Qt::Key_O, Qt::ControlModifier); });
  }

  static QString editorText() { return Form1->Memo1->toPlainText(); }

  // A shell command run by another program, "%1" standing for `file`.
  static void otherProgram(const QString& command, const QString& file) {
    QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.arg("'" + file + "'")}), 0);
  }

  static void selectCommand(int position) { Form1->ListBox1->setCurrentRow(position); }

  // Presses "Вставить" and gives back any box it showed.
  static std::vector<BoxSeen> insert() {
    return answering({}, [] { QTest::mouseClick(Form1->Button2, Qt::LeftButton); });
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(startMainWindow());
    PortBits.clear();
    kvalto::CommandCount = 0;
    kvalto::ProgramSize = 0;
  }

  void cleanup() { closeWindows(); }

  // ---- Start-up and the main window ----

  void startState() {
    QCOMPARE(Form1->windowTitle(), QStringLiteral("KVALTO"));
    QCOMPARE(Form1->centralWidget()->size(), QSize(697, 390));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!Form1->Memo1->isEnabled());
    QCOMPARE(editorText(), QString());
    QCOMPARE(Form1->Label7->text(), QString());
    QVERIFY(!Form1->N3->menuAction()->isEnabled());
    QVERIFY(!Form1->N6->isEnabled());
    QVERIFY(!Form1->Button2->isEnabled());
    QCOMPARE(Form1->ListBox1->count(), 34);
    QCOMPARE(Form1->ListBox1->currentRow(), -1);
    QCOMPARE(Form1->ListBox1->item(0)->text(), QStringLiteral("stop"));
    QCOMPARE(Form1->ListBox1->item(33)->text(), QStringLiteral("lcdl4"));
    QCOMPARE(Form1->ListBox2->count(), 34);
    QVERIFY(Form1->ListBox2->isHidden());
    QCOMPARE(Form1->ListBox2->item(23)->text(), QStringLiteral("Пауза (значение из данных [ms])"));
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("00"));
    QCOMPARE(Form1->Edit1->maxLength(), 2);
    QCOMPARE(Form1->Edit2->text(), QStringLiteral("0000"));
    QCOMPARE(Form1->Edit2->maxLength(), 4);
    QCOMPARE(Form1->ComboBox1->count(), 8);
    QCOMPARE(Form1->ComboBox1->currentText(), QStringLiteral("0"));
    QVERIFY(Form1->ComboBox1->isEditable());
    QCOMPARE(Form1->Label4->text(), QString());
    QCOMPARE(Form1->Label8->text(), QString());
    for (QCheckBox* box : Form1->Panel1->findChildren<QCheckBox*>()) QVERIFY(!box->isChecked());
    QVERIFY(Form2->isHidden());
    QVERIFY(Form3->isHidden());
    QVERIFY(Form4->isHidden());
  }

  void controlLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // a width of 0 sizes to the text
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    const struct {
      const char* name;
      const char* parent;
      QRect geometry;
      int pixels;
      bool bold;
      const char* text;
    } rows[] = {
        {"Label6", "ClientArea", {8, 16, 41, 16}, 13, true, "Путь:"},
        {"Label7", "ClientArea", {64, 16, 0, 16}, 13, true, ""},
        {"Memo1", "ClientArea", {8, 48, 297, 313}, 13, false, ""},
        {"Panel1", "ClientArea", {320, 48, 369, 105}, 11, false, ""},
        {"Label1", "Panel1", {8, 8, 73, 13}, 11, false, "Данные порта"},
        {"Label8", "Panel1", {88, 8, 0, 20}, 16, true, ""},
        {"CheckBox8", "Panel1", {8, 40, 25, 17}, 11, false, "7"},
        {"CheckBox7", "Panel1", {48, 40, 33, 17}, 11, false, "6"},
        {"CheckBox6", "Panel1", {96, 40, 33, 17}, 11, false, "5"},
        {"CheckBox5", "Panel1", {144, 40, 33, 17}, 11, false, "4"},
        {"CheckBox4", "Panel1", {192, 40, 33, 17}, 11, false, "3"},
        {"CheckBox3", "Panel1", {240, 40, 33, 17}, 11, false, "2"},
        {"CheckBox2", "Panel1", {288, 40, 33, 17}, 11, false, "1"},
        {"CheckBox1", "Panel1", {328, 40, 33, 17}, 11, false, "0"},
        {"Button1", "Panel1", {160, 64, 187, 25}, 11, false, "Переместить в нижнюю команду"},
        {"Panel2", "ClientArea", {320, 160, 369, 201}, 11, false, ""},
        {"Label2", "Panel2", {8, 8, 76, 20}, 16, true, "Команда"},
        {"Label5", "Panel2", {8, 48, 57, 16}, 13, true, "Данные"},
        {"Label10", "Panel2", {8, 88, 56, 16}, 13, true, "№ пина"},
        {"Label9", "Panel2", {8, 128, 92, 16}, 13, true, "Данные goto"},
        {"ListBox1", "Panel2", {184, 16, 169, 177}, 13, true, ""},
        {"Button2", "Panel2", {8, 160, 75, 25}, 11, false, "Вставить"},
        {"Edit1", "Panel2", {80, 48, 33, 21}, 11, false, "00"},
        {"ComboBox1", "Panel2", {80, 88, 33, 21}, 11, false, "0"},
        {"Edit2", "Panel2", {104, 128, 33, 21}, 11, false, "0000"},
        {"ListBox2", "Panel2", {200, 248, 121, 97}, 11, false, ""},
        {"Label3", "ClientArea", {8, 368, 78, 16}, 13, true, "Описание:"},
        {"Label4", "ClientArea", {104, 368, 0, 16}, 13, true, ""},
    };
    for (const auto& r : rows)
      QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.parent) << r.geometry << r.pixels
                            << r.bold << QString::fromUtf8(r.text);
  }

  void controlLayout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    auto* widget = Form1->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (geometry.width() > 0) QCOMPARE(widget->size(), geometry.size());
    else QCOMPARE(widget->height(), geometry.height());
    QCOMPARE(widget->font().pixelSize(), pixels);
    QCOMPARE(widget->font().bold(), bold);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->text(), text);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) QCOMPARE(combo->currentText(), text);
  }

  void colours() {
    const auto background = [](QWidget* w) { return w->palette().color(w->backgroundRole()); };
    QCOMPARE(background(Form1->centralWidget()), QColor(0xD9, 0xFF, 0xFB));
    QCOMPARE(background(Form1->Panel1), QColor(0xE7, 0xFE, 0xCB));
    QCOMPARE(background(Form1->Panel2), QColor(0xE2, 0xEF, 0xFE));
    QCOMPARE(background(Form1->Label1), QColor(0xE7, 0xFE, 0xCB));  // a label takes its parent's colour
    QCOMPARE(background(Form1->Label3), QColor(0xD9, 0xFF, 0xFB));
    QCOMPARE(Form1->Panel1->frameShadow(), QFrame::Raised);
    QVERIFY(Form1->Label6->autoFillBackground());
  }

  void menuItems() {
    const struct {
      QMenu* menu;
      QStringList captions;
      QStringList shortcuts;
    } menus[] = {
        {Form1->N1,
         {"Создать программу", "Открыть программу", "Сохранить программу как", "Сохранить", "Закрыть", "Выход"},
         {"Ctrl+N", "Ctrl+O", "Ctrl+U", "Ctrl+S", "Ctrl+Q", ""}},
        {Form1->N3,
         {"Компилировать", "Информация", "Путь", "Переходы следуют за командами", "Подсказки редактора", "Симуляция",
          "Записать в EEPROM…", "Прочитать EEPROM…"},
         {"F9", "F10", "", "", "", "F5", "", ""}},
        {Form1->N4, {"По командам", "По программе", "Web", "О программе"}, {"F1", "", "", ""}},
    };
    QStringList bar;
    for (QAction* a : Form1->MainMenu1->actions()) bar << withoutAmpersand(a->text());
    QCOMPARE(bar, (QStringList{"Файл", "Программа", "Помощь"}));
    for (const auto& m : menus) {
      QStringList captions, shortcuts, letters;
      for (QAction* a : m.menu->actions()) {
        QVERIFY(!a->isSeparator());
        captions << withoutAmpersand(a->text());
        shortcuts << a->shortcut().toString();
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0, qPrintable(a->text()));
        letters << a->text().mid(amp + 1, 1).toUpper();
      }
      QCOMPARE(captions, m.captions);
      QCOMPARE(shortcuts, m.shortcuts);
      QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
    }
  }

  void tabOrder() {
    const QList<QWidget*> expected{Form1->Memo1,     Form1->CheckBox1, Form1->CheckBox2, Form1->CheckBox3,
                                   Form1->CheckBox4, Form1->CheckBox5, Form1->CheckBox6, Form1->CheckBox7,
                                   Form1->CheckBox8, Form1->Button1,   Form1->ListBox1,  Form1->Button2,
                                   Form1->Edit1,     Form1->Edit2,     Form1->ComboBox1};
    QList<QWidget*> chain;
    QWidget* w = Form1->Memo1;
    do {
      if (expected.contains(w) && !chain.contains(w)) chain << w;
      w = w->nextInFocusChain();
    } while (w != Form1->Memo1 && chain.size() < expected.size());
    QCOMPARE(chain, expected);
    QVERIFY(Form1->Memo1->tabChangesFocus());
    QCOMPARE(Form1->Label4->focusPolicy(), Qt::NoFocus);
  }

  void shortcutsFollowTheMenus() {
    // No program open: "Программа" is greyed, so F9 and F10 do nothing, nor
    // does Ctrl+U while its item is greyed.
    for (int key : {int(Qt::Key_F9), int(Qt::Key_F10)}) QCOMPARE(answering({}, [key] { press(key); }).size(), 0U);
    QCOMPARE(answering({}, [] { press(Qt::Key_U, Qt::ControlModifier); }).size(), 0U);

    QCOMPARE(createProgram(path("keys")).size(), 1U);
    const auto info = answering({Reply::enter()}, [] { press(Qt::Key_F10); });
    QCOMPARE(info.size(), 1U);
    QCOMPARE(info[0].text, QStringLiteral("Количество откомпилированых команд 0 шт. Размер программы составляет 0 байт"));
    const auto saveAs = answering({Reply::escape()}, [] { press(Qt::Key_U, Qt::ControlModifier); });
    QCOMPARE(saveAs.size(), 1U);
    QVERIFY(saveAs[0].isFileDialog);
  }

  void closeQuery_data() {
    QTest::addColumn<bool>("programOpen");
    QTest::addColumn<QString>("answer");  // empty: Esc
    QTest::addColumn<bool>("closes");
    QTest::newRow("no program") << false << "" << true;
    QTest::newRow("yes") << true << "&Yes" << true;
    QTest::newRow("no") << true << "&No" << false;
    QTest::newRow("cancel") << true << "Cancel" << false;
    QTest::newRow("escape") << true << "" << false;
  }

  void closeQuery() {
    QFETCH(bool, programOpen);
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    if (programOpen) {
      createProgram(path("close"));
      Form1->Memo1->setPlainText("incd");
    }
    bool closed = false;
    const auto boxes = answering({answer.isEmpty() ? Reply::escape() : Reply::button(answer)},
                                 [&] { closed = Form1->close(); });
    QCOMPARE(closed, closes);
    QCOMPARE(boxes.size(), programOpen ? 1U : 0U);
    if (!programOpen) return;
    QCOMPARE(boxes[0].title, QStringLiteral("Confirm"));
    QCOMPARE(boxes[0].text, ExitQuestion);
    QCOMPARE(boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes[0].buttons, (QStringList{"&Yes", "&No", "Cancel"}));
    QCOMPARE(boxes[0].defaultButton, QStringLiteral("&Yes"));
    if (!closes) {
      QCOMPARE(editorText(), QStringLiteral("incd"));
      QVERIFY(Form1->Memo1->isEnabled());
    }
  }

  void exitGoesThroughTheCloseQuery() {
    QVERIFY(answering({}, [] { Form1->N8->trigger(); }).empty());
    QVERIFY(Form1->isHidden());
    Form1->show();
    createProgram(path("exit"));
    const auto boxes = answering({Reply::button("&No")}, [] { Form1->N8->trigger(); });
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(Form1->isVisible());
  }

  void errorBoxTitleAndPeriod() {
    // An error that escapes a command: its message, the period rule, the
    // application title, an error icon and one "OK".
    createProgram(path("titled"));
    const auto boxes = insert();  // nothing selected yet
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("List index out of bounds (-1)"));
    QCOMPARE(boxes[0].title, appTitle());
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].buttons, QStringList{"OK"});

    // A system description gets its period from the box.
    QVERIFY(QDir(dir_->path()).mkdir("gone"));
    createProgram(path("gone/p"));
    QVERIFY(QDir(path("gone")).removeRecursively());
    const auto failed = answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); });
    QCOMPARE(failed.size(), 1U);
    QCOMPARE(failed[0].text,
             QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(path("gone/p.kvalt")));
  }

  void namesShowAsTextNotMarkup() {
    // A file name that reads like markup shows as it is, in the path label
    // and in the boxes.
    const QString name = path("<b>bold.kvalt");
    writeBytes(name, "incd");
    QCOMPARE(openProgram(name).size(), 1U);
    QCOMPARE(Form1->Label7->text(), name);
    QVERIFY(showsPlainText(Form1->Label7));

    // A reply that looks at the box's text before it presses Enter.
    QString shown;
    bool plain = false;
    const Reply look{[&](QWidget* box) {
      shown = boxLabel(box)->text();
      plain = showsPlainText(boxLabel(box));
      QTest::keyClick(box, Qt::Key_Return);
    }};
    answering({look}, [] { Form1->N15->trigger(); });
    QCOMPARE(shown, name);
    QVERIFY(plain);

    const QString gone = path("<b>gone.kvalt");
    answering({Reply::file(gone), look}, [] { press(Qt::Key_O, Qt::ControlModifier); });
    QCOMPARE(shown, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(gone));
    QVERIFY(plain);
  }

  // ---- Program files ----

  void createProgramWritesTheEditorText() {
    const auto boxes = createProgram(path("blink"));
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(boxes[0].isFileDialog);
    QCOMPARE(ProgramPath, path("blink.kvalt"));
    QCOMPARE(Form1->Label7->text(), path("blink.kvalt"));
    QCOMPARE(Form1->Label7->geometry(), QRect(64, 16, Form1->Label7->sizeHint().width(), 16));
    QCOMPARE(readBytes(path("blink.kvalt")), QByteArray());
    QVERIFY(QFile::exists(path("blink.kvalt")));
    QVERIFY(Form1->Memo1->isEnabled());
    QVERIFY(Form1->N3->menuAction()->isEnabled());
    QVERIFY(Form1->N6->isEnabled());
    QVERIFY(Form1->Button2->isEnabled());

    // Again while open: the text goes into the new file and stays; an
    // extension typed by the user gets the program extension all the same.
    Form1->Memo1->setPlainText("incd\nstop");
    createProgram(path("second.kvalt"));
    QCOMPARE(readBytes(path("second.kvalt.kvalt")), QByteArray("incd\r\nstop"));
    QCOMPARE(readBytes(path("blink.kvalt")), QByteArray());
    QCOMPARE(editorText(), QStringLiteral("incd\nstop"));

    // The save dialog offers the name last confirmed, without the extension.
    QString offered;
    answering({{[&](QWidget* w) {
                 offered = qobject_cast<QFileDialog*>(w)->selectedFiles().value(0);
                 QTest::keyClick(w, Qt::Key_Escape);
               }}},
              [] { press(Qt::Key_N, Qt::ControlModifier); });
    QCOMPARE(offered, path("second.kvalt"));
  }

  void createProgramCancelledChangesNothing() {
    answering({Reply::escape()}, [] { press(Qt::Key_N, Qt::ControlModifier); });
    QVERIFY(!Form1->Memo1->isEnabled());
    QCOMPARE(ProgramPath, QString());
  }

  void createProgramThatCannotBeWritten() {
    createProgram(path("first"));
    const auto boxes = createProgram(path("no-such-folder/p"));
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].text, QStringLiteral("Cannot create file \"%1\". No such file or directory.")
                                .arg(path("no-such-folder/p.kvalt")));
    QCOMPARE(boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(ProgramPath, path("first.kvalt"));
    QCOMPARE(Form1->Label7->text(), path("first.kvalt"));
    QVERIFY(Form1->Memo1->isEnabled());
  }

  void createFromStartThatCannotBeWrittenStillOpensTheEditor() {
    const auto boxes = createProgram(path("no-such-folder/p"));
    QCOMPARE(boxes.size(), 2U);
    QVERIFY(Form1->Memo1->isEnabled());
    QVERIFY(Form1->N6->isEnabled());
    QCOMPARE(Form1->Label7->text(), QString());
  }

  void openProgramNormalisesLineBreaks_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("crlf") << QByteArray("incd\r\nstop") << "incd\nstop" << QByteArray("incd\r\nstop");
    QTest::newRow("lf") << QByteArray("incd\nstop\n") << "incd\nstop\n" << QByteArray("incd\r\nstop\r\n");
    QTest::newRow("cr") << QByteArray("incd\rstop") << "incd\nstop" << QByteArray("incd\r\nstop");
    QTest::newRow("lf cr") << QByteArray("a\n\rb") << "a\n\nb" << QByteArray("a\r\n\r\nb");
    QTest::newRow("nul") << QByteArray("incd\r\nst\0op", 12) << "incd\nst" << QByteArray("incd\r\nst");
    QTest::newRow("empty") << QByteArray() << "" << QByteArray();
  }

  void openProgramNormalisesLineBreaks() {
    QFETCH(QByteArray, file);
    QFETCH(QString, editor);
    QFETCH(QByteArray, saved);
    writeBytes(path("in.txt"), file);
    QCOMPARE(openProgram(path("in.txt")).size(), 1U);
    QCOMPARE(editorText(), editor);
    QCOMPARE(ProgramPath, path("in.txt"));
    QCOMPARE(Form1->Label7->text(), path("in.txt"));
    QVERIFY(Form1->Memo1->isEnabled());
    QVERIFY(Form1->Button2->isEnabled());
    QVERIFY(Form1->N3->menuAction()->isEnabled());
    QVERIFY(!Form1->N6->isEnabled());  // only "Создать программу" enables it
    QVERIFY(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).empty());
    QCOMPARE(readBytes(path("in.txt")), saved);
  }

  void everyByteSurvivesOpenAndSave() {
    QByteArray bytes;
    for (int b = 1; b < 256; ++b)
      if (b != '\r' && b != '\n') bytes.append(static_cast<char>(b));
    bytes.append("\r\nend\r\n");
    writeBytes(path("bytes.kvalt"), bytes);
    openProgram(path("bytes.kvalt"));
    QFile::remove(path("bytes.kvalt"));
    QVERIFY(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).empty());
    QCOMPARE(readBytes(path("bytes.kvalt")), bytes);
  }

  void openProgramFailuresChangeNothing() {
    createProgram(path("kept"));
    Form1->Memo1->setPlainText("unsaved");
    auto boxes = openProgram(path("does-not-exist.kvalt"));
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].text, QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                .arg(path("does-not-exist.kvalt")));

    writeBytes(path("big.kvalt"), QByteArray(static_cast<qsizetype>(kvalto::MemoCapacity) + 1, 'x'));
    boxes = openProgram(path("big.kvalt"));
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].text, QStringLiteral("Text exceeds memo capacity."));

    // LF-only text grows when its breaks become CR LF: held to the same limit.
    writeBytes(path("grows.kvalt"), QByteArray(static_cast<qsizetype>(kvalto::MemoCapacity) / 2 + 1, '\n'));
    boxes = openProgram(path("grows.kvalt"));
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].text, QStringLiteral("Text exceeds memo capacity."));

    QCOMPARE(editorText(), QStringLiteral("unsaved"));
    QCOMPARE(ProgramPath, path("kept.kvalt"));
    QCOMPARE(Form1->Label7->text(), path("kept.kvalt"));
    QVERIFY(Form1->N6->isEnabled());
  }

  void openDialogSettings() {
    // The dialogs are made at their first use.
    QVERIFY(!Form1->OpenDialog1 && !Form1->SaveDialog1);
    answering({Reply::escape()}, [] { press(Qt::Key_O, Qt::ControlModifier); });
    answering({Reply::escape()}, [] { press(Qt::Key_N, Qt::ControlModifier); });
    QVERIFY(Form1->OpenDialog1 && Form1->SaveDialog1);
    QVERIFY(Form1->OpenDialog1->nameFilters().join(";").contains("Программы интерпритатора"));
    QVERIFY(Form1->OpenDialog1->nameFilters().join(";").contains("*.kvalt"));
    QCOMPARE(Form1->OpenDialog1->fileMode(), QFileDialog::AnyFile);
    QVERIFY(Form1->SaveDialog1->nameFilters().join(";") == "All Files (*)" ||
            Form1->SaveDialog1->nameFilters().isEmpty() || Form1->SaveDialog1->nameFilters() == QStringList{"*"});
    QCOMPARE(Form1->SaveDialog1->defaultSuffix(), QString());
    QVERIFY(Form1->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
  }

  void saveAsAndSave() {
    writeBytes(path("old.kvalt"), "previous");
    createProgram(path("one"));
    Form1->Memo1->setPlainText("pause_64");
    answering({Reply::file(path("old")), Reply::button("&Yes")}, [] { press(Qt::Key_U, Qt::ControlModifier); });
    QCOMPARE(readBytes(path("old.kvalt")), QByteArray("pause_64"));
    QCOMPARE(ProgramPath, path("old.kvalt"));
    QCOMPARE(Form1->Label7->text(), path("old.kvalt"));

    Form1->Memo1->setPlainText("stop");
    QVERIFY(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).empty());
    QCOMPARE(readBytes(path("old.kvalt")), QByteArray("stop"));
    QCOMPARE(readBytes(path("one.kvalt")), QByteArray());

    // A failed "Сохранить программу как" keeps the path.
    const auto boxes = answering({Reply::file(path("none/x"))}, [] { press(Qt::Key_U, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), 2U);
    QVERIFY(boxes[1].text.startsWith("Cannot create file"));
    QCOMPARE(ProgramPath, path("old.kvalt"));
  }

  void saveThatCannotBeCompletedKeepsThePreviousFile() {
    createProgram(path("whole"));
    Form1->Memo1->setPlainText("incd\nstop");
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readBytes(path("whole.kvalt")), QByteArray("incd\r\nstop"));

    // A file size limit stands in for a full disk.
    Form1->Memo1->setPlainText(QString(4000, u'x'));
    std::vector<BoxSeen> boxes;
    {
      testing_support::FileSizeLimit limit(1000);
      boxes = answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); });
    }
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Stream write error."));
    QCOMPARE(readBytes(path("whole.kvalt")), QByteArray("incd\r\nstop"));
    QCOMPARE(Form1->Label7->text(), path("whole.kvalt"));
  }

  // A pipe would hold the window until another program served it; the
  // command is refused at once and the unsaved text stays.
  void pipesAreRefusedWithoutWaiting() {
    QVERIFY(::mkfifo(QFile::encodeName(path("fifo.kvalt")).constData(), 0644) == 0);
    createProgram(path("unsaved"));
    Form1->Memo1->setPlainText("incd");
    ::alarm(10);  // a command that waits on the pipe ends the test here
    auto boxes = openProgram(path("fifo.kvalt"));
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].text, QStringLiteral("Cannot open file \"%1\". Not a regular file.").arg(path("fifo.kvalt")));
    QCOMPARE(boxes[1].icon, QMessageBox::Critical);
    // Agreed to replace it, it is refused all the same.
    boxes = answering({Reply::file(path("fifo")), Reply::button("&Yes")},
                      [] { press(Qt::Key_U, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), 3U);
    QCOMPARE(boxes[2].text, QStringLiteral("Cannot create file \"%1\". Not a regular file.").arg(path("fifo.kvalt")));
    ::alarm(0);
    QCOMPARE(editorText(), QStringLiteral("incd"));
    QCOMPARE(Form1->Label7->text(), path("unsaved.kvalt"));
  }

  void saveAsksBeforeReplacingAFileChangedOnDisk_data() {
    QTest::addColumn<bool>("opened");      // opened rather than created here
    QTest::addColumn<QString>("meanwhile");  // another program's shell command on the file
    QTest::addColumn<QString>("answer");     // empty: no question is expected
    QTest::addColumn<bool>("replaced");
    const QString rewrite = QStringLiteral("printf 'another program' > %1");
    const QString otherSave = QStringLiteral("printf 'another program' > %1.new && mv %1.new %1");
    QTest::newRow("untouched") << false << "" << "" << true;
    QTest::newRow("opened, untouched") << true << "" << "" << true;
    QTest::newRow("rewritten, yes") << false << rewrite << "&Yes" << true;
    QTest::newRow("rewritten, no") << false << rewrite << "&No" << false;
    QTest::newRow("rewritten, cancel") << false << rewrite << "Cancel" << false;
    QTest::newRow("opened, rewritten, no") << true << rewrite << "&No" << false;
    QTest::newRow("saved by another editor, no") << false << otherSave << "&No" << false;
    QTest::newRow("saved by another editor, yes") << true << otherSave << "&Yes" << true;
    QTest::newRow("removed") << false << "rm %1" << "" << true;
  }

  void saveAsksBeforeReplacingAFileChangedOnDisk() {
    QFETCH(bool, opened);
    QFETCH(QString, meanwhile);
    QFETCH(QString, answer);
    QFETCH(bool, replaced);
    const QString file = path("changed.kvalt");
    QFile::remove(file);
    if (opened) {
      writeBytes(file, "incd\r\nstop");
      openProgram(file);
    } else {
      createProgram(path("changed"));
      Form1->Memo1->setPlainText("incd\nstop");
      QVERIFY(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).empty());
    }
    if (!meanwhile.isEmpty()) otherProgram(meanwhile, file);
    const QByteArray onDisk = readBytes(file);

    Form1->Memo1->setPlainText("pause_64");
    auto boxes = answering({Reply::button(answer)}, [] { press(Qt::Key_S, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), answer.isEmpty() ? 0U : 1U);
    if (!answer.isEmpty()) {
      QCOMPARE(boxes[0].title, QStringLiteral("Confirm"));
      QCOMPARE(boxes[0].text, QStringLiteral("Файл %1 изменён другой программой. Заменить его?").arg(file));
      QCOMPARE(boxes[0].icon, QMessageBox::Question);
      QCOMPARE(boxes[0].buttons, (QStringList{"&Yes", "&No", "Cancel"}));
    }
    QCOMPARE(readBytes(file), replaced ? QByteArray("pause_64") : onDisk);
    QCOMPARE(editorText(), QStringLiteral("pause_64"));
    QCOMPARE(Form1->Label7->text(), file);

    // Once replaced, the file is this editor's again; refused, it still
    // is another program's, and the next save asks again.
    boxes = answering({Reply::button("&No")}, [] { press(Qt::Key_S, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), replaced ? 0U : 1U);
  }

  void saveWithNoProgramOpenDoesNothing() {
    const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
    QVERIFY(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).empty());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), before);
    QCOMPARE(Form1->Label7->text(), QString());
  }

  void closeProgram() {
    createProgram(path("closing"));
    Form1->Memo1->setPlainText("unsaved");
    QVERIFY(answering({}, [] { press(Qt::Key_Q, Qt::ControlModifier); }).empty());
    QCOMPARE(editorText(), QString());
    QVERIFY(!Form1->Memo1->isEnabled());
    QVERIFY(!Form1->N3->menuAction()->isEnabled());
    QVERIFY(!Form1->N6->isEnabled());
    QVERIFY(!Form1->Button2->isEnabled());
    QCOMPARE(Form1->Label7->text(), QString());
    QCOMPARE(ProgramPath, QStringLiteral("C:\\kvalt.kvalt"));
    QCOMPARE(readBytes(path("closing.kvalt")), QByteArray());
  }

  void pathShowsTheLabel() {
    createProgram(path("where"));
    const auto boxes = answering({Reply::enter()}, [] { Form1->N15->trigger(); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, path("where.kvalt"));
    QCOMPARE(boxes[0].title, appTitle());
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
  }

  void boxesShowTheirWholeTitleAndText() {
    // A path as long as a path gets; its folder exists so that the program
    // can be created there.
    QString folder = dir_->path();
    while (folder.size() < 200) folder += QStringLiteral("/folder-of-a-long-path");
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + u'/' + QString(255 - folder.size() - 1 - 6, u'p');
    createProgram(name);
    QCOMPARE(Form1->Label7->text().size(), 255);

    const struct {
      const char* name;
      std::function<void()> show;
      QString text;
    } boxes[] = {
        {"short error", [] { kvalto::ShowErrorBox(QStringLiteral("Disk full")); }, QStringLiteral("Disk full.")},
        {"long path", [] { Form1->N15->trigger(); }, name + QStringLiteral(".kvalt")},
    };
    for (const auto& b : boxes) {
      QString shown, toolTip;
      int width = 0, titleWidth = 0, labelWidth = 0, labelNeeds = 0, screenWidth = 0;
      answering({{[&](QWidget* box) {
                  const QLabel* label = boxLabel(box);
                  shown = label->text();
                  toolTip = label->toolTip();
                  width = box->width();
                  titleWidth = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
                  labelWidth = label->width();
                  labelNeeds = label->sizeHint().width();
                  screenWidth = box->screen()->availableGeometry().width();
                  QTest::keyClick(box, Qt::Key_Return);
                }}},
                b.show);
      // Wide enough for the title beside the window manager's buttons.
      QVERIFY2(width >= titleWidth + 100, b.name);
      QVERIFY2(width <= screenWidth, b.name);
      // The text is not cut: a path too long keeps both its ends.
      QVERIFY2(labelNeeds <= labelWidth, b.name);
      if (QFontMetrics(Form1->font()).horizontalAdvance(b.text) < screenWidth / 2) {
        QCOMPARE(shown, b.text);
        continue;
      }
      QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
      QVERIFY(shown.startsWith(b.text.left(8)));
      QVERIFY(shown.endsWith(b.text.right(8)));
      QCOMPARE(toolTip, b.text);
    }
  }

  void changesAreSavedOrLetGoBeforeCloseAndOpen_data() {
    QTest::addColumn<int>("key");  // with Ctrl
    QTest::addColumn<QString>("answer");  // "Enter", "Esc" or a button
    const struct {
      const char* name;
      int key;
    } commands[] = {{"close", Qt::Key_Q}, {"open", Qt::Key_O}};
    for (const auto& c : commands) {
      for (const char* answer : {"&Yes", "Enter", "&No", "Cancel", "Esc"})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(c.name, answer))) << c.key << QString::fromLatin1(answer);
    }
  }

  void changesAreSavedOrLetGoBeforeCloseAndOpen() {
    QFETCH(int, key);
    QFETCH(QString, answer);
    writeBytes(path("other.kvalt"), "stop");
    createProgram(path("changed"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");

    const Reply reply = answer == "Enter" ? Reply::enter() : answer == "Esc" ? Reply::escape() : Reply::button(answer);
    const auto boxes = answering({reply, Reply::file(path("other.kvalt"))}, [key] { press(key, Qt::ControlModifier); });
    QVERIFY(!boxes.empty());
    QCOMPARE(boxes[0].title, QStringLiteral("Confirm"));
    QCOMPARE(boxes[0].text, QStringLiteral("Сохранить изменения в программе %1?").arg(path("changed.kvalt")));
    QCOMPARE(boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes[0].buttons, (QStringList{"&Yes", "&No", "Cancel"}));
    QCOMPARE(boxes[0].defaultButton, QStringLiteral("&Yes"));

    const bool saves = answer == "&Yes" || answer == "Enter";
    if (!saves && answer != "&No") {
      QCOMPARE(boxes.size(), 1U);  // no file dialog
      QCOMPARE(editorText(), QStringLiteral("incd"));
      QVERIFY(Form1->Memo1->isEnabled());
      QCOMPARE(ProgramPath, path("changed.kvalt"));
      QCOMPARE(Form1->Label7->text(), path("changed.kvalt"));
      QCOMPARE(readBytes(path("changed.kvalt")), QByteArray());
      // Undo still has the edit.
      QTest::keySequence(Form1->Memo1, QKeySequence::Undo);
      QCOMPARE(editorText(), QString());
      return;
    }
    // Saved or let go, the command goes on as it always does.
    QCOMPARE(readBytes(path("changed.kvalt")), saves ? QByteArray("incd") : QByteArray());
    QCOMPARE(boxes.size(), key == Qt::Key_O ? 2U : 1U);
    QCOMPARE(editorText(), key == Qt::Key_O ? QStringLiteral("stop") : QString());
    QCOMPARE(ProgramPath, key == Qt::Key_O ? path("other.kvalt") : QStringLiteral("C:\\kvalt.kvalt"));
  }

  void aSaveThatDoesNotHappenKeepsTheProgram_data() {
    QTest::addColumn<int>("key");  // with Ctrl
    QTest::addColumn<QString>("failure");
    // A folder in the file's place: it changed on disk, and replacing it fails.
    for (const char* failure : {"cannot be written", "changed on disk, kept"}) {
      QTest::newRow(qPrintable(QStringLiteral("close, %1").arg(failure))) << int(Qt::Key_Q) << failure;
      QTest::newRow(qPrintable(QStringLiteral("open, %1").arg(failure))) << int(Qt::Key_O) << failure;
    }
  }

  void aSaveThatDoesNotHappenKeepsTheProgram() {
    QFETCH(int, key);
    QFETCH(QString, failure);
    writeBytes(path("other.kvalt"), "stop");
    createProgram(path("kept"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    const bool written = failure == "cannot be written";
    if (written) {
      QFile::remove(path("kept.kvalt"));
      QVERIFY(QDir(dir_->path()).mkdir("kept.kvalt"));
    } else {
      otherProgram(QStringLiteral("printf 'another program' > %1"), path("kept.kvalt"));
    }

    // Saved, and the file on disk replaced or kept.
    const auto boxes = answering({Reply::button("&Yes"), Reply::button(written ? "&Yes" : "&No"),
                                  Reply::file(path("other.kvalt"))},
                                 [key] { press(key, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), written ? 3U : 2U);  // no file dialog
    QCOMPARE(boxes[1].text, QStringLiteral("Файл %1 изменён другой программой. Заменить его?").arg(path("kept.kvalt")));
    if (written) QCOMPARE(boxes[2].icon, QMessageBox::Critical);
    QCOMPARE(editorText(), QStringLiteral("incd"));
    QVERIFY(Form1->Memo1->isEnabled());
    QVERIFY(Form1->Memo1->document()->isModified());
    QCOMPARE(ProgramPath, path("kept.kvalt"));
    if (!written) QCOMPARE(readBytes(path("kept.kvalt")), QByteArray("another program"));
  }

  void createKeepsTheChangesWithoutAQuestion() {
    createProgram(path("old"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    const auto boxes = createProgram(path("new"));
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(boxes[0].isFileDialog);
    QCOMPARE(readBytes(path("new.kvalt")), QByteArray("incd"));
    QCOMPARE(readBytes(path("old.kvalt")), QByteArray());  // its last saved version
    QCOMPARE(editorText(), QStringLiteral("incd"));
    QCOMPARE(ProgramPath, path("new.kvalt"));
    // Written to the new file, the text is saved: closing asks nothing.
    QVERIFY(answering({}, [] { press(Qt::Key_Q, Qt::ControlModifier); }).empty());
  }

  void unchangedTextNeedsNoQuestion() {
    // Nothing typed since the program was created, saved, opened or undone to.
    createProgram(path("a"));
    QVERIFY(answering({}, [] { press(Qt::Key_Q, Qt::ControlModifier); }).empty());
    QCOMPARE(openProgram(path("a.kvalt")).size(), 1U);
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(openProgram(path("a.kvalt")).size(), 1U);
    QTest::keyClicks(Form1->Memo1, "x");
    QTest::keySequence(Form1->Memo1, QKeySequence::Undo);
    QCOMPARE(editorText(), QStringLiteral("incd"));
    QVERIFY(answering({}, [] { press(Qt::Key_Q, Qt::ControlModifier); }).empty());

    // A save that failed saved nothing: the text is still changed.
    QCOMPARE(openProgram(path("a.kvalt")).size(), 1U);
    QTest::keyClicks(Form1->Memo1, "stop");
    QFile::remove(path("a.kvalt"));
    QVERIFY(QDir(dir_->path()).mkdir("a.kvalt"));
    QCOMPARE(answering({}, [] { press(Qt::Key_S, Qt::ControlModifier); }).size(), 1U);
    const auto boxes = answering({Reply::button("&No")}, [] { press(Qt::Key_Q, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Сохранить изменения в программе %1?").arg(path("a.kvalt")));
  }

  void theEditorTakesTheKeyboardAfterCreateAndOpen_data() {
    QTest::addColumn<int>("key");  // with Ctrl
    QTest::newRow("create") << int(Qt::Key_N);
    QTest::newRow("open") << int(Qt::Key_O);
    QTest::newRow("create that cannot be written") << int(Qt::Key_N);
  }

  void theEditorTakesTheKeyboardAfterCreateAndOpen() {
    QFETCH(int, key);
    writeBytes(path("p.kvalt"), "stop");
    const QString name = QString::fromLatin1(QTest::currentDataTag()).endsWith("written") ? path("none/p")
                         : key == Qt::Key_O                                               ? path("p.kvalt")
                                                                                          : path("new");
    Form1->ListBox1->setFocus();
    answering({Reply::file(name)}, [key] { press(key, Qt::ControlModifier); });
    QVERIFY(Form1->Memo1->isEnabled());
    // The window's keyboard, once it is in front again.
    QApplication::setActiveWindow(Form1);
    QCOMPARE(QApplication::focusWidget(), Form1->Memo1);
    // What is typed next goes into the program.
    QTest::keyClicks(QApplication::focusWidget(), "incd");
    QVERIFY(editorText().startsWith("incd"));
  }

  void anExistingFileIsNotReplacedWithoutAQuestion_data() {
    QTest::addColumn<int>("key");  // with Ctrl
    QTest::addColumn<QString>("answer");  // empty: Esc
    for (const char* answer : {"&Yes", "&No", "Cancel", ""}) {
      const QString name = *answer ? answer : "Esc";
      QTest::newRow(qPrintable("create, " + name)) << int(Qt::Key_N) << QString::fromLatin1(answer);
      QTest::newRow(qPrintable("save as, " + name)) << int(Qt::Key_U) << QString::fromLatin1(answer);
    }
  }

  void anExistingFileIsNotReplacedWithoutAQuestion() {
    QFETCH(int, key);
    QFETCH(QString, answer);
    const QByteArray blink("configd_FF\r\nincd\r\npause_64\r\ngoto_0000");
    writeBytes(path("blink.kvalt"), blink);
    if (key == Qt::Key_U) {
      createProgram(path("first"));
      Form1->Memo1->setFocus();
      QTest::keyClicks(Form1->Memo1, "stop");
      press(Qt::Key_S, Qt::ControlModifier);
    }
    const bool wasOpen = Form1->Memo1->isEnabled();
    const QString before = editorText();

    const auto boxes = answering({Reply::file(path("blink")), answer.isEmpty() ? Reply::escape() : Reply::button(answer)},
                                 [key] { press(key, Qt::ControlModifier); });
    QCOMPARE(boxes.size(), 2U);
    QVERIFY(boxes[0].isFileDialog);
    QCOMPARE(boxes[1].title, QStringLiteral("Confirm"));
    QCOMPARE(boxes[1].text, QStringLiteral("Файл %1 уже существует. Заменить его?").arg(path("blink.kvalt")));
    QCOMPARE(boxes[1].icon, QMessageBox::Question);
    QCOMPARE(boxes[1].defaultButton, QStringLiteral("&Yes"));
    QCOMPARE(editorText(), before);
    if (answer != "&Yes") {
      QCOMPARE(readBytes(path("blink.kvalt")), blink);
      QCOMPARE(Form1->Memo1->isEnabled(), wasOpen);
      QCOMPARE(Form1->N6->isEnabled(), wasOpen);
      QCOMPARE(ProgramPath, wasOpen ? path("first.kvalt") : QString());
      QCOMPARE(Form1->Label7->text(), wasOpen ? path("first.kvalt") : QString());
      return;
    }
    QCOMPARE(readBytes(path("blink.kvalt")), before.toLatin1());
    QVERIFY(Form1->Memo1->isEnabled());
    QCOMPARE(ProgramPath, path("blink.kvalt"));
  }

  void typedCharactersStayWithinTheCodePage() {
    createProgram(path("typed"));
    Form1->Memo1->setFocus();
    typeText(Form1->Memo1, QString::fromUtf8("Пауза € é"));
    QCOMPARE(editorText(), QString::fromUtf8("Пауза € ?"));
    QGuiApplication::clipboard()->setText(QString::fromUtf8("中\U0001F600"));
    QTest::keyClick(Form1->Memo1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editorText(), QString::fromUtf8("Пауза € ???"));
  }

  // ---- The editor ----

  void pasteWithNothingToPasteKeepsTheText_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("empty") << "";
    QTest::newRow("cleared") << "cleared";
    QTest::newRow("owner gone, nothing offered") << "empty";
    QTest::newRow("owner gone after offering text") << "offer";
  }

  void pasteWithNothingToPasteKeepsTheText() {
    QFETCH(QString, clipboard);
    QClipboard* board = QGuiApplication::clipboard();
    if (clipboard == "cleared") {
      board->setText("incd");
      board->clear();
    }
    if (clipboard == "empty") board->setMimeData(new QMimeData);
    if (clipboard == "offer") board->setMimeData(new OfferWithoutData);

    createProgram(path("typed"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    QTest::keyClick(Form1->Memo1, Qt::Key_Return);
    QTest::keyClicks(Form1->Memo1, "stop");
    const auto boxes = answering({}, [] {
      QTest::keySequence(Form1->Memo1, QKeySequence::Paste);
      QTest::keyClick(Form1->Memo1, Qt::Key_Insert, Qt::ShiftModifier);
      QTest::mouseClick(Form1->Memo1->viewport(), Qt::MiddleButton, {}, QPoint(20, 5));
      QCoreApplication::processEvents();
    });
    QVERIFY(boxes.empty());
    QCOMPARE(editorText(), QStringLiteral("incd\nstop"));
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readBytes(path("typed.kvalt")), QByteArray("incd\r\nstop"));
  }

  void undoAndRedoWalkTheWholeHistory_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("loaded");  // empty: a new program
    for (const Entry way : {Entry::Typed, Entry::InputMethod, Entry::Paste, Entry::Drop}) {
      QTest::newRow(entryName(way)) << int(way) << "";
      QTest::newRow(qPrintable(QStringLiteral("%1 into an opened file").arg(entryName(way)))) << int(way) << "stop";
    }
  }

  void undoAndRedoWalkTheWholeHistory() {
    QFETCH(int, way);
    QFETCH(QString, loaded);
    // The user's edits: "ä" is a character the file cannot store.
    const auto edit = [way](QPlainTextEdit* editor, const QString& odd) {
      editor->moveCursor(QTextCursor::End);
      QTest::keyClicks(editor, "incd");
      QTest::keyClick(editor, Qt::Key_Return);
      enter(editor, Entry(way), odd);
      QTest::keyClicks(editor, "_64");
    };
    if (loaded.isEmpty()) {
      createProgram(path("history"));
    } else {
      writeBytes(path("history.kvalt"), loaded.toLatin1());
      openProgram(path("history.kvalt"));
    }
    Form1->Memo1->setFocus();
    edit(Form1->Memo1, QString::fromUtf8("ä"));
    QCOMPARE(editorText(), loaded + QStringLiteral("incd\n?_64"));
    const QStringList history = undoAndRedo(Form1->Memo1);

    // A plain editor given what the user saw walks back to the loaded text
    // and forth again through the same states.
    QPlainTextEdit plain;
    plain.setPlainText(loaded);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    plain.setFocus();
    edit(&plain, QStringLiteral("?"));
    const QStringList expected = undoAndRedo(&plain);
    QCOMPARE(history, expected);
    QCOMPARE(history.at(history.indexOf("|") - 1), loaded);
    QCOMPARE(history.at(history.size() - 2), loaded + QStringLiteral("incd\n?_64"));
    QVERIFY(history.contains(loaded + QStringLiteral("incd")));
  }

  void aNulBecomesAQuestionMark_data() {
    QTest::addColumn<int>("way");
    for (const Entry way : {Entry::InputMethod, Entry::Paste, Entry::Drop}) QTest::newRow(entryName(way)) << int(way);
  }

  void aNulBecomesAQuestionMark() {
    QFETCH(int, way);
    createProgram(path("nul"));
    Form1->Memo1->setFocus();
    enter(Form1->Memo1, Entry(way), QString::fromLatin1("incd\n\0\npause_64", 15));
    QCOMPARE(editorText(), QStringLiteral("incd\n?\npause_64"));
    // Compile reads every line, and the saved file opens whole.
    QCOMPARE(answering({Reply::enter()}, [] { press(Qt::Key_F9); }).size(), 1U);
    QCOMPARE(kvalto::CommandCount, 2);
    QCOMPARE(readBytes(path("nul.bin")), QByteArray("\x0C\x1B\x64"));
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readBytes(path("nul.kvalt")), QByteArray("incd\r\n?\r\npause_64"));
    press(Qt::Key_Q, Qt::ControlModifier);
    openProgram(path("nul.kvalt"));
    QCOMPARE(editorText(), QStringLiteral("incd\n?\npause_64"));
  }

  void openingCountsOnlyTheTextBeforeANul() {
    QByteArray file("incd");
    file.append('\0');
    file.append(QByteArray(5 * 1024 * 1024, 'x'));
    writeBytes(path("long.kvalt"), file);
    QCOMPARE(openProgram(path("long.kvalt")).size(), 1U);
    QCOMPARE(editorText(), QStringLiteral("incd"));
    QCOMPARE(Form1->Label7->text(), path("long.kvalt"));
  }

  void tooMuchTextIsRefusedWhole() {
    // A file one byte short of the capacity: rows of 62 characters.
    const qsizetype capacity = static_cast<qsizetype>(kvalto::MemoCapacity);
    QByteArray file;
    file.reserve(capacity);
    while (file.size() + 64 < capacity) file.append(QByteArray(62, 'x') + "\r\n");
    file.append(QByteArray(capacity - 1 - file.size(), 'y'));
    writeBytes(path("full.kvalt"), file);
    openProgram(path("full.kvalt"));
    QCOMPARE(Form1->ProgramText().size(), std::size_t(capacity - 1));
    Form1->Memo1->setFocus();
    Form1->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClick(Form1->Memo1, Qt::Key_Z);  // the last byte that fits
    const QString full = editorText();
    QCOMPARE(full.right(2), QStringLiteral("yz"));
    const int undoSteps = Form1->Memo1->document()->availableUndoSteps();

    const struct {
      const char* name;
      std::function<void()> act;
    } attempts[] = {
        {"typed", [] { QTest::keyClick(Form1->Memo1, Qt::Key_A); }},
        {"typed and replaced", [] { enter(Form1->Memo1, Entry::Typed, QString::fromUtf8("ä")); }},
        {"return", [] { QTest::keyClick(Form1->Memo1, Qt::Key_Return); }},
        {"shift return", [] { QTest::keyClick(Form1->Memo1, Qt::Key_Return, Qt::ShiftModifier); }},
        {"input method", [] { enter(Form1->Memo1, Entry::InputMethod, "ab"); }},
        {"paste", [] { enter(Form1->Memo1, Entry::Paste, "stop"); }},
        {"inserted line", [] {
           Form1->ListBox1->setCurrentRow(0);
           QTest::mouseClick(Form1->Button2, Qt::LeftButton);
         }},
    };
    for (const auto& attempt : attempts) {
      const auto boxes = answering({}, [&] {
        attempt.act();
        QCoreApplication::processEvents();
      });
      QVERIFY2(boxes.size() == 1, attempt.name);
      QCOMPARE(boxes[0].text, QStringLiteral("Text exceeds memo capacity."));
      QCOMPARE(boxes[0].icon, QMessageBox::Critical);
      QVERIFY2(editorText() == full, attempt.name);
      QCOMPARE(Form1->Memo1->document()->availableUndoSteps(), undoSteps);
      Form1->Memo1->setFocus();
    }

    // A burst of keys, each refused before the box can come: one box.
    const auto burst = answering({}, [] {
      QTest::keyClicks(Form1->Memo1, "abcdef");
      QCoreApplication::processEvents();
    });
    QCOMPARE(burst.size(), 1U);
    QCOMPARE(editorText(), full);
    Form1->Memo1->setFocus();

    // What replaces as much as it adds still fits; the saved file opens again.
    Form1->Memo1->moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
    enter(Form1->Memo1, Entry::Paste, "!");
    QCOMPARE(editorText().right(2), QStringLiteral("y!"));
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readBytes(path("full.kvalt")).size(), capacity);
    press(Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(openProgram(path("full.kvalt")).size(), 1U);
    QCOMPARE(editorText().right(2), QStringLiteral("y!"));
  }

  void aPasteLargerThanTheEditorHoldsIsRefused() {
    createProgram(path("paste"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    const auto boxes = answering({}, [] {
      enter(Form1->Memo1, Entry::Paste, QString(static_cast<qsizetype>(kvalto::MemoCapacity) - 3, u'x'));
    });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Text exceeds memo capacity."));
    QCOMPARE(editorText(), QStringLiteral("incd"));
  }

  void aDropIsAnsweredAsItIsTaken_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("answer");  // Qt::DropAction
    QTest::addColumn<bool>("refused");
    const int capacity = static_cast<int>(kvalto::MemoCapacity);
    QTest::newRow("fits") << 4 << int(Qt::MoveAction) << false;
    QTest::newRow("one past the capacity") << capacity - 3 << int(Qt::IgnoreAction) << true;
  }

  void aDropIsAnsweredAsItIsTaken() {
    // A move that is refused must not be answered "moved": its source would
    // delete the text that went nowhere.
    QFETCH(int, length);
    QFETCH(int, answer);
    QFETCH(bool, refused);
    createProgram(path("drop"));
    Form1->Memo1->setFocus();
    QTest::keyClicks(Form1->Memo1, "incd");
    QMimeData data;
    data.setText(QString(length, u'x'));
    Qt::DropAction answered = Qt::CopyAction;
    const auto boxes = answering({}, [&] {
      answered = dropOn(Form1->Memo1, data);
      QCoreApplication::processEvents();
    });
    // Refused while it moves, the drag is never dropped: no box either.
    QCOMPARE(int(answered), answer);
    QCOMPARE(boxes.size(), 0U);
    if (refused) {
      QCOMPARE(editorText(), QStringLiteral("incd"));
    } else {
      QCOMPARE(editorText().size(), 4 + length);
    }
  }

  void aDroppedFileIsOpened_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("answer");  // to the question about the changes
    QTest::addColumn<bool>("opens");
    QTest::newRow("no program open") << false << "" << true;
    QTest::newRow("unchanged") << false << "" << true;
    QTest::newRow("changed, saved") << true << "&Yes" << true;
    QTest::newRow("changed, let go") << true << "&No" << true;
    QTest::newRow("changed, kept") << true << "Cancel" << false;
  }

  void aDroppedFileIsOpened() {
    QFETCH(bool, changed);
    QFETCH(QString, answer);
    QFETCH(bool, opens);
    writeBytes(path("dropped.kvalt"), "incd\r\nstop");
    const bool programOpen = QString::fromLatin1(QTest::currentDataTag()) != "no program open";
    if (programOpen) createProgram(path("open"));
    if (changed) {
      Form1->Memo1->setFocus();
      QTest::keyClicks(Form1->Memo1, "pause_64");
    }
    // As a file manager offers a file: its address, as a link and as text.
    QMimeData data;
    const QUrl file = QUrl::fromLocalFile(path("dropped.kvalt"));
    data.setUrls({file});
    data.setText(file.toString());
    Qt::DropAction answered = Qt::IgnoreAction;
    const auto boxes = answering({Reply::button(answer)}, [&] {
      answered = dropOn(Form1->Memo1, data);
      QCoreApplication::processEvents();
    });
    // Taken as a copy: the file stays where it is.
    QCOMPARE(int(answered), int(Qt::CopyAction));
    QVERIFY(QFile::exists(path("dropped.kvalt")));
    QCOMPARE(boxes.size(), changed ? 1U : 0U);
    if (changed)
      QCOMPARE(boxes[0].text, QStringLiteral("Сохранить изменения в программе %1?").arg(path("open.kvalt")));
    if (programOpen)
      QCOMPARE(readBytes(path("open.kvalt")), answer == "&Yes" ? QByteArray("pause_64") : QByteArray());
    QCOMPARE(editorText(), opens ? QStringLiteral("incd\nstop") : QStringLiteral("pause_64"));
    QCOMPARE(ProgramPath, opens ? path("dropped.kvalt") : path("open.kvalt"));
    QCOMPARE(Form1->Label7->text(), ProgramPath);
  }

  // ---- Compile and Information ----

  void compileAndInformation() {
    createProgram(path("blink"));
    Form1->Memo1->setPlainText("incd\ngoto_00F5\npause_64\nstop\n");
    const auto done = answering({Reply::enter()}, [] { press(Qt::Key_F9); });
    QCOMPARE(done.size(), 1U);
    QCOMPARE(done[0].text, QStringLiteral("Компиляция завершена! Количество команд 4"));
    QCOMPARE(done[0].title, appTitle());
    QCOMPARE(done[0].icon, QMessageBox::NoIcon);
    QCOMPARE(readBytes(path("blink.bin")), QByteArray("\x0C\x03\x00\xF5\x1B\x64\x02", 7));
    QCOMPARE(readBytes(path("blink.kvalt")), QByteArray());  // compiling does not save

    const auto info = answering({Reply::enter()}, [] { press(Qt::Key_F10); });
    QCOMPARE(info[0].text, QStringLiteral("Количество откомпилированых команд 4 шт. Размер программы составляет 7 байт"));

    // The counts outlive closing the program and opening another.
    press(Qt::Key_Q, Qt::ControlModifier);
    openProgram(path("blink.kvalt"));
    QCOMPARE(answering({Reply::enter()}, [] { press(Qt::Key_F10); })[0].text,
             QStringLiteral("Количество откомпилированых команд 4 шт. Размер программы составляет 7 байт"));
  }

  void compileReadsTextLinesNotWrappedRows() {
    createProgram(path("wide"));
    // A remark far wider than the editor, with a mnemonic where a row would wrap.
    Form1->Memo1->setPlainText(QString(200, u'x') + QStringLiteral(" stop stop stop\nincd"));
    answering({Reply::enter()}, [] { press(Qt::Key_F9); });
    QCOMPARE(readBytes(path("wide.bin")), QByteArray("\x0C"));
    QCOMPARE(kvalto::CommandCount, 1);
  }

  void compileFailureKeepsTheCounts() {
    createProgram(path("fails"));
    Form1->Memo1->setPlainText("incd\npause_64");
    answering({Reply::enter()}, [] { press(Qt::Key_F9); });
    QFile::remove(path("fails.bin"));
    QVERIFY(QDir(dir_->path()).mkdir("fails.bin"));
    Form1->Memo1->setPlainText("stop");
    const auto boxes = answering({}, [] { press(Qt::Key_F9); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("File access denied."));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(kvalto::CommandCount, 2);
    QCOMPARE(kvalto::ProgramSize, 3);
  }

  // The image named after the program is a link to it: compiling would
  // turn the program into its own image.
  void compileWithoutAProgramPathWritesNothing() {
    // A failed "Создать программу" right after start-up leaves the editor
    // open with no path; the working folder is where a name without one
    // would land.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    createProgram(path("no-such-folder/p"));
    QVERIFY(Form1->Memo1->isEnabled());
    Form1->Memo1->setPlainText("incd\nstop");
    const auto boxes = answering({}, [] { press(Qt::Key_F9); });
    QDir::setCurrent(before);
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Invalid filename."));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(kvalto::CommandCount, 0);
  }

  void compileRefusesAnImageThatIsItsProgram() {
    writeBytes(path("sl.kvalt"), "incd\r\npause_64\r\n");
    QVERIFY(QFile::link(QStringLiteral("sl.kvalt"), path("sl.bin")));
    openProgram(path("sl.kvalt"));
    kvalto::CommandCount = 5;
    kvalto::ProgramSize = 9;
    const auto boxes = answering({}, [] { press(Qt::Key_F9); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("The image \"%1\" would replace its own program.").arg(path("sl.bin")));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(readBytes(path("sl.kvalt")), QByteArray("incd\r\npause_64\r\n"));
    QVERIFY(QFileInfo(path("sl.bin")).isSymLink());
    QCOMPARE(kvalto::CommandCount, 5);
    QCOMPARE(kvalto::ProgramSize, 9);
  }

  // A pipe or a socket as the image would hold the window until another
  // program served it, the unsaved text with it: the compile is refused at
  // once, untouched. A device is written as the image all the same.
  void compileNeverWaitsOnItsImage_data() {
    QTest::addColumn<QString>("image");  // what prog.bin is
    QTest::addColumn<bool>("refused");
    QTest::newRow("fifo") << "fifo" << true;
    QTest::newRow("link to a fifo") << "link to fifo" << true;
    QTest::newRow("socket") << "socket" << true;
    QTest::newRow("link to /dev/null") << "link to /dev/null" << false;
  }

  void compileNeverWaitsOnItsImage() {
    QFETCH(QString, image);
    QFETCH(bool, refused);
    createProgram(path("prog"));
    Form1->Memo1->setPlainText("incd\npause_64");
    const QByteArray bin = QFile::encodeName(path("prog.bin"));
    int socketFd = -1;
    if (image == "fifo") {
      QVERIFY(::mkfifo(bin.constData(), 0644) == 0);
    } else if (image == "link to fifo") {
      QVERIFY(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0644) == 0);
      QVERIFY(QFile::link(QStringLiteral("fifo"), path("prog.bin")));
    } else if (image == "socket") {
      socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      QVERIFY(static_cast<std::size_t>(bin.size()) < sizeof address.sun_path);
      std::memcpy(address.sun_path, bin.constData(), static_cast<std::size_t>(bin.size()));
      QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
      QVERIFY(::listen(socketFd, 1) == 0);
    } else {
      QVERIFY(QFile::link(QStringLiteral("/dev/null"), path("prog.bin")));
    }
    struct stat before {};
    QVERIFY(::lstat(bin.constData(), &before) == 0);
    kvalto::CommandCount = 5;
    kvalto::ProgramSize = 9;

    ::alarm(10);  // a compile that waits on its image ends the test here
    const auto boxes = answering({Reply::enter()}, [] { press(Qt::Key_F9); });
    ::alarm(0);
    if (socketFd >= 0) ::close(socketFd);

    QCOMPARE(boxes.size(), 1U);
    if (refused) {
      QCOMPARE(boxes[0].text, QStringLiteral("Cannot create file \"%1\". Not a regular file.").arg(path("prog.bin")));
      QCOMPARE(boxes[0].icon, QMessageBox::Critical);
      QCOMPARE(boxes[0].title, appTitle());
      QCOMPARE(kvalto::CommandCount, 5);
      QCOMPARE(kvalto::ProgramSize, 9);
    } else {
      QCOMPARE(boxes[0].text, QStringLiteral("Компиляция завершена! Количество команд 2"));
      QCOMPARE(kvalto::CommandCount, 2);
      QCOMPARE(kvalto::ProgramSize, 3);
    }
    struct stat after {};
    QVERIFY(::lstat(bin.constData(), &after) == 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(editorText(), QStringLiteral("incd\npause_64"));
    QVERIFY(Form1->Memo1->isEnabled());
  }

  // ---- Command inserter ----

  void descriptionFollowsTheSelection() {
    QTest::mouseClick(Form1->ListBox1->viewport(), Qt::LeftButton, {},
                      Form1->ListBox1->visualItemRect(Form1->ListBox1->item(2)).center());
    QCOMPARE(Form1->ListBox1->currentRow(), 2);
    QCOMPARE(Form1->Label4->text(), QStringLiteral("Пустая команда"));
    selectCommand(26);
    QCOMPARE(Form1->Label4->text(),
             QStringLiteral("Вывести на ЖКИ символ из данных (цифровой код символа для HD44780)"));
    QCOMPARE(Form1->Label4->width(), Form1->Label4->sizeHint().width());
    QCOMPARE(Form1->Label4->height(), 16);
    Form1->ListBox1->setFocus();
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->Label4->text(), QStringLiteral("Очистить ЖКИ"));
    QTest::keyClick(Form1->ListBox1, Qt::Key_Up);
    QTest::keyClick(Form1->ListBox1, Qt::Key_Up);
    QCOMPARE(Form1->Label4->text(), QStringLiteral("Сконфигурировать порт B на ЖКИ"));
    QVERIFY(!Form1->Memo1->isEnabled());  // works with no program open
  }

  void insertLine_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("pin");  // -1: typed into the field instead of chosen
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::newRow("configd") << 8 << "3F" << 0 << "0000" << "configd_3F";
    QTest::newRow("configd lower") << 8 << "3f" << 0 << "0000" << "configd_3f";
    QTest::newRow("configb") << 9 << "01" << 0 << "0000" << "configb_01";
    QTest::newRow("portdwrite") << 10 << "AA" << 0 << "0000" << "portdwrite_AA";
    QTest::newRow("portbwrite") << 11 << "55" << 0 << "0000" << "portbwrite_55";
    QTest::newRow("10xpause") << 22 << "0A" << 0 << "0000" << "10xpause_0A";
    QTest::newRow("pause empty") << 23 << "" << 0 << "0000" << "pause_";
    QTest::newRow("pause short") << 23 << "7" << 0 << "0000" << "pause_7";
    QTest::newRow("lcdout") << 26 << "41" << 0 << "0000" << "lcdout_41";
    QTest::newRow("onpinb 5") << 19 << "00" << 5 << "0000" << "onpinb_05";
    QTest::newRow("onpind 7") << 18 << "00" << 7 << "0000" << "onpind_07";
    QTest::newRow("offpind 0") << 20 << "00" << 0 << "0000" << "offpind_00";
    QTest::newRow("offpinb 3") << 21 << "00" << 3 << "0000" << "offpinb_03";
    QTest::newRow("pin typed") << 18 << "00" << -1 << "0000" << "onpind_0";
    QTest::newRow("goto") << 3 << "FF" << 0 << "00F5" << "goto_00F5";
    QTest::newRow("goto short") << 3 << "FF" << 0 << "F5" << "goto_F5";
    QTest::newRow("incd") << 12 << "FF" << 6 << "1234" << "incd";
    QTest::newRow("stop") << 0 << "FF" << 0 << "0000" << "stop";
    QTest::newRow("lcdl4") << 33 << "FF" << 0 << "0000" << "lcdl4";
  }

  void insertLine() {
    QFETCH(int, position);
    QFETCH(QString, data);
    QFETCH(int, pin);
    QFETCH(QString, address);
    QFETCH(QString, line);
    createProgram(path("insert"));
    selectCommand(position);
    QTest::keyClick(Form1->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->Edit1, Qt::Key_Delete);
    QTest::keyClicks(Form1->Edit1, data);
    Form1->Edit2->setText(address);
    if (pin >= 0) {
      Form1->ComboBox1->setCurrentIndex(pin);
    } else {
      Form1->ComboBox1->lineEdit()->selectAll();
      QTest::keyClicks(Form1->ComboBox1->lineEdit(), "5");
    }
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), line + u'\n');
    // The same again: nothing of the selection or the fields changed.
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), line + u'\n' + line + u'\n');
  }

  void reachingTheListWithTabChoosesNothing() {
    createProgram(path("tabbed"));
    Form1->Memo1->setPlainText("incd");
    QApplication::setActiveWindow(Form1);
    Form1->Button1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(Form1->Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->ListBox1);
    QCOMPARE(Form1->Label4->text(), QString());
    const auto boxes = insert();
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("List index out of bounds (-1)"));
    QCOMPARE(editorText(), QStringLiteral("incd"));

    // An arrow key in the list picks the command it lands on.
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->ListBox1->selectedItems().size(), 1);
    const int picked = Form1->ListBox1->row(Form1->ListBox1->selectedItems().front());
    QCOMPARE(Form1->Label4->text(), Form1->ListBox2->item(picked)->text());
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), QStringLiteral("incd\n") + Form1->ListBox1->item(picked)->text());
  }

  void typedPinIsNoChoice_data() {
    QTest::addColumn<QString>("leave");  // how the user leaves the pin field
    QTest::addColumn<int>("chosen");     // the item then chosen from the list
    QTest::newRow("tab") << "tab" << 3;
    QTest::newRow("return") << "return" << 3;
    QTest::newRow("another field") << "another field" << 3;
    QTest::newRow("the typed item chosen") << "tab" << 2;
  }

  void typedPinIsNoChoice() {
    QFETCH(QString, leave);
    QFETCH(int, chosen);
    createProgram(path("pin"));
    selectCommand(18);  // onpind
    Form1->ComboBox1->setCurrentIndex(4);
    QLineEdit* field = Form1->ComboBox1->lineEdit();
    QApplication::setActiveWindow(Form1);
    Form1->ComboBox1->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), Form1->ComboBox1);
    field->selectAll();
    QTest::keyClicks(field, "2");
    if (leave == "tab") QTest::keyClick(field, Qt::Key_Tab);
    if (leave == "return") QTest::keyClick(field, Qt::Key_Return);
    if (leave == "another field") Form1->Edit2->setFocus(Qt::MouseFocusReason);
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), QStringLiteral("onpind_0\n"));

    // An item chosen from the drop-down list counts again.
    Form1->ComboBox1->showPopup();
    QAbstractItemView* list = Form1->ComboBox1->view();
    list->setCurrentIndex(list->model()->index(chosen, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), QStringLiteral("onpind_0\nonpind_0%1\n").arg(chosen));
  }

  void insertAppendsAsItsOwnLine() {
    createProgram(path("append"));
    selectCommand(0);
    insert();
    selectCommand(2);
    insert();
    QCOMPARE(editorText(), QStringLiteral("stop\nnop\n"));
    QCOMPARE(Form1->ProgramText(), std::string("stop\r\nnop\r\n"));

    Form1->Memo1->setPlainText("incd");
    selectCommand(0);
    insert();
    QCOMPARE(editorText(), QStringLiteral("incd\nstop"));
    QCOMPARE(Form1->ProgramText(), std::string("incd\r\nstop"));
  }

  void insertWithNothingSelected() {
    createProgram(path("unselected"));
    Form1->Memo1->setPlainText("incd");
    const auto boxes = insert();
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("List index out of bounds (-1)"));
    QCOMPARE(editorText(), QStringLiteral("incd"));
  }

  // ---- Port bits panel ----

  void portBits_data() {
    QTest::addColumn<QString>("ticked");  // captions of the ticked boxes
    QTest::addColumn<QString>("hex");
    QTest::newRow("none") << "" << "00";
    QTest::newRow("bit 7") << "7" << "80";
    QTest::newRow("bit 0") << "0" << "01";
    QTest::newRow("all") << "01234567" << "FF";
    QTest::newRow("7531") << "7531" << "AA";
    QTest::newRow("652") << "652" << "64";
  }

  void portBits() {
    QFETCH(QString, ticked);
    QFETCH(QString, hex);
    for (QCheckBox* box : Form1->Panel1->findChildren<QCheckBox*>())
      if (ticked.contains(box->text())) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 8));
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("00"));  // nothing until the button is pressed
    for (int press = 0; press < 2; ++press) {
      QTest::mouseClick(Form1->Button1, Qt::LeftButton);
      QCOMPARE(Form1->Label8->text(), QStringLiteral("0x") + hex);
      QCOMPARE(Form1->Label8->geometry(), QRect(88, 8, Form1->Label8->sizeHint().width(), 20));
      QCOMPARE(Form1->Edit1->text(), hex);
      QCOMPARE(PortBits, hex);
    }
    // A value typed after the press stays until the next press.
    Form1->Edit1->setText("12");
    QCOMPARE(Form1->Label8->text(), QStringLiteral("0x") + hex);
  }

  // ---- The typical use, end to end ----

  void typicalUse() {
    createProgram(path("typical"));
    QTest::mouseClick(Form1->ListBox1->viewport(), Qt::LeftButton, {},
                      Form1->ListBox1->visualItemRect(Form1->ListBox1->item(23)).center());
    QCOMPARE(Form1->Label4->text(), QStringLiteral("Пауза (значение из данных [ms])"));
    for (QCheckBox* box : {Form1->CheckBox7, Form1->CheckBox6, Form1->CheckBox3})
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 8));
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(Form1->Label8->text(), QStringLiteral("0x64"));
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("64"));
    QVERIFY(insert().empty());
    QCOMPARE(editorText(), QStringLiteral("pause_64\n"));
    const auto done = answering({Reply::enter()}, [] { press(Qt::Key_F9); });
    QCOMPARE(done[0].text, QStringLiteral("Компиляция завершена! Количество команд 1"));
    QCOMPARE(readBytes(path("typical.bin")), QByteArray("\x1B\x64"));
    QCOMPARE(answering({Reply::enter()}, [] { press(Qt::Key_F10); })[0].text,
             QStringLiteral("Количество откомпилированых команд 1 шт. Размер программы составляет 2 байт"));
    press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readBytes(path("typical.kvalt")), QByteArray("pause_64\r\n"));
    bool closed = false;
    answering({Reply::button("&Yes")}, [&] { closed = Form1->close(); });
    QVERIFY(closed);
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
