// Making the pages of new room ready for writing in one call, where each
// would otherwise take a fault of its own when first written: a fresh
// analysis writes some 16 bytes a line into room the process has never
// touched, and on this machine a fault costs a few microseconds, a share
// of kvaltoc's time beside cat's (KvaltocVsCat, bench.sh). Room that a
// process takes again after giving it back (a tool's second analysis) has
// its pages already; the call would walk them all again for nothing, a
// twentieth of a fresh analysis (FreshAnalysisMBps), so only the pages from
// the first that is not there yet are made ready. Without it
// (KVALTO_PORTABLE, or a system that does not know the call) the pages
// fault in as they are written, with the same contents.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if !defined(KVALTO_PORTABLE)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvalto::internal {

/// Readies the whole pages within [at, at + bytes) for writing; what they
/// hold is left as it is. Nothing happens where the system cannot.
inline void PrefaultForWriting(void* at, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE) && !defined(KVALTO_PORTABLE)
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(page - 1);
  // Past the pages already there, asked a block of them at a time; a
  // failure to tell counts as not there.
  constexpr std::size_t Block = 4096;
  unsigned char there[Block];
  while (from < to) {
    const std::size_t pages = std::min<std::size_t>(Block, (to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), pages * page, there) != 0) break;
    std::size_t k = 0;
    while (k < pages && (there[k] & 1)) ++k;
    from += k * page;
    if (k < pages) break;
  }
  // A failure (an older system, no memory to spare now) leaves the pages
  // to fault in one by one.
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace kvalto::internal
