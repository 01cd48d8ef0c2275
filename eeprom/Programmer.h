// Writing an image into a chip, verifying it and reading a chip back, a
// page at a time. A page that already holds the image's bytes is not
// written again; one that differs is written from its first differing byte
// to its last, and read back.
#pragma once

#include "ChipPort.h"
#include "ChipTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvalto::eeprom {

struct Mismatch {
  std::uint32_t address;
  std::uint8_t expected;
  std::uint8_t found;
};

struct Outcome {
  Failure failure = Failure::None;
  std::string detail;             ///< the port's words for a PortError
  std::uint32_t failedAt = 0;     ///< where the port failed
  std::uint64_t done = 0;         ///< image bytes dealt with, from the start
  std::uint64_t written = 0;      ///< bytes sent in page writes
  std::uint64_t verified = 0;     ///< image bytes the chip was read to hold
  std::uint64_t pagesWritten = 0;
  std::optional<Mismatch> first;  ///< the first byte that reads back wrong
  std::uint64_t mismatches = 0;
  bool ok() const { return failure == Failure::None; }
};

/// Told after each page or block with the bytes done of `total`; false
/// stops the work there (Interrupted).
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// Writes `image` from `start` and reads every page back. An image that
/// does not fit from `start` is refused before the chip is touched; a chip
/// whose first written page reads back as it was is write-protected, and
/// nothing more is tried.
Outcome WriteImage(ChipPort& chip, const ChipType& type, std::span<const std::uint8_t> image,
                   std::uint32_t start = 0, const Progress& progress = {});
/// Reads the chip from `start` and compares it with `image`.
Outcome VerifyImage(ChipPort& chip, const ChipType& type, std::span<const std::uint8_t> image,
                    std::uint32_t start = 0, const Progress& progress = {});
/// Reads the whole chip into `bytes`; on failure `bytes` holds what was read.
Outcome ReadChip(ChipPort& chip, const ChipType& type, std::vector<std::uint8_t>& bytes,
                 const Progress& progress = {});

}  // namespace kvalto::eeprom
