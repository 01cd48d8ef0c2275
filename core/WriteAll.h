// Writing every byte to a descriptor: a write may take fewer bytes than
// asked, or be interrupted by a signal, and then the rest is written again.
#pragma once

#include <cstddef>
#include <string_view>

namespace kvalto {

/// Writes `size` bytes from `bytes` to `fd`. Returns 0 once all are written,
/// else the host's error number (ENOSPC when a write takes no byte and says
/// no more); `written` is how many were written either way.
int WriteAll(int fd, const void* bytes, std::size_t size, std::size_t& written);

/// WriteAll of a whole text, when how much of it got written does not matter.
inline int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(fd, bytes.data(), bytes.size(), written);
}

}  // namespace kvalto
