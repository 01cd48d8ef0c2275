/*
 * Encodes the image in memory, then passes it through mkstemp, write, fsync, close and rename. The
 * first error number stays in err and skips the later steps, except the close and the removal of
 * the temporary file. The sync comes before the rename, so the name never moves to data not yet
 * flushed.
 */
#include "ImageFiles.h"

#include "IntelHex.h"
#include "TemporaryName.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::eeprom {

std::optional<std::string> SaveImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string data;
  if (kvalto::cli::IsIntelHexName(path)) {
    kvalto::cli::IntelHexWriter writer;
    writer.write(bytes.data(), bytes.size(), data);
    writer.finish(data);
  } else {
    data.assign(bytes.begin(), bytes.end());
  }
  std::string temporary = kvalto::TemporaryNameBeside(path);
  const int fd = ::mkstemp(temporary.data());
  int err = fd < 0 ? errno : 0;
  if (!err) {
    // mkstemp makes the file for its owner alone; an image is as any file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) err = errno;
  }
  if (!err) err = kvalto::WriteAll(fd, data);
  if (!err && ::fsync(fd) != 0) err = errno;
  if (fd >= 0 && ::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (!err) return std::nullopt;
  // A negative fd means mkstemp made no file, so there is nothing to remove.
  if (fd >= 0) ::unlink(temporary.c_str());
  return std::string(std::strerror(err));
}

}  // namespace kvalto::eeprom
