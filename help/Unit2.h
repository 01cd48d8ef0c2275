// The about window: title and version, the logo, the maker's line and the
// two links.
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class TImage;

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  TForm2();
  ~TForm2() override;

  TImage* Image1;
  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label2;
  QLabel* Label4;

 public slots:
  void Label2Click();
  void Label4Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm2> ui_;
};

/// The about window.
extern TForm2* Form2;
