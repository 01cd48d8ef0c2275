// The command help window.
#pragma once

#include "HelpWindow.h"

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TForm3;
}

class TForm3 : public kvalto::HelpWindow {
  Q_OBJECT

 public:
  TForm3();
  ~TForm3() override;

  QPlainTextEdit* Memo1;

 private:
  std::unique_ptr<Ui::TForm3> ui_;
};

/// The command help window.
extern TForm3* Form3;
