#include "Unit3.h"

#include "Fonts.h"
#include "HelpTexts.h"

#include <QPlainTextEdit>

TForm3* Form3 = nullptr;

TForm3::TForm3() : Memo1(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("Form3"));
  Memo1->setObjectName(QStringLiteral("Memo1"));
  setUp(QStringLiteral("Описание комонд"), QSize(491, 483), Memo1);
  Memo1->setGeometry(8, 8, 473, 465);
  Memo1->setFont(kvalto::UiFont(13));
  Memo1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Memo1->setPlainText(kvalto::joinLines(kvalto::CommandHelpLines));
}
