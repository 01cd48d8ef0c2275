// kvaltosim's options, as its command line gives them.
#pragma once

#include "Eeprom.h"
#include "EepromChips.h"
#include "Simulator.h"
#include "Vcd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// A place to stop before: a program line, or an image address.
struct BreakPlace {
  bool isAddress = false;
  std::uint32_t value = 0;
  std::string text;  // as given
};

struct Options {
  std::string input;
  std::vector<BreakPlace> breaks;
  bool stopOnReport = false;
  bool stepsGiven = false;
  kvalto::VcdOptions vcdOptions;
  cli::Eeprom chip{std::string(kvalto::DefaultEepromChip.name), kvalto::DefaultEepromChip.capacity};
  kvalto::SimOptions sim;
  bool trace = false;
  bool json = false;
  std::optional<std::string> vcd;
  bool warnings = true;
};

/// The input's name in messages.
inline std::string InputName(const Options& options) { return options.input == "-" ? "<stdin>" : options.input; }

}  // namespace cli
