// Arbitrary file bytes loaded into editor text and saved back: the result is
// the input with its line breaks made CR LF and cut at the first NUL, byte
// for byte. And whatever a user types, what the editor keeps of it survives
// a save and a reopen.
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

  // The same bytes as UTF-16 that a user typed or pasted: what the editor
  // keeps of them is saved and opened again unchanged.
  const QString typed(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
  const QString kept = kvalto::EditorTextFromInput(typed);
  for (QChar ch : kept)
    if (ch == u'\0' || ch == u'\r' || (ch != u'\n' && !kvalto::IsCp1251Character(ch.unicode()))) std::abort();
  if (kvalto::EditorTextFromFileBytes(kvalto::FileBytesFromEditorText(kept)) != kept) std::abort();
  return 0;
}
