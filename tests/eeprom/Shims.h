// The stand-ins at the system's edge that put a ChipModel behind the real
// drivers: one over open, ioctl and close of /dev/i2c-N names, one in
// place of libusb-1.0 that reads the CH341A's I2C stream. Linked into a
// test, they are set up through these; preloaded into a program run on its
// own, from the environment (KVALTO_MODEL_CHIP=24C02, KVALTO_MODEL_IMAGE=
// FILE holding the chip's bytes, read at the start and written back at the
// close, KVALTO_MODEL_WP=1, KVALTO_MODEL_ABSENT=1, KVALTO_MODEL_SILENT_AFTER=N
// cycles, KVALTO_MODEL_UNPLUG_AFTER=N cycles, KVALTO_MODEL_SIGINT_AFTER=N
// cycles, KVALTO_MODEL_OPEN_ERROR=EACCES|ENOENT).
#pragma once

#include "ChipModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvalto::test {

struct ShimBus {
  ChipModel* chip = nullptr;  ///< the chip on the bus; none: nothing answers
  int openError = 0;          ///< errno for opening the bus, or 0
  bool plugged = true;        ///< a CH341A is plugged in
  unsigned long functions = 0x1;  ///< I2C_FUNCS: I2C_FUNC_I2C
  /// The adapter goes away once the chip has run this many write cycles.
  std::optional<std::uint64_t> unplugAfterCycles;
  // What was seen.
  std::uint64_t transfers = 0;
  std::string protocolError;  ///< the first thing in a stream that breaks its rules
  int openCount = 0;          ///< buses or programmers open now
};

ShimBus& I2cDevShim();
ShimBus& UsbShim();

/// For a preloaded stand-in: the bus the environment describes.
void SetUpFromEnvironment(ShimBus& bus);
/// Writes the chip's bytes back to KVALTO_MODEL_IMAGE, if it is set.
void SaveToEnvironment(const ShimBus& bus);

}  // namespace kvalto::test
