// A disk that fills, for tests: while a DiskFull lives, the regular files of
// this process may grow by a given number of bytes more in all; a write past
// that is cut short and then fails with ENOSPC, and so does a reservation of
// space (posix_fallocate) that needs more. Terminals and pipes are left
// alone. It stands in for write() and posix_fallocate() in the test program
// itself, so no file system has to be mounted and root is held to it too.
#pragma once

#include <cstdint>

namespace testing_support {

class DiskFull {
 public:
  /// `room`: the bytes the files may still grow by. `canReserve`: false for a
  /// file system that reserves no space ahead (posix_fallocate fails with
  /// EOPNOTSUPP), so that only writes take it.
  explicit DiskFull(std::int64_t room, bool canReserve = true);
  DiskFull(const DiskFull&) = delete;
  DiskFull& operator=(const DiskFull&) = delete;
  ~DiskFull();
};

}  // namespace testing_support
