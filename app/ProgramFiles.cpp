#include "ProgramFiles.h"

#include "Descriptor.h"
#include "FileKind.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto {

namespace {

constexpr const char* StreamWriteError = "Stream write error";

}  // namespace

std::string ReadProgramFile(const std::string& name, FileStamp* stamp) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && IsPipeOrSocket(st.st_mode))
    throw FileError(CannotOpenFileMessage(name, NotRegularFileText));
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotOpenFileMessage(name, errno));
  if (::fstat(fd.get(), &st) != 0) throw FileError(CannotOpenFileMessage(name, errno));
  if (S_ISDIR(st.st_mode)) throw FileError(CannotOpenFileMessage(name, EISDIR));
  if (IsPipeOrSocket(st.st_mode)) throw FileError(CannotOpenFileMessage(name, NotRegularFileText));

  // The editor's text ends at the file's first NUL byte: the capacity holds
  // for what comes before it, and the rest of the file is never read.
  std::string bytes;
  bytes.reserve(std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), MemoCapacity + 1));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(CannotOpenFileMessage(name, errno));
    if (n == 0) break;
    const std::string_view part(chunk, static_cast<std::size_t>(n));
    const std::size_t nul = part.find('\0');
    bytes.append(part.substr(0, nul));
    if (bytes.size() > MemoCapacity) throw FileError(std::string(TextTooLongMessage));
    if (nul != std::string_view::npos) break;
  }
  if (stamp) *stamp = StampOf(st);
  return bytes;
}

FileStamp WriteProgramFile(const std::string& name, std::string_view bytes) {
  try {
    FileReplacement file(name);
    file.write(bytes);
    return file.commit();
  } catch (const ReplacementError& e) {
    if (e.step() == ReplacementError::Step::Write) throw FileError(StreamWriteError);
    if (e.error() == 0) throw FileError(CannotCreateFileMessage(name, e.reason()));
    throw FileError(CannotCreateFileMessage(name, e.error()));
  }
}

bool ChangedOnDisk(const std::string& name, const FileStamp& stamp) {
  if (!stamp.known) return false;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  return StampOf(st) != stamp;
}

}  // namespace kvalto
