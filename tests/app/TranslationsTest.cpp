// Qt's own texts in the desktop's language: the file dialogs follow it, the
// program's own boxes keep their texts.
#include "WindowTestSupport.h"

#include "Translations.h"
#include "Unit1.h"
#include "Windows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using testing_support::answering;
using testing_support::BoxSeen;
using testing_support::closeWindows;
using testing_support::Reply;
using testing_support::showMainWindow;

namespace {

// The texts of the buttons of the dialog that opening a program shows.
QStringList openDialogButtons() {
  QStringList texts;
  answering({{[&](QWidget* dialog) {
              for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                if (!b->text().isEmpty()) texts << b->text();
              QTest::keyClick(dialog, Qt::Key_Escape);
            }}},
            [] { Form1->N5->trigger(); });
  texts.sort();
  return texts;
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  void init() { QVERIFY(showMainWindow()); }

  void cleanup() { closeWindows(); }

  // Runs first: nothing is installed yet.
  void aLanguageWithoutTranslationsKeepsEnglish() {
    const QStringList english = openDialogButtons();
    QVERIFY(english.contains(QStringLiteral("Cancel")));
    QVERIFY(!kvalto::InstallQtTranslations(QLocale(QLocale::Swahili, QLocale::Kenya)));
    QCOMPARE(openDialogButtons(), english);
  }

  void theFileDialogsSpeakTheDesktopsLanguage() {
    QVERIFY(kvalto::InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    const QStringList russian = openDialogButtons();
    QVERIFY2(russian.contains(QStringLiteral("Отмена")), qPrintable(russian.join(u'|')));
    QVERIFY(!russian.contains(QStringLiteral("Cancel")));

    // The program's own boxes keep their buttons.
    answering({Reply::file(dir_.filePath("p"))}, [] { Form1->N2->trigger(); });
    QTest::keyClicks(Form1->Memo1, "incd");
    auto boxes = answering({Reply::button("Cancel")}, [] { Form1->N7->trigger(); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].buttons, (QStringList{"&Yes", "&No", "Cancel"}));
    boxes = answering({Reply::enter()}, [] { Form1->N15->trigger(); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].buttons, QStringList{"OK"});
  }
};

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
