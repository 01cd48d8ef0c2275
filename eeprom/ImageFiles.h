// The image a chip was read into, as a file: raw bytes, or Intel HEX when
// its name says so; written beside its name and renamed, so that a failed
// write leaves no new file and an old one whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvalto::eeprom {

/// Writes `bytes` to `path`; on failure, the host's words for why.
std::optional<std::string> SaveImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kvalto::eeprom
