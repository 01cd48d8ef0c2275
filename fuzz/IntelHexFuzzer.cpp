// Intel HEX, which kvaltosim reads from files of any origin. Arbitrary text
// is read without harm: it gives an image no larger than the chip, or an
// error and no bytes. And an image made from the input, at times long
// enough to cross a 64 KiB boundary, written by the writer in chunks of sizes from the
// input, reads back as the same bytes.
#include "IntelHex.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t chip = std::size_t{128} << (data[0] % 10);
  const kvalto::cli::IntelHexImage read =
      kvalto::cli::ReadIntelHex(std::string_view(reinterpret_cast<const char*>(data), size), chip);
  if (read.error.empty()) check(read.bytes.size() <= chip);
  else check(read.bytes.empty());

  // The input's bytes over and over: mostly a few hundred, up to 64 KiB in
  // one run of 32, and past the first 64 KiB boundary in another, so that
  // most of the time goes to reading what the input itself holds.
  const std::size_t upTo64K = data[1] | (std::size_t{data[2]} << 8);
  const std::size_t length = (data[3] & 31) == 0 ? 65536 + upTo64K : (data[3] & 31) == 1 ? upTo64K : data[1] + size;
  std::vector<std::uint8_t> image(length);
  for (std::size_t i = 0; i < length; ++i) image[i] = data[i % size];
  kvalto::cli::IntelHexWriter writer;
  std::string text;
  for (std::size_t at = 0, turn = 0; at < length; ++turn) {
    const std::size_t chunk = std::min<std::size_t>(length - at, 1 + data[turn % size] * 7u);
    writer.write(image.data() + at, chunk, text);
    at += chunk;
  }
  writer.finish(text);
  const kvalto::cli::IntelHexImage back = kvalto::cli::ReadIntelHex(text, std::max<std::size_t>(length, 1));
  check(back.error.empty());
  check(back.bytes == image);

  // Read for a smaller chip, it is refused unless all it holds past the
  // chip's end is erased.
  if (length > chip) {
    const kvalto::cli::IntelHexImage small = kvalto::cli::ReadIntelHex(text, chip);
    const bool erasedPast = std::all_of(image.begin() + static_cast<std::ptrdiff_t>(chip), image.end(),
                                        [](std::uint8_t b) { return b == 0xFF; });
    check(small.error.empty() == erasedPast);
  }
  return 0;
}
