// Reading and writing program text files, as whole files of bytes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvalto {

/// The most text the editor holds, in bytes of the file (a line break counts
/// two). Sixty times the longest program a 24C512 can hold, and small enough
/// for the editor to stay quick; a larger text is refused before it is read.
inline constexpr std::size_t MemoCapacity = 4 * 1024 * 1024;

/// The message of a file command that failed, as the error box shows it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "Text exceeds memo capacity"
inline constexpr std::string_view TextTooLongMessage = "Text exceeds memo capacity";

/// The bytes of the file `name` up to its first NUL byte, where the editor's
/// text ends; what follows is not read. Throws FileError: "Cannot open file
/// "%s". %s" when it cannot be opened or read, "Text exceeds memo capacity"
/// when the bytes before the NUL are more than the editor holds.
std::string ReadProgramFile(const std::string& name);

/// Writes `bytes` as the whole file `name`, creating or replacing it. The
/// bytes go to a new file beside it, which replaces the old one only once
/// every byte is written, so a failure never leaves half a program. Throws
/// FileError: "Cannot create file "%s". %s" when the file cannot be made or
/// put in place, "Stream write error" when the bytes cannot be written.
void WriteProgramFile(const std::string& name, std::string_view bytes);

}  // namespace kvalto
