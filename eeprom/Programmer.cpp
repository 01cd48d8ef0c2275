/*
 * Burns an image into a chip, compares the two, or reads the chip back, through the ChipPort it is
 * given. Writing goes by the chip's pages, the other two by blocks of up to 256 bytes, and each
 * walk keeps its account in one Outcome. The helpers share that Outcome: portFailed and goOn
 * record why a walk stopped, compare counts right and wrong bytes, and endWithMismatches has its
 * say only after a full walk.
 */
#include "Programmer.h"

#include <algorithm>

namespace kvalto::eeprom {

namespace {

// Reads go by 256-byte blocks: a 24C04-16 takes the block from the device
// address, so no read may cross from one into the next.
constexpr std::uint32_t ReadBlock = 256;

// True means stop. `at` is where the page or block begins, not the exact byte that failed.
bool portFailed(Outcome& outcome, const BusResult& result, std::uint32_t at) {
  if (result) return false;
  outcome.failure = result.failure;
  outcome.detail = result.detail;
  outcome.failedAt = at;
  return true;
}

void compare(Outcome& outcome, std::uint32_t at, const std::uint8_t* expected, const std::uint8_t* found,
             std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (expected[i] == found[i]) {
      ++outcome.verified;
      continue;
    }
    if (!outcome.first) outcome.first = Mismatch{static_cast<std::uint32_t>(at + i), expected[i], found[i]};
    ++outcome.mismatches;
  }
}

bool fits(Outcome& outcome, const ChipType& type, std::size_t size, std::uint32_t start) {
  // The first test keeps the subtraction from wrapping. With a capacity of 256 and start 250, 6
  // bytes fit and 10 do not.
  if (start <= type.capacity && size <= type.capacity - start) return true;
  outcome.failure = Failure::TooLarge;
  return false;
}

bool goOn(Outcome& outcome, const Progress& progress, std::uint64_t total) {
  if (!progress || progress(outcome.done, total)) return true;
  // A stop asked for after the last byte is no interruption: the work is complete, so the caller
  // goes on to its normal end.
  if (outcome.done < total) outcome.failure = Failure::Interrupted;
  return outcome.done >= total;
}

void endWithMismatches(Outcome& outcome) {
  // An earlier failure is kept, as it says more than the mismatch count.
  if (outcome.ok() && outcome.mismatches > 0) outcome.failure = Failure::Mismatch;
}

}  // namespace

Outcome WriteImage(ChipPort& chip, const ChipType& type, std::span<const std::uint8_t> image, std::uint32_t start,
                   const Progress& progress) {
  Outcome outcome;
  if (!fits(outcome, type, image.size(), start)) return outcome;
  // Whether anything answers, before the first page and for an empty image.
  std::uint8_t probe;
  // An empty image may start right at the capacity, where there is no byte to read, so address 0
  // is probed instead.
  if (portFailed(outcome, chip.read(start < type.capacity ? start : 0, &probe, 1), start)) return outcome;
  std::vector<std::uint8_t> old(type.pageSize), back(type.pageSize);
  const std::uint32_t end = start + static_cast<std::uint32_t>(image.size());
  for (std::uint32_t at = start; at < end;) {
    // The end of the page holding `at`, or of the image if sooner. With 16-byte pages and at = 19,
    // this gives (1 + 1) * 16 = 32, so 13 bytes, and later pages start aligned.
    const std::uint32_t pageEnd = std::min(end, (at / type.pageSize + 1) * type.pageSize);
    const std::size_t n = pageEnd - at;
    const std::uint8_t* want = image.data() + (at - start);
    if (portFailed(outcome, chip.read(at, old.data(), n), at)) return outcome;
    // The search for `last` below needs no lower bound, because it stops at this first differing
    // byte at the latest.
    const auto [first, firstOld] = std::mismatch(want, want + n, old.data());
    if (first != want + n) {
      // From the first byte that differs to the last.
      std::size_t last = n - 1;
      while (want[last] == old[last]) --last;
      const std::size_t from = static_cast<std::size_t>(first - want);
      const std::size_t count = last - from + 1;
      if (portFailed(outcome, chip.writePage(at + static_cast<std::uint32_t>(from), want + from, count), at))
        return outcome;
      outcome.written += count;
      ++outcome.pagesWritten;
      if (portFailed(outcome, chip.read(at, back.data(), n), at)) return outcome;
      bool unchanged = true;
      // Only bytes that were meant to change count; one that already held its value proves nothing
      // about the write.
      for (std::size_t i = from; i <= last && unchanged; ++i)
        if (want[i] != old[i] && back[i] != old[i]) unchanged = false;
      // Only the first page written can show protection. A later page that did not change is
      // counted as mismatches, and the walk goes on.
      if (unchanged && outcome.pagesWritten == 1 && outcome.mismatches == 0) {
        // Nothing written took: the WP pin is held high.
        compare(outcome, at, want, back.data(), n);
        outcome.done += n;
        outcome.failure = Failure::WriteProtected;
        return outcome;
      }
      compare(outcome, at, want, back.data(), n);
    } else {
      outcome.verified += n;
    }
    outcome.done += n;
    at = pageEnd;
    if (!goOn(outcome, progress, image.size())) return outcome;
  }
  endWithMismatches(outcome);
  return outcome;
}

Outcome VerifyImage(ChipPort& chip, const ChipType& type, std::span<const std::uint8_t> image, std::uint32_t start,
                    const Progress& progress) {
  Outcome outcome;
  if (!fits(outcome, type, image.size(), start)) return outcome;
  std::uint8_t probe;
  if (portFailed(outcome, chip.read(start < type.capacity ? start : 0, &probe, 1), start)) return outcome;
  std::vector<std::uint8_t> found(ReadBlock);
  const std::uint32_t end = start + static_cast<std::uint32_t>(image.size());
  for (std::uint32_t at = start; at < end;) {
    const std::uint32_t blockEnd = std::min(end, (at / ReadBlock + 1) * ReadBlock);
    const std::size_t n = blockEnd - at;
    if (portFailed(outcome, chip.read(at, found.data(), n), at)) return outcome;
    compare(outcome, at, image.data() + (at - start), found.data(), n);
    outcome.done += n;
    at = blockEnd;
    if (!goOn(outcome, progress, image.size())) return outcome;
  }
  endWithMismatches(outcome);
  return outcome;
}

Outcome ReadChip(ChipPort& chip, const ChipType& type, std::vector<std::uint8_t>& bytes, const Progress& progress) {
  Outcome outcome;
  bytes.clear();
  bytes.reserve(type.capacity);
  const std::uint32_t block = std::min(ReadBlock, type.capacity);
  for (std::uint32_t at = 0; at < type.capacity; at += block) {
    bytes.resize(at + block);
    if (portFailed(outcome, chip.read(at, bytes.data() + at, block), at)) {
      // Drops the block that failed, so that `bytes` ends with the last good one.
      bytes.resize(at);
      return outcome;
    }
    outcome.done += block;
    if (!goOn(outcome, progress, type.capacity)) return outcome;
  }
  return outcome;
}

}  // namespace kvalto::eeprom
