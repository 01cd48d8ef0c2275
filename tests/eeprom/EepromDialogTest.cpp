// The chip dialog with the chip model behind the Linux bus: the progress
// while the work runs, «Отмена», each failure in words, and a read that
// gives an image file and the program's text.

#include "EepromDialog.h"
#include "Shims.h"
#include "ProgramAnalysis.h"
#include "ProgramEditor.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

using kvalto::EepromDialog;
using kvalto::test::ChipModel;
using kvalto::test::I2cDevShim;
using kvalto::test::ShimBus;
namespace ee = kvalto::eeprom;

// The name must begin with /dev/i2c-, or the shim would pass the open on to the C library. The
// expected messages below spell it out in full.
const QString Bus = QStringLiteral("/dev/i2c-7");

// A control of the dialog's form, by its name there.
template <class W>
W* part(QWidget& dialog, const char* name) {
  // Both the name and the widget class must fit, or findChild gives null. qFatal then ends the
  // run, so callers use the pointer unchecked.
  W* w = dialog.findChild<W*>(QString::fromLatin1(name));
  if (!w) qFatal("no %s in the dialog", name);
  return w;
}

// Neighbouring bytes differ by 13 (1, 14, 27, ...), so a shifted or repeated byte shows up in a
// comparison. The pattern starts again after 256 bytes.
std::vector<std::uint8_t> imageOf(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

}  // namespace

