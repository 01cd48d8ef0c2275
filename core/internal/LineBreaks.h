// Finding the line breaks of program text sixteen bytes at a time: the one
// place where the text is searched for CR, LF and NUL with vector
// instructions, beside the same search written a byte at a time. It serves
// the compile's rate, CompileMBps in bench/Targets.h (compile_bench); the
// byte-at-a-time search is also the path without SSE2, built and tested by
// core_portable_tests.
#pragma once

#include <cstdint>

#include "internal/Sse2.h"

namespace kvalto::internal {

/// Bytes looked at in one scan.
inline constexpr unsigned ScanWidth = 16;

/// The CRs, LFs and NULs among ScanWidth bytes: one bit per byte, the first
/// byte in the lowest bit.
struct BreakBits {
  std::uint32_t cr = 0, lf = 0, nul = 0;

  std::uint32_t any() const { return cr | lf | nul; }
  bool operator==(const BreakBits&) const = default;
};

/// The breaks among the ScanWidth bytes at `at`, a byte at a time: the rule
/// that ScanBreaks keeps.
inline BreakBits BreakBitsByByte(const char* at) {
  BreakBits b;
  for (unsigned i = 0; i < ScanWidth; ++i) {
    b.cr |= std::uint32_t{at[i] == '\r'} << i;
    b.lf |= std::uint32_t{at[i] == '\n'} << i;
    b.nul |= std::uint32_t{at[i] == '\0'} << i;
  }
  return b;
}

/// The breaks among the ScanWidth bytes at `at`, all of which must be
/// readable.
inline BreakBits ScanBreaks(const char* at) {
#if defined(KVALTO_SSE2)
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const auto bits = [&](char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8(c))));
  };
  return {bits('\r'), bits('\n'), bits('\0')};
#else
  return BreakBitsByByte(at);
#endif
}

}  // namespace kvalto::internal
