#include "SignalGuard.h"

#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::cli {

namespace {

volatile std::sig_atomic_t guarded = -1;  // the image's own descriptor

extern "C" void onEndingSignal(int signal) {
  const int fd = guarded;
  if (fd >= 0) (void)::ftruncate(fd, 0);
  // The handler was reset as it was entered: the signal now ends the
  // process, with the status a shell expects of it.
  ::raise(signal);
}

}  // namespace

void CatchEndingSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

void GuardImage(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  ReleaseImageGuard();
  guarded = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void ReleaseImageGuard() {
  const int fd = guarded;
  guarded = -1;
  if (fd >= 0) ::close(fd);
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &old_);
}

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kvalto::cli
