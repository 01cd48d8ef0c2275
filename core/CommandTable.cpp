#include "CommandTable.h"

namespace kvalto {

const Command* FindCommandByOpcode(std::uint8_t opcode) {
  for (const Command& c : CommandTable)
    if (c.opcode == opcode) return &c;
  return nullptr;
}

}  // namespace kvalto
