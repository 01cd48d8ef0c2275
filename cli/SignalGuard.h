// The files the tools write are put in place whole or not at all: nothing
// of a new file reaches its name before the moment it replaces the old one,
// and the signals that end a run by default wait for that moment to pass,
// so that Ctrl-C, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE from `| head` leave
// the old file or the new one whole.
#pragma once

#include <csignal>

namespace kvalto::cli {

/// A file grown past `ulimit -f` fails its write (EFBIG) rather than ending
/// the process, so that the failure is told and the old file kept. Call
/// first thing.
void CatchEndingSignals();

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
