// Reading and writing program text files, as whole files of bytes.
#pragma once

#include "FileReplacement.h"

#include <cstddef>
#include <cstdint>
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
/// text ends; what follows is not read. The file is opened without waiting
/// on it. Throws FileError: "Cannot open file "%s". %s" when it cannot be
/// opened or read, or is a pipe or a socket, "Text exceeds memo capacity"
/// when the bytes before the NUL are more than the editor holds. `stamp`,
/// when given, receives the file's stamp.
std::string ReadProgramFile(const std::string& name, FileStamp* stamp = nullptr);

/// Writes `bytes` as the whole file `name`, creating or replacing it, and
/// returns the stamp of the file written. A failure never leaves half a
/// program: a file the user owns alone, in a folder the user may write, is
/// replaced by a new one written beside it; any other is written in place
/// once its new length is reserved, keeping its links, owner and mode. A file
/// that may not be written, a pipe and a socket are refused untouched.
/// Throws FileError: "Cannot create file "%s". %s" when the file cannot be
/// made, opened or put in place, "Stream write error" when the bytes cannot
/// be written.
FileStamp WriteProgramFile(const std::string& name, std::string_view bytes);

/// Whether the file `name` is no longer the one `stamp` saw, or has been
/// written since. A stamp of nothing, and a file that is gone, count as
/// unchanged: no one's text would be lost by writing it.
bool ChangedOnDisk(const std::string& name, const FileStamp& stamp);

}  // namespace kvalto
