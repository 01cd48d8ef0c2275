#include "SameFile.h"

#include <sys/stat.h>

namespace kvalto::cli {

namespace {

// The file behind a name: stat() follows /dev/stdin and /proc/self/fd/N to
// the file the descriptor is open on, fstat() takes "-" as its descriptor.
bool statOf(const NamedFile& file, struct stat& st) {
  return file.name == "-" ? ::fstat(file.standard, &st) == 0 : ::stat(file.name.c_str(), &st) == 0;
}

}  // namespace

bool WritesOver(const NamedFile& output, const NamedFile& kept) {
  struct stat out {}, in {};
  if (!statOf(kept, in) || !S_ISREG(in.st_mode) || !statOf(output, out)) return false;
  return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

}  // namespace kvalto::cli
