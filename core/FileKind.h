// Which kinds of file a program text or an image may be read from or
// written to without the window waiting on another program.
#pragma once

#include <sys/stat.h>

namespace kvalto {

/// A pipe or a socket: opening or writing it waits until another program
/// serves it, and no program text or image lives in one.
inline bool IsPipeOrSocket(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

}  // namespace kvalto
