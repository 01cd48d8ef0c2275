#include "JpegPicture.h"

#include <QPainter>

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace kvalto {

namespace {

// libjpeg's own error handler ends the process; this one jumps back to the
// decoder, which gives up on the picture instead.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf back;
};

[[noreturn]] void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->back, 1);
}

void onMessage(j_common_ptr, int) {}  // warnings of damaged data stay quiet

// Decodes into `image` as RGB. Kept free of objects with destructors, since
// an error jumps back out of the middle of it.
bool decode(const unsigned char* data, unsigned long size, QImage* image) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(data), size);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || info.output_width == 0 || info.output_height == 0 ||
      info.output_width > 8192 || info.output_height > 8192) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
  if (image->isNull()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& jpeg) {
  QImage image;
  if (jpeg.isEmpty()) return image;
  if (!decode(reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()),
              &image))
    return QImage();
  return image;
}

}  // namespace kvalto

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setJpeg(const QByteArray& jpeg) {
  jpeg_ = jpeg;
  decoded_ = false;
  picture_ = QImage();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (!decoded_) {
    picture_ = kvalto::DecodeJpeg(jpeg_);
    decoded_ = true;
  }
  if (picture_.isNull()) return;  // a damaged picture stays blank
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}
