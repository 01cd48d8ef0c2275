// Arbitrary file bytes loaded into editor text and saved back: the result is
// the input with its line breaks made CR LF and cut at the first NUL, byte
// for byte. And whatever a user types, what the editor keeps of it survives
// a save and a reopen. The line-break scan finds what the same search a
// byte at a time finds, and the lines read from the bytes are the lines the
// editor makes of them.
#include "ProgramText.h"

#include "Cp1251.h"
#include "TextLines.h"
#include "internal/LineBreaks.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The lines of `lines` each closed by CR LF, or nothing when the text is cut
// at the kept length, where the two cannot be compared.
template <class Lines>
bool JoinedLines(Lines& lines, std::string& joined) {
  lines.forEachLine([&](std::string_view line) {
    joined += line;
    joined += "\r\n";
  });
  return joined.size() <= kvalto::TextLines::KeptLineLength;
}

void CheckLineBreaks(std::string_view bytes) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (std::size_t at = 0; at + kvalto::internal::ScanWidth <= bytes.size(); ++at)
    if (!(kvalto::internal::ScanBreaks(begin + at) == kvalto::internal::BreakBitsByByte(begin + at))) std::abort();
  // From each of the first few columns, then on from every break found.
  for (std::size_t start = 0; start <= std::min<std::size_t>(bytes.size(), kvalto::internal::ScanWidth); ++start)
    for (const char* from = begin + start;;) {
      const char* found = kvalto::FindLineBreak(from, end);
      if (found != kvalto::FindLineBreakByByte(from, end)) std::abort();
      if (found == end) break;
      from = found + 1;
    }

  std::string expected = kvalto::NormaliseLineBreaks(bytes);
  if (!expected.empty() && !expected.ends_with("\r\n")) expected += "\r\n";
  std::string inMemory;
  kvalto::TextLines memoryLines(bytes);
  if (JoinedLines(memoryLines, inMemory) && inMemory != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckLineBreaks(bytes);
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
