// Arbitrary file bytes loaded into editor text and saved back: the result is
// the input with its line breaks made CR LF and cut at the first NUL, byte
// for byte. And whatever a user types, what the editor keeps can be saved.
#include "ProgramText.h"

#include "Cp1251.h"
#include "TextLines.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QString editor = kvalto::EditorTextFromFileBytes(bytes);
  if (kvalto::FileBytesFromEditorText(editor) != kvalto::NormaliseLineBreaks(bytes)) std::abort();
  if (kvalto::FileLengthOfEditorText(editor) != static_cast<qsizetype>(kvalto::NormaliseLineBreaks(bytes).size()))
    std::abort();

  // The same bytes as UTF-16 that a user typed or pasted.
  QString typed(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
  kvalto::KeepToCodePage(typed);
  for (QChar ch : typed)
    if (!kvalto::IsCp1251Character(ch.unicode()) && ch != QChar::ParagraphSeparator && ch != QChar::LineSeparator)
      std::abort();
  return 0;
}
