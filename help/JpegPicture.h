// The about window's picture control, and decoding its JPEG logo with
// libjpeg.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

namespace kvalto {

/// The picture in `jpeg`, or a null image when the data cannot be decoded:
/// a damaged picture gives a blank logo, never a crash.
QImage DecodeJpeg(const QByteArray& jpeg);

}  // namespace kvalto

/// A picture control that holds JPEG data and decodes it when first painted.
class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);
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
