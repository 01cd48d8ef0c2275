// The length of a UTF-8 sequence, for the tools that count characters of
// a client's text or quote the bytes of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvalto {

/// Bytes of the UTF-8 sequence that `lead` opens: 1, 2, 3 or 4; a byte that
/// opens none (a continuation byte) counts as one.
constexpr int Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC0 ? 2 : 1;
}

/// Bytes of the well-formed UTF-8 sequence at the front of `text` (not
/// empty): 0 where it opens none, an overlong form, a surrogate or a code
/// past U+10FFFF among them.
constexpr std::size_t WellFormedUtf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  const auto length = static_cast<std::size_t>(Utf8SequenceLength(lead));
  if (text.size() < length) return 0;
  constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  std::uint32_t code = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3FU);
  }
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace kvalto
