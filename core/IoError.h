// I/O errors of the image file and of program files, with the code and text
// that the user is shown.
#pragma once

#include <stdexcept>
#include <string>

namespace kvalto {

/// An error of a file operation. Its message is the text the error box
/// shows (before the box adds its final period).
class IoError : public std::runtime_error {
 public:
  IoError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  /// The code the text was chosen by: one of the table's codes, or the
  /// host's own error number for an error that has no text of its own.
  int code() const { return code_; }

 private:
  int code_;
};

/// The file operation that failed; a missing name means another thing when
/// reading ("File not found") than when creating ("Invalid filename").
enum class FileOperation { Read, Create, Write, Close };

/// Codes with a text of their own.
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
}  // namespace IoCode

/// The text for a code: "File not found", ..., or "I/O error %d".
std::string IoErrorText(int code);

/// The error for a failed operation with host error number `err`, its code
/// chosen by what the error means.
IoError IoErrorFromErrno(int err, FileOperation op);

}  // namespace kvalto