// Drives the real dialog through its controls, while its port opens on the shim's bus with a
// ChipModel behind it. A test first puts a chip on the bus, then adjusts chip or bus, then starts
// the work; the outcome is read from the workEnded signal, the labels and the chip's memory.
class EepromDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ChipModel> chip_;
  // One directory serves all the tests of a run. No other test may write none.bin, since
  // failedReadLeavesNoFile checks that it does not exist.
  QTemporaryDir dir_;

  // The reference is good until the next call or cleanup(), which destroy the chip.
  ChipModel& chipOnBus(const char* type) {
    chip_ = std::make_unique<ChipModel>(*ee::FindChipType(type));
    // The dialog's waits do not reach the model's own clock, so the write cycle has to pass in
    // real time: 5 ms unless changed.
    chip_->realTime = true;
    // A fresh bus clears an error or unplugging set by an earlier case. It has to come before the
    // chip is attached, which it would otherwise detach.
    I2cDevShim() = ShimBus{};
    I2cDevShim().chip = chip_.get();
    return *chip_;
  }
  static void choose(EepromDialog& d, const char* chip) {
    part<QComboBox>(d, "chipBox")->setCurrentText(QString::fromLatin1(chip));
  }
  // Starts the work and waits for its end; whether it went well.
  static bool runToEnd(EepromDialog& d) {
    // The spy is set up before the click, so that no end of the work can slip by unseen.
    QSignalSpy ended(&d, &EepromDialog::workEnded);
    QTest::mouseClick(part<QPushButton>(d, "startButton"), Qt::LeftButton);
    // False here means 20 seconds without an end, which the caller cannot tell from failed work.
    // Tests that expect a failure therefore compare the result's text as well.
    if (!ended.wait(20000)) return false;
    return ended.first().first().toBool();
  }

 private slots:
  void cleanup() {
    // Qt Test calls this after each test, a failed one too. The bus lets go of its pointer before
    // the chip is destroyed.
    I2cDevShim() = ShimBus{};
    chip_.reset();
  }

  // No chip is assumed: «Записать» waits for one to be chosen.
  void chipMustBeChosen() {
    EepromDialog d(EepromDialog::Mode::Write, {Bus});
    QVERIFY(!part<QPushButton>(d, "startButton")->isEnabled());
    choose(d, "24C02");
    QVERIFY(part<QPushButton>(d, "startButton")->isEnabled());
    QCOMPARE(part<QComboBox>(d, "portBox")->currentText(), Bus);
    QCOMPARE(part<QComboBox>(d, "addressBox")->currentText(), QStringLiteral("0x50"));
    // The three address pins A0–A2 of a 24C02 give eight addresses, from 0x50 up.
    QCOMPARE(part<QComboBox>(d, "addressBox")->count(), 8);
  }

  // The bar moves while the window goes on answering; the result says how
  // much was written and verified.
  void writeShowsProgressThenResult() {
    ChipModel& chip = chipOnBus("24C32");
    EepromDialog d(EepromDialog::Mode::Write, {Bus});
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const std::vector<std::uint8_t> image = imageOf(2000);
    d.setImage(image);
    choose(d, "24C32");
    QSignalSpy ended(&d, &EepromDialog::workEnded);
    QTest::mouseClick(part<QPushButton>(d, "startButton"), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again: the buttons must already
    // have changed over by then.
    QVERIFY(d.running());
    QVERIFY(part<QPushButton>(d, "cancelButton")->isEnabled());
    QVERIFY(!part<QPushButton>(d, "closeButton")->isEnabled());
    // The full bar is 1000. A value strictly between the ends can be seen here only if events are
    // handled while the work is still going on.
    QTRY_VERIFY_WITH_TIMEOUT(part<QProgressBar>(d, "progressBar")->value() > 0 && part<QProgressBar>(d, "progressBar")->value() < 1000, 10000);
    d.grab().save(dir_.filePath(QStringLiteral("eeprom-dialog.png")));
    // The picture above disappears with the temporary directory; this variable names a place for
    // one to keep.
    if (const char* shot = std::getenv("KVALTO_EEPROM_SCREENSHOT")) d.grab().save(QString::fromLocal8Bit(shot));
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.first().first().toBool(), true);
    QCOMPARE(part<QProgressBar>(d, "progressBar")->value(), 1000);
    // Only the beginning is compared, because the time taken follows and differs from run to run.
    QVERIFY2(part<QLabel>(d, "resultLabel")->text().startsWith(QStringLiteral("Записано и проверено 2000 байт за ")),
             qPrintable(part<QLabel>(d, "resultLabel")->text()));
    QVERIFY(std::equal(image.begin(), image.end(), chip.memory.begin()));
    QVERIFY(part<QPushButton>(d, "closeButton")->isEnabled());
  }

  // «Отмена» stops after the page in hand; the pages before it are whole.
  void cancelStopsAfterAPage() {
    ChipModel& chip = chipOnBus("24C512");
    EepromDialog d(EepromDialog::Mode::Write, {Bus});
    // Fills the chip: 512 pages of 128 bytes, each with a write cycle of 5 ms, take over 2.5
    // seconds, which leaves time to click «Отмена».
    const std::vector<std::uint8_t> image = imageOf(65536);
    d.setImage(image);
    choose(d, "24C512");
    QSignalSpy ended(&d, &EepromDialog::workEnded);
    QTest::mouseClick(part<QPushButton>(d, "startButton"), Qt::LeftButton);
    // Waits for some progress first, so that at least one page is done when the work is cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(part<QProgressBar>(d, "progressBar")->value() > 0, 10000);
    QTest::mouseClick(part<QPushButton>(d, "cancelButton"), Qt::LeftButton);
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.first().first().toBool(), false);
    const QString text = part<QLabel>(d, "resultLabel")->text();
    QVERIFY2(text.startsWith(QStringLiteral("Отменено.\nЗаписано и проверено ")), qPrintable(text));
    // The searched words are 10 characters long with their space, so from stands on the first
    // digit, and the number runs to the next space.
    const qsizetype from = text.indexOf(QStringLiteral("проверено ")) + 10;
    const int done = text.mid(from, text.indexOf(u' ', from) - from).toInt();
    QVERIFY(done > 0 && done < 65536);
    // A 24C512 has pages of 128 bytes; any remainder would mean that the work stopped inside a
    // page.
    QCOMPARE(done % 128, 0);
    QVERIFY(std::equal(image.begin(), image.begin() + done, chip.memory.begin()));
    // The image holds 1 or 129 at a multiple of 128, never 0xFF, so 0xFF here proves that the next
    // page was not begun.
    QCOMPARE(chip.memory[static_cast<std::size_t>(done)], 0xFF);
  }

  // Every failure has its own words.
  void eachFailureInWords() {
    // The lambdas capture nothing and so convert to plain function pointers; those for bus
    // failures reach the shim through I2cDevShim(). With pages of 8, a limit of 2 cycles lets the
    // first page be written and verified. The second page, at 0x0008, is written as cycle 2 and
    // can no longer be read back, hence 8 of 100 bytes.
    const struct {
      const char* name;
      void (*setUp)(ChipModel&);
      std::size_t size;
      QString says;
    } cases[] = {
        {"absent", [](ChipModel& c) { c.present = false; }, 100,
         QStringLiteral("Микросхема не отвечает по адресу 0x50 (/dev/i2c-7). Проверьте подключение, питание и "
                        "выводы A0–A2.")},
        {"write-protected", [](ChipModel& c) { c.writeProtected = true; }, 100,
         QStringLiteral("Микросхема защищена от записи: записанные байты читаются прежними (вывод WP?).")},
        {"stops answering", [](ChipModel& c) { c.silentAfterCycles = 2; }, 100,
         QStringLiteral("Микросхема перестала отвечать на адресе 0x0008.\nЗаписано и проверено 8 из 100 байт.")},
        {"unplugged", [](ChipModel&) { I2cDevShim().unplugAfterCycles = 2; }, 100,
         QStringLiteral("/dev/i2c-7 отключён во время работы.\nЗаписано и проверено 8 из 100 байт.")},
        {"no permission", [](ChipModel&) { I2cDevShim().openError = EACCES; }, 100,
         QStringLiteral("Нет доступа к /dev/i2c-7: добавьте себя в группу i2c (sudo adduser $USER i2c) и войдите в "
                        "систему заново.")},
        {"no bus", [](ChipModel&) { I2cDevShim().openError = ENOENT; }, 100,
         QStringLiteral("Порт /dev/i2c-7 не найден.")},
        {"not I2C", [](ChipModel&) { I2cDevShim().functions = 0; }, 100, QStringLiteral("/dev/i2c-7 — не шина I2C.")},
        {"too large", [](ChipModel&) {}, 300,
         QStringLiteral("Образ (300 байт) не помещается в 24C02 (256 байт); ничего не записано.")},
    };
    for (const auto& c : cases) {
      ChipModel& chip = chipOnBus("24C02");
      // Must follow chipOnBus(), whose fresh bus would wipe out an openError or functions set
      // earlier.
      c.setUp(chip);
      EepromDialog d(EepromDialog::Mode::Write, {Bus});
      d.setImage(imageOf(c.size));
      choose(d, "24C02");
      QVERIFY2(!runToEnd(d), c.name);
      QVERIFY2(part<QLabel>(d, "resultLabel")->text() == c.says,
               qPrintable(QString::fromLatin1(c.name) + ": " + part<QLabel>(d, "resultLabel")->text()));
    }
    // A mismatch, as the work reports it.
    ee::Outcome mismatch;
    // Filled in by hand, since no case above makes the chip return a few wrong bytes. The 5
    // differences and 295 verified bytes add up to the 300 of the image.
    mismatch.failure = ee::Failure::Mismatch;
    mismatch.first = ee::Mismatch{0x123, 0x12, 0xFF};
    mismatch.mismatches = 5;
    mismatch.verified = 295;
    QCOMPARE(kvalto::EepromResultText(EepromDialog::Mode::Write, mismatch, "ch341a", 0x50,
                                      *ee::FindChipType("24C32"), 300, 1.0, {}),
             QStringLiteral("Микросхема не совпадает с образом: первое расхождение по адресу 0x0123 — ожидалось "
                            "0x12, прочитано 0xFF; всего различий: 5.\nЗаписано и проверено 295 из 300 байт."));
  }

  // A read gives the image file and, when asked for, the program's text.
  void readGivesImageAndDisassembly() {
    ChipModel& chip = chipOnBus("24C02");
    const std::uint8_t program[] = {0x1B, 0x64, 0x13, 0x05};  // as kvaltoc compiles pause_64, onpinb_05
    // The other 252 bytes stay 0xFF, as the model starts out; the read still takes in all 256.
    std::copy(std::begin(program), std::end(program), chip.memory.begin());
    EepromDialog d(EepromDialog::Mode::Read, {Bus});
    QVERIFY(!part<QPushButton>(d, "startButton")->isEnabled());
    choose(d, "24C02");
    const QString file = dir_.filePath(QStringLiteral("chip.bin"));
    part<QLineEdit>(d, "fileEdit")->setText(file);
    QSignalSpy wanted(&d, &EepromDialog::disassemblyWanted);
    bool ok = false;
    // The question comes up before runToEnd() returns, so the answer has to be arranged around the
    // whole run.
    const auto seen = testing_support::answering({testing_support::Reply::button(QStringLiteral("&Yes"))},
                                                 [&] { ok = runToEnd(d); });
    QVERIFY(ok);
    QCOMPARE(seen.size(), std::size_t{1});
    QCOMPARE(seen[0].text, QStringLiteral("Открыть дизассемблированный текст как новую программу?"));
    QVERIFY2(part<QLabel>(d, "resultLabel")->text().startsWith(QStringLiteral("Прочитано 256 байт в файл ")),
             qPrintable(part<QLabel>(d, "resultLabel")->text()));
    const QByteArray bytes = testing_support::readBytes(file);
    QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(chip.memory.data()), 256));
    QCOMPARE(wanted.size(), 1);
    const QByteArray text = wanted.first().first().toByteArray();
    QVERIFY2(text.startsWith("pause_64\r\nonpinb_05\r\n"), text.constData());
  }

  // From the menu: writing compiles the editor's text; reading opens the
  // chip's program as a new program, saved where the user says.
  void fromTheMainWindow() {
    ChipModel& chip = chipOnBus("24C02");
    QVERIFY(testing_support::startMainWindow());
    const QString program = dir_.filePath(QStringLiteral("blink.kvalt"));
    testing_support::writeBytes(program, "pause_64\r\nonpinb_05\r\n");
    Form1->OpenProgram(program);
    // Compiled here from the editor's own text, to be compared with what the menu command puts
    // into the chip.
    const std::vector<std::uint8_t> image = kvalto::ImageOfText(Form1->ProgramText()).bytes;

    // Answers each window by its kind, however often it comes back to the
    // top: the dialog is driven once (the chip, the file, the work, then
    // «Закрыть»), its question answered Yes, the file dialog given a name.
    QStringList asked;
    auto user = [&](const QString& file, const std::function<void()>& command) {
      bool driven = false;
      QTimer timer;
      timer.setInterval(5);
      // The command blocks in the dialog's own event loop, and the timer goes on firing there. It
      // finds whatever modal window is on top at each tick, so the windows may come in any order.
      connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* d = qobject_cast<EepromDialog*>(modal)) {
          // The dialog is on top again at many ticks while it works; without the flag each of them
          // would start it anew.
          if (driven) return;
          driven = true;
          // Out of the timer's call, which does not come again while it runs.
          QTimer::singleShot(0, d, [d, file] {
            // runToEnd() waits in an event loop of its own, in which the timer answers the
            // question and the file dialog. The click on closeButton then ends the dialog and lets
            // command() return.
            choose(*d, "24C02");
            if (!file.isEmpty()) part<QLineEdit>(*d, "fileEdit")->setText(file);
            runToEnd(*d);
            part<QPushButton>(*d, "closeButton")->click();
          });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          asked << box->text();
          for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("&Yes")) b->click();
        } else if (qobject_cast<QFileDialog*>(modal)) {
          asked << QStringLiteral("file dialog");
          testing_support::Reply::file(dir_.filePath(QStringLiteral("from-chip"))).act(modal);
        }
      });
      timer.start();
      command();
    };
    user({}, [] { Form1->WriteEeprom1->trigger(); });
    // Writing must raise neither a question nor a file dialog. The list is not cleared afterwards,
    // so the next comparison relies on its being empty.
    QVERIFY(asked.isEmpty());
    QVERIFY(std::equal(image.begin(), image.end(), chip.memory.begin()));

    user(dir_.filePath(QStringLiteral("chip.bin")), [] { Form1->ReadEeprom1->trigger(); });
    QCOMPARE(asked, (QStringList{QStringLiteral("Открыть дизассемблированный текст как новую программу?"),
                                 QStringLiteral("file dialog")}));
    // The file dialog was given from-chip with no suffix; the program adds .kvalt.
    const QString fromChip = dir_.filePath(QStringLiteral("from-chip.kvalt"));
    QCOMPARE(ProgramPath, fromChip);
    // The editor gives its lines with \n alone, while the saved file below has \r\n.
    QVERIFY2(Form1->Memo1->toPlainText().startsWith(QStringLiteral("pause_64\nonpinb_05\n")),
             qPrintable(Form1->Memo1->toPlainText()));
    QVERIFY(testing_support::readBytes(fromChip).startsWith("pause_64\r\nonpinb_05\r\n"));
    testing_support::closeWindows();
  }

  // A failed read writes no file.
  void failedReadLeavesNoFile() {
    ChipModel& chip = chipOnBus("24C02");
    // The chip does not acknowledge its address, so the read fails before there is a byte to save.
    chip.present = false;
    EepromDialog d(EepromDialog::Mode::Read, {Bus});
    choose(d, "24C02");
    const QString file = dir_.filePath(QStringLiteral("none.bin"));
    part<QLineEdit>(d, "fileEdit")->setText(file);
    QVERIFY(!runToEnd(d));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(part<QLabel>(d, "resultLabel")->text(),
             QStringLiteral("Микросхема не отвечает по адресу 0x50 (/dev/i2c-7). Проверьте подключение, питание и "
                            "выводы A0–A2.\nФайл образа не записан."));
  }
};

// The class has Q_OBJECT and is defined in a source file, so its generated code must be included
// here, after the class.
QTEST_MAIN(EepromDialogTest)
#include "EepromDialogTest.moc"
