// An image half written when the compile is ended by a signal (Ctrl-C,
// SIGTERM, SIGHUP, or SIGPIPE from `kvaltoc --listing ... | head`) would
// hold the new bytes followed by the old image's: it looks like an image
// and could be burned. While a guard is armed, such a signal empties the
// image first, so that it is the old one, the new one whole, or plainly
// not an image.
#pragma once

#include <csignal>

namespace kvalto::cli {

/// Catches the signals that end a compile, those the caller has not
/// ignored. Until a guard is armed they end the process as before. A file
/// grown past `ulimit -f` fails its write (EFBIG) rather than ending the
/// process, so that the failure is told and the old file kept.
void CatchEndingSignals();

/// From now on an ending signal empties the regular file that `fd` is
/// open on (the descriptor is duplicated; `fd` may be closed).
void GuardImage(int fd);

/// The image is whole: an ending signal leaves it as it is.
void ReleaseImageGuard();

/// While one lives, the signals that end a run by default (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM) wait: a file put in
/// place meanwhile is the old one or the new one whole when they arrive.
/// SIGKILL cannot be held.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  /// A signal that came meanwhile is delivered now.
  ~HeldSignals();

 private:
  sigset_t old_;
};

}  // namespace kvalto::cli
