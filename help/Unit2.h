// The about window: title and version, the logo, the maker's line and the
// two links.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

class QLabel;

/// The logo picture, decoded from its JPEG data when first painted.
class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent);
  /// Sets the JPEG data; the picture is decoded at the next paint.
  void setJpeg(const QByteArray& jpeg);
  /// The decoded picture; null before the first paint or when undecodable.
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray jpeg_;
  QImage picture_;
  bool decoded_ = false;
};

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  TForm2();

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
  void showEvent(QShowEvent* event) override;

 private:
  bool placed_ = false;
};

/// The about window.
extern TForm2* Form2;
