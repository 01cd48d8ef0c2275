// Decoding the about window's JPEG logo with libjpeg.
#pragma once

#include <QByteArray>
#include <QImage>

namespace kvalto {

/// The picture in `jpeg`, or a null image when the data cannot be decoded:
/// a damaged picture gives a blank logo, never a crash.
QImage DecodeJpeg(const QByteArray& jpeg);

}  // namespace kvalto
