#include "LargeRooms.h"

#include <cstdint>
#include <sys/mman.h>

namespace kvalto::cli {

namespace {

constexpr std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

}  // namespace

LargeRooms::Region* LargeRooms::newRegion(std::size_t bytes) noexcept {
  if (count_ == MaxRegions || bytes > SIZE_MAX - 2 * HugePage) return nullptr;
  const std::size_t size = roundUp(bytes, HugePage);
  // Mapped one huge page larger, then cut to a start on a huge page's
  // boundary: the system backs only aligned whole huge pages.
  void* const mapped = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* const from = static_cast<char*>(mapped);
  char* const at = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(from), HugePage));
  if (at != from) ::munmap(from, static_cast<std::size_t>(at - from));
  if (const std::size_t tail = static_cast<std::size_t>(from + size + HugePage - (at + size))) ::munmap(at + size, tail);
#ifdef MADV_HUGEPAGE
  // Refused (huge pages off, an older system): the region faults in page
  // by page.
  (void)::madvise(at, size, MADV_HUGEPAGE);
#endif
  Region& region = regions_[count_++];
  region = Region{at, size, 0, 0};
  widen(region);
  return &region;
}

void LargeRooms::widen(const Region& region) noexcept {
  if (!low_.load(std::memory_order_relaxed) || region.at < low_.load(std::memory_order_relaxed))
    low_.store(region.at, std::memory_order_relaxed);
  if (region.at + region.size > high_.load(std::memory_order_relaxed))
    high_.store(region.at + region.size, std::memory_order_relaxed);
}

void* LargeRooms::take(std::size_t bytes) noexcept {
  if (bytes < Smallest || bytes > SIZE_MAX / 2) return nullptr;
  bytes = roundUp(bytes, Alignment);
  const std::lock_guard lock(mutex_);
  // The first region with room enough at its end: a small block after a
  // large one fills the room left in the pages made already.
  Region* region = nullptr;
  for (std::size_t i = 0; i < count_ && !region; ++i)
    if (regions_[i].size - regions_[i].used >= bytes) region = &regions_[i];
  if (!region) {
    // An emptied newest region that cannot take the block would be held
    // with nothing in it.
    if (count_ && regions_[count_ - 1].blocks == 0) drop(count_ - 1);
    region = newRegion(bytes);
  }
  if (!region) return nullptr;
  char* const block = region->at + region->used;
  region->last = region->used;
  region->used += bytes;
  ++region->blocks;
  return block;
}

bool LargeRooms::give(void* block) noexcept {
  const char* const at = static_cast<const char*>(block);
  if (at < low_.load(std::memory_order_relaxed) || at >= high_.load(std::memory_order_relaxed)) return false;
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count_; ++i) {
    Region& region = regions_[i];
    if (at < region.at || at >= region.at + region.used) continue;
    if (--region.blocks == 0) {
      // The newest is kept, emptied, for the blocks to come.
      if (i + 1 == count_) region = Region{region.at, region.size, 0, 0};
      else drop(i);
    } else if (at == region.at + region.last) {
      region.used = region.last;
      region.last = NoBlock;
    }
    return true;
  }
  return false;
}

void LargeRooms::drop(std::size_t index) noexcept {
  ::munmap(regions_[index].at, regions_[index].size);
  for (std::size_t i = index + 1; i < count_; ++i) regions_[i - 1] = regions_[i];
  regions_[--count_] = Region{};
}

void LargeRooms::release() noexcept {
  const std::lock_guard lock(mutex_);
  while (count_) drop(count_ - 1);
}

std::size_t LargeRooms::regions() const noexcept {
  const std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace kvalto::cli
