// Syncs to the disk, counted for tests: while a SyncCount lives, every
// fsync() and fdatasync() of the test program itself is counted (and still
// done), so that a test sees which files are made durable and which are not.
#pragma once

namespace testing_support {

class SyncCount {
 public:
  SyncCount();
  SyncCount(const SyncCount&) = delete;
  SyncCount& operator=(const SyncCount&) = delete;
  ~SyncCount();

  /// Syncs since this count began.
  int syncs() const;
};

}  // namespace testing_support
