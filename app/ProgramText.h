// The editor's text and the program file's bytes. The file is Windows-1251
// with CR LF between lines; the editor holds the same characters with its
// own line separators.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kvalto {

/// A file's bytes as the editor shows them: every CR LF, lone CR and lone LF
/// is one line break ('\n'), and the text ends at the first NUL byte.
QString EditorTextFromFileBytes(std::string_view bytes);

/// The editor's text as the file holds it. Line breaks ('\n', and the
/// document's paragraph and line separators) become CR LF; a character that
/// Windows-1251 lacks becomes "?".
std::string FileBytesFromEditorText(const QString& text);

/// The length `text` has in a file, in bytes (a line break counts two).
qsizetype FileLengthOfEditorText(const QString& text);

/// Text that the user puts into the editor (typed, pasted, dropped, from an
/// input method) as the editor holds it: every CR LF, lone CR, lone LF and
/// paragraph or line separator is one line break ('\n'); a NUL, and each
/// character that Windows-1251 lacks, becomes "?" (a surrogate pair one).
QString EditorTextFromInput(const QString& text);

/// `text` with each of its rows broken at blanks into rows of at most
/// `width` characters; a word longer than that keeps a row of its own.
QString WrappedText(const QString& text, qsizetype width);

}  // namespace kvalto
