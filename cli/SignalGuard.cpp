/*
 * Ignores SIGXFSZ process-wide and blocks the run-ending signals for an object's lifetime.
 */
#include "SignalGuard.h"

#include <initializer_list>

namespace kvalto::cli {

void CatchEndingSignals() { std::signal(SIGXFSZ, SIG_IGN); }

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &old_);
}

// The saved mask is restored rather than the set unblocked, so nested guards keep holding.
HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kvalto::cli
