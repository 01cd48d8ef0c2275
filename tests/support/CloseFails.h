// A file system that tells of a lost write only at close(), as NFS and disk
// quotas do: while a CloseFails lives, closing a regular file that this
// process opened for writing fails with EIO, the descriptor closed all the
// same. It stands in for close() in the test program itself.
#pragma once

namespace testing_support {

class CloseFails {
 public:
  CloseFails();
  CloseFails(const CloseFails&) = delete;
  CloseFails& operator=(const CloseFails&) = delete;
  ~CloseFails();
};

}  // namespace testing_support
