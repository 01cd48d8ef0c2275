// kvaltoc's options, as its command line gives them.
#pragma once

#include "Eeprom.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

enum class Format { Bin, Ihex };

struct Options {
  std::string program;
  std::optional<std::string> image;
  bool listing = false;
  bool warnings = true;
  bool werror = false;
  std::optional<cli::Eeprom> eeprom;
  std::optional<std::uint8_t> pad;
  Format format = Format::Bin;
  bool formatGiven = false;
  std::optional<std::string> disassemble;  // the image to read back
  bool addresses = false;
  bool all = false;
};

}  // namespace cli
