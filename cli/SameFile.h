// Whether an output would land on one of the tool's inputs, whatever name
// leads there: a path, a symbolic or a hard link, "-" for a standard
// descriptor, /dev/stdin, /proc/self/fd/N or /dev/fd/N.
#pragma once

#include <string>

namespace kvalto::cli {

/// A file as the command line names it: a path, or "-" for the standard
/// descriptor `standard` (0 for an input, 1 for an output).
struct NamedFile {
  std::string name;
  int standard;
};

/// Whether writing `output` would write over `kept`, a regular file: both
/// are one file on one device. A device, a pipe or a terminal named twice is
/// no loss and is not told.
bool WritesOver(const NamedFile& output, const NamedFile& kept);

}  // namespace kvalto::cli
