#include "ProgramText.h"

#include "Cp1251.h"
#include "TextLines.h"

namespace kvalto {

namespace {

bool isLineSeparator(char16_t ch) {
  return ch == u'\n' || ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator;
}

}  // namespace

QString EditorTextFromFileBytes(std::string_view bytes) {
  const std::string text = NormaliseLineBreaks(bytes);
  QString editor;
  editor.reserve(static_cast<qsizetype>(text.size()));
  const std::u16string chars = DecodeCp1251(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == u'\r') continue;  // always followed by '\n' after normalising
    editor.append(QChar(chars[i]));
  }
  return editor;
}

std::string FileBytesFromEditorText(const QString& text) {
  std::u16string chars;
  chars.reserve(static_cast<std::size_t>(text.size()) + 64);
  for (QChar ch : text) {
    if (isLineSeparator(ch.unicode())) {
      chars += u"\r\n";
      continue;
    }
    chars.push_back(ch.unicode());
  }
  return EncodeCp1251(chars);
}

qsizetype FileLengthOfEditorText(const QString& text) {
  qsizetype length = text.size();
  for (QChar ch : text)
    if (isLineSeparator(ch.unicode())) ++length;
  return length;
}

bool KeepToCodePage(QString& text) {
  bool changed = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t ch = text.at(i).unicode();
    if (isLineSeparator(ch) || IsCp1251Character(ch)) continue;
    if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      text.remove(i + 1, 1);
    text[i] = u'?';
    changed = true;
  }
  return changed;
}

}  // namespace kvalto
