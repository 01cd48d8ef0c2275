#include "IoError.h"

#include <cerrno>
#include <optional>

namespace kvalto {

std::string IoErrorText(int code) {
  switch (code) {
  case IoCode::FileNotFound: return "File not found";
  case IoCode::InvalidFilename: return "Invalid filename";
  case IoCode::TooManyOpenFiles: return "Too many open files";
  case IoCode::AccessDenied: return "File access denied";
  case IoCode::ReadBeyondEnd: return "Read beyond end of file";
  case IoCode::DiskFull: return "Disk full";
  case IoCode::InvalidNumericInput: return "Invalid numeric input";
  default: return "I/O error " + std::to_string(code);
  }
}

namespace {

// The code of a host error that has a text of its own, by what it means.
std::optional<int> codeWithText(int err, FileOperation op) {
  switch (err) {
  case ENOENT:
    // Reading: the file is not there. Creating: a folder of the path is not.
    return op == FileOperation::Read ? IoCode::FileNotFound : IoCode::InvalidFilename;
  case ENOTDIR:
  case ENAMETOOLONG:
  case EINVAL:
  case ELOOP:
  case EILSEQ:
    return IoCode::InvalidFilename;
  case EMFILE:
  case ENFILE:
    return IoCode::TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ETXTBSY:
    return IoCode::AccessDenied;
  case ENOSPC:
  case EDQUOT:
    return IoCode::DiskFull;
  default:
    return std::nullopt;
  }
}

}  // namespace

IoError IoErrorFromErrno(int err, FileOperation op) {
  // An error without a text of its own keeps the host's number, which may
  // equal one of the table's codes (EIO is 5); its text is still "I/O error %d".
  if (auto code = codeWithText(err, op)) return IoError(*code, IoErrorText(*code));
  return IoError(err, "I/O error " + std::to_string(err));
}

}  // namespace kvalto
