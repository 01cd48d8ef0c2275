// Finding the line breaks of program text sixteen bytes at a time: the one
// place where the text is searched for CR, LF and NUL with vector
// instructions, beside the same search written a byte at a time. It serves
// the compile's rate, CompileMBps in bench/Targets.h (compile_bench); the
// byte-at-a-time search is also the path without SSE2, built and tested by
// core_portable_tests.
#pragma once

#include <cstddef>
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

/// The line ends of `size` bytes at `text`, a byte at a time: each CR and
/// each LF, but an LF just after a CR (a CR LF ends one line). `crBefore`
/// tells whether the byte before `text` is a CR.
inline std::size_t LineEndsByByte(const char* text, std::size_t size, bool crBefore = false) {
  std::size_t ends = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const bool cr = text[i] == '\r', lf = text[i] == '\n';
    ends += cr || (lf && !crBefore);
    crBefore = cr;
  }
  return ends;
}

/// LineEndsByByte of the whole text, sixteen bytes at a time: a fresh
/// analysis counts the lines of a text before it reads them, so that the
/// room for them is made once (FreshAnalysisMBps, KvaltocVsCat).
inline std::size_t CountLineEnds(const char* text, std::size_t size) {
  std::size_t ends = 0, at = 0;
#if defined(KVALTO_SSE2)
  if (size > ScanWidth) {
    // The first byte alone, so that every scan can look at the byte before it.
    ends = LineEndsByByte(text, 1);
    at = 1;
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    // Each lane counts the ends at its place, up to 255 scans at a time.
    while (at + ScanWidth <= size) {
      __m128i counts = _mm_setzero_si128();
      for (unsigned n = 0; n < 255 && at + ScanWidth <= size; ++n, at += ScanWidth) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at - 1));
        const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(here, cr),
                                         _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
        counts = _mm_sub_epi8(counts, end);
      }
      const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
      ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
  }
#endif
  return ends + LineEndsByByte(text + at, size - at, at > 0 && text[at - 1] == '\r');
}

}  // namespace kvalto::internal
