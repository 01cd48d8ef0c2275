#include "ProgramText.h"

#include "Cp1251.h"
#include "TextLines.h"

#include <QStringList>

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
  const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  // At most two bytes a character: a line break becomes CR LF.
  std::string bytes(static_cast<std::size_t>(2 * n), '\0');
  char* out = bytes.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t ch = chars[i];
    if (ch < 0x80 && ch != u'\n') {  // most of a program: ASCII, one byte as it is
      *out++ = static_cast<char>(ch);
      continue;
    }
    if (isLineSeparator(ch)) {
      *out++ = '\r';
      *out++ = '\n';
      continue;
    }
    // A surrogate pair is one character, and Windows-1251 has none of them.
    const bool pair = QChar::isHighSurrogate(ch) && i + 1 < n && QChar::isLowSurrogate(chars[i + 1]);
    *out++ = EncodeCp1251(std::u16string_view(chars + i, pair ? 2 : 1))[0];
    if (pair) ++i;
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

qsizetype FileLengthOfEditorText(const QString& text) {
  qsizetype length = text.size();
  for (QChar ch : text)
    if (isLineSeparator(ch.unicode())) ++length;
  return length;
}

QString EditorTextFromInput(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t ch = text.at(i).unicode();
    if (ch == u'\r') {
      if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
      kept.append(u'\n');
      continue;
    }
    if (isLineSeparator(ch)) {
      kept.append(u'\n');
      continue;
    }
    // A NUL would end the text wherever the text is read as the file's bytes.
    if (ch != 0 && IsCp1251Character(ch)) {
      kept.append(QChar(ch));
      continue;
    }
    if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    kept.append(u'?');
  }
  return kept;
}

QString WrappedText(const QString& text, qsizetype width) {
  QStringList rows;
  for (const QString& row : text.split(u'\n')) {
    QString current;
    for (const QString& word : row.split(u' ')) {
      if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
        rows << current;
        current.clear();
      }
      if (!current.isEmpty()) current += u' ';
      current += word;
    }
    rows << current;
  }
  return rows.join(u'\n');
}

}  // namespace kvalto
