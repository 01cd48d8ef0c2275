// Room for the large blocks of a short run, taken in huge pages.
//
// A fresh analysis of a full chip's program writes its text and rows, some
// 1.3 MB, into room the process has never touched, and each 4 KiB page
// costs the system a fault the first time it is written: it is found,
// cleared, charged to the process and mapped. On this machine that is some
// 3 us a page, and the 400-odd pages of the text, rows and rooms took a
// third of kvaltoc's time (KvaltocVsCat, KvaltocTyposVsCat in bench.sh). Large
// blocks are therefore cut one after another from regions of whole 2 MiB
// pages that the system is asked to back with huge pages: one fault then
// clears and maps 2 MiB. Where the system keeps no huge pages, the regions
// fault in page by page, as any room would.
//
// Room given back inside a region still in use is not used again, but for
// the block cut last from it, whose room the next block takes (a room kept
// for a while and given back, as a fresh analysis does with its lines with
// findings): kvaltoc gives back little before it exits. A region is given
// back to the system when the last of its blocks is, but for the newest,
// which is kept empty for the next blocks (its pages are made already).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kvalto::cli {

class LargeRooms {
 public:
  /// Blocks under this many bytes are not taken here.
  static constexpr std::size_t Smallest = 64 * 1024;
  /// What a region is made of.
  static constexpr std::size_t HugePage = 2 * 1024 * 1024;
  /// Where each block starts: operator new's alignment and more.
  static constexpr std::size_t Alignment = 64;

  constexpr LargeRooms() = default;
  LargeRooms(const LargeRooms&) = delete;
  LargeRooms& operator=(const LargeRooms&) = delete;

  /// A block of at least `bytes`, or nullptr where it is too small for
  /// these rooms or the system gives no room.
  void* take(std::size_t bytes) noexcept;
  /// Gives back a block that take() gave; false, and nothing done, for any
  /// other address.
  bool give(void* block) noexcept;
  /// Gives every region back to the system, its blocks with it.
  void release() noexcept;
  /// How many regions are held now.
  std::size_t regions() const noexcept;

 private:
  struct Region {
    char* at = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;    // bytes cut from the start
    std::size_t last = NoBlock;  // where the block cut last starts, while it is held
    std::size_t blocks = 0;  // blocks not given back
  };
  static constexpr std::size_t MaxRegions = 64;
  static constexpr std::size_t NoBlock = SIZE_MAX;

  Region* newRegion(std::size_t bytes) noexcept;
  void drop(std::size_t index) noexcept;
  void widen(const Region& region) noexcept;

  mutable std::mutex mutex_;
  std::array<Region, MaxRegions> regions_{};
  std::size_t count_ = 0;  // regions_[count_ - 1] is the newest
  // Every region lies within [low_, high_): most addresses are told apart
  // by two comparisons.
  std::atomic<const char*> low_{nullptr};
  std::atomic<const char*> high_{nullptr};
};

}  // namespace kvalto::cli
