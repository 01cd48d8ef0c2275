#include "Unit3.h"

#include "HelpTexts.h"
#include "ui_Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() : ui_(std::make_unique<Ui::TForm3>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("Form3"));
  Memo1 = ui_->Memo1;
  setUp(Memo1, kvalto::joinLines(kvalto::CommandHelpLines), 13, false);
}

TForm3::~TForm3() = default;
