// The program help window.
#pragma once

#include "HelpWindow.h"

class QPlainTextEdit;

class TForm4 : public kvalto::HelpWindow {
  Q_OBJECT

 public:
  TForm4();

  QPlainTextEdit* Memo1;
};

/// The program help window.
extern TForm4* Form4;
