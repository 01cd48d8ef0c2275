#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace kvalto {

namespace {

QString firstInstalled(const QStringList& families, QFont::StyleHint fallback) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : families)
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  QFont font;
  font.setStyleHint(fallback);
  return font.defaultFamily();
}

QFont makeFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont UiFont(int pixels, bool bold) {
  static const QString family =
      firstInstalled({"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif);
  return makeFont(family, pixels, bold);
}

QFont TitleFont(int pixels, bool bold) {
  static const QString family =
      firstInstalled({"OCR A Extended", "OCR A Std", "OCRA", "OCR-A", "Liberation Mono", "DejaVu Sans Mono"},
                     QFont::Monospace);
  return makeFont(family, pixels, bold);
}

}  // namespace kvalto
