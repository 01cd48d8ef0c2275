#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <utility>
#include <vector>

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

// One font object per height and weight, shared by every control that has
// it: the controls then share one resolved face too.
QFont sharedFont(QFont (*make)(int, bool), std::vector<std::pair<int, QFont>>& made, int pixels, bool bold) {
  const int key = pixels * 2 + (bold ? 1 : 0);
  for (const auto& [k, font] : made)
    if (k == key) return font;
  made.emplace_back(key, make(pixels, bold));
  return made.back().second;
}

}  // namespace

QFont UiFont(int pixels, bool bold) {
  static std::vector<std::pair<int, QFont>> made;
  return sharedFont(
      [](int size, bool heavy) {
        static const QString family =
            firstInstalled({"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif);
        return makeFont(family, size, heavy);
      },
      made, pixels, bold);
}

QFont TitleFont(int pixels, bool bold) {
  static std::vector<std::pair<int, QFont>> made;
  return sharedFont(
      [](int size, bool heavy) {
        static const QString family =
            firstInstalled({"OCR A Extended", "OCR A Std", "OCRA", "OCR-A", "Liberation Mono", "DejaVu Sans Mono"},
                           QFont::Monospace);
        return makeFont(family, size, heavy);
      },
      made, pixels, bold);
}

}  // namespace kvalto
