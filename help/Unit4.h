// The program help window.
#pragma once

#include "HelpWindow.h"

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TForm4;
}

class TForm4 : public kvalto::HelpWindow {
  Q_OBJECT

 public:
  TForm4();
  ~TForm4() override;

  QPlainTextEdit* Memo1;

 private:
  std::unique_ptr<Ui::TForm4> ui_;
};

/// The program help window.
extern TForm4* Form4;
