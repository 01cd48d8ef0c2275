// How much program text each tool takes. The command-line tools and the
// language server read a program whole, so one limit keeps every count and
// address in range; the editor holds less, as its window always has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvalto {

/// The most the command-line tools read of a program text or an image:
/// more than any chip holds, even as Intel HEX or padded with FF for a
/// larger one, and small enough that a program's counts cannot wrap.
inline constexpr std::size_t MaxInputSize = 16 * 1024 * 1024;

/// The most text the editor holds, in bytes of the program file (a line
/// break counts two). Sixty times the longest program a 24C512 can hold,
/// and small enough for the editor to stay quick; the language server
/// refuses a longer text as the editor does.
inline constexpr std::size_t EditorCapacity = 4 * 1024 * 1024;
static_assert(EditorCapacity <= MaxInputSize, "what the editor holds, the command-line tools read");

/// "Text exceeds memo capacity": the editor's message for a text too long,
/// fixed by its window.
inline constexpr std::string_view TextTooLongMessage = "Text exceeds memo capacity";

/// What the command-line tools say of a program text over MaxInputSize.
std::string ProgramTooLargeText();

}  // namespace kvalto
