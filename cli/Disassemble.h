// kvaltoc --disassemble: an image read back from a chip, turned into a
// program text that compiles to it again.
#pragma once

#include "Eeprom.h"

#include <optional>
#include <string>

namespace kvalto::cli {

struct DisassembleRequest {
  std::string image;                  ///< a raw image, or Intel HEX by its extension (.hex, .ihex); "-": standard input, raw
  std::optional<std::string> output;  ///< the program text; nothing: standard output
  bool addresses = false;             ///< each command's address after it
  bool all = false;                   ///< keep the FF bytes at the end
  bool warnings = true;
  bool werror = false;                ///< a jump warning also gives exit status 3
  std::optional<Eeprom> eeprom;       ///< the chip read; nothing: the largest
};

/// Writes the program text of the image and gives kvaltoc's exit status: 0,
/// 1 when a file cannot be read or written or the image does not fit the
/// chip, 3 when a byte is no opcode (the text then does not give the image
/// back) or, with `werror`, when a jump lands nowhere.
int DisassembleImage(const DisassembleRequest& request);

}  // namespace kvalto::cli
