#include "Unit4.h"

#include "Fonts.h"
#include "HelpTexts.h"

#include <QPlainTextEdit>

TForm4* Form4 = nullptr;

TForm4::TForm4() : Memo1(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("Form4"));
  Memo1->setObjectName(QStringLiteral("Memo1"));
  setUp(QStringLiteral("Помощь по программе"), QSize(441, 419), Memo1);
  // Two pixels short of the window, so a strip of its background shows.
  Memo1->setGeometry(0, 0, 441, 417);
  Memo1->setFont(kvalto::UiFont(19, true));
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setPlainText(kvalto::joinLines(kvalto::ProgramHelpLines));
}
