// Where each byte of a compiled image came from in the program text.
#pragma once

#include <cstdint>
#include <vector>

namespace kvalto {

/// The source line (1-based) of each image byte, by address; 0 where no line
/// is known. A command's operand bytes carry its line too.
using LineMap = std::vector<std::uint32_t>;

}  // namespace kvalto
