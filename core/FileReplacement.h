// Replacing a file's contents so that a failure never leaves half of them:
// the program texts the windows save and the files the command-line tools
// write (images, program texts of a disassembly).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct stat;

namespace kvalto {

/// Which file a program was read from or written to, and how it stood on
/// the disk then; a later save compares it with the file as it stands.
struct FileStamp {
  bool known = false;  ///< false: no regular file was read or written
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file `st` describes; nothing known but for a regular file.
FileStamp StampOf(const struct stat& st);

/// A replacement that failed: at which step, and why.
class ReplacementError : public std::runtime_error {
 public:
  enum class Step {
    Create,  ///< the file could not be made, opened or put in place; it is as it was
    Write,   ///< the bytes could not all be written
  };
  /// `err` is the host's error number, 0 when `description` tells what went
  /// wrong instead (a pipe or a socket: "Not a regular file").
  ReplacementError(Step step, int err, std::string description = {});
  Step step() const { return step_; }
  int error() const { return err_; }
  /// The reason in words: the host's description of `error()`, or the one given.
  const std::string& reason() const { return reason_; }

 private:
  Step step_;
  int err_;
  std::string reason_;
};

/// What becomes of a target that is a FIFO or a socket.
enum class PipeTarget {
  Refuse,         ///< refused untouched: a window must never wait on one
  WriteThrough,   ///< written as it stands, as a script reading a FIFO wants
};

/// Whether the new contents are synced to the disk before they take the
/// old ones' place.
enum class Sync {
  ToDisk,  ///< a program text: it cannot be made again
  None,    ///< an image: a compile makes it again, and a sync costs more than the compile (KvaltocVsCat, bench.sh)
};

/// What becomes of a file that already holds the new contents.
enum class SameContents {
  Rewritten,  ///< replaced all the same, as any other file
  Kept,       ///< left as it stands, its time of change set as a rewrite would: an image compiled
              ///< again from an unchanged program (KvaltocVsCat, bench.sh)
};

/// The new contents of a file, written so that the file holds its old
/// contents or the new ones whole, never a mix, never nothing.
///
/// A file the user owns alone, in a folder the user may write (and a file
/// that does not exist yet) is replaced by a new file written beside it and
/// renamed onto it once complete; it takes the old file's mode and group. Any
/// other regular file (several hard links, another owner, a folder the user
/// may not write) is written in place at commit(), once its new length is
/// reserved, and so keeps its links, owner and mode; the bytes are held
/// until then. A device (/dev/null, a terminal) is written as it stands. A
/// symbolic link is followed: the file it points to is replaced.
class FileReplacement {
 public:
  /// Prepares to replace `name`. Throws ReplacementError (Create) when the
  /// file may not be written or no file can be made beside it; nothing is
  /// touched then. Without a sync the file is still old or new whole at
  /// any signal or failure of the process, but not at a power cut.
  explicit FileReplacement(const std::string& name, PipeTarget pipes = PipeTarget::Refuse, Sync sync = Sync::ToDisk,
                           SameContents same = SameContents::Rewritten);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  /// Without commit(), the new file is removed and the old one stays as it was.
  ~FileReplacement();

  /// Appends bytes to the new contents. Throws ReplacementError (Write).
  void write(std::string_view bytes);
  /// Puts the new contents in place, synced to the disk unless asked not
  /// to be (or, where asked, only sets the time of a file that holds them
  /// already), and gives the stamp
  /// of the file written (nothing known for a device). Throws
  /// ReplacementError: Write when the bytes could not all be written, Create
  /// when the new file could not be put in place; the old contents stay
  /// whole in either case.
  FileStamp commit();

  /// The new file being written beside the target, for a signal handler to
  /// remove; empty when the target is written in place or as it stands.
  const std::string& newFilePath() const { return temporary_; }

 private:
  enum class Way { Beside, InPlace, AsItStands };

  void abandon();
  bool keptAsItIs(const struct stat& old, FileStamp& stamp);

  std::string target_;
  std::string temporary_;
  Way way_ = Way::Beside;
  int fd_ = -1;
  long long oldLength_ = 0;
  std::string held_;  // in place: the new contents until commit()
  bool committed_ = false;
  bool sync_ = true;
  bool keepSame_ = false;
};

}  // namespace kvalto
