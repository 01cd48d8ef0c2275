#include "Unit4.h"

#include "HelpTexts.h"
#include "ui_Unit4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() : ui_(std::make_unique<Ui::TForm4>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("Form4"));
  Memo1 = ui_->Memo1;
  // The text box stops two pixels short of the window (the form file), so a
  // strip of the window's background shows below it.
  setUp(Memo1, kvalto::joinLines(kvalto::ProgramHelpLines), 19, true);
}

TForm4::~TForm4() = default;
