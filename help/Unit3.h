// The command help window.
#pragma once

#include "HelpWindow.h"

class QPlainTextEdit;

class TForm3 : public kvalto::HelpWindow {
  Q_OBJECT

 public:
  TForm3();

  QPlainTextEdit* Memo1;
};

/// The command help window.
extern TForm3* Form3;
