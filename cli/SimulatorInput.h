// What kvaltosim runs: its input read into an image, a program text
// compiled in memory with its warnings told, and the places to break at.
#pragma once

#include "KvaltosimOptions.h"
#include "Simulator.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kvalto::cli {

struct LoadedImage {
  std::vector<std::uint8_t> bytes;
  kvalto::LineMap lines;  ///< empty for an image, which has no lines
};

/// Reads the input into an image, a program text's warnings printed on the
/// way; on failure says why and gives nothing.
std::optional<LoadedImage> ReadSimulatorInput(const KvaltosimOptions& options);

/// Sets the --break places as addresses; false, having said why, for a line
/// that holds no command, a line of an image, which has none, or an address
/// of a program text where no command starts. Such an address of an image
/// is warned of and kept.
bool SetBreakpoints(kvalto::Simulator& sim, const KvaltosimOptions& options, const LoadedImage& image);

}  // namespace kvalto::cli
