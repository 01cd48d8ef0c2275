// Arbitrary bytes read back as an image, under options taken from the first
// byte: the text never fails to come out, and compiling it gives the image
// again but for exactly the bytes its lines name as no opcode, and for the
// erased end unless it is kept.
#include "Disassembler.h"
#include "ProgramAnalysis.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvalto::DisassemblyOptions options;
  options.addresses = data[0] & 1;
  options.keepErased = data[0] & 2;
  const std::span<const std::uint8_t> image(data + 1, size - 1);

  std::string text;
  std::vector<std::uint8_t> expected;
  std::size_t next = 0;  // where the next line must begin
  kvalto::Disassemble(image, options, [&](const kvalto::DisassembledLine& line) {
    if (line.address != next || line.count == 0 || line.address + line.count > image.size()) std::abort();
    next += line.count;
    if (line.command) {
      if (line.command->opcode != image[line.address] || line.count > line.command->size()) std::abort();
      expected.insert(expected.end(), image.begin() + static_cast<long>(line.address),
                      image.begin() + static_cast<long>(line.address + line.count));
    } else if (line.count != 1 || kvalto::FindCommandByOpcode(image[line.address])) {
      std::abort();
    }
    text += line.text;
    text += "\r\n";
  });
  const std::size_t end = options.keepErased ? image.size() : kvalto::ProgramLength(image);
  if (next != end) std::abort();
  if (kvalto::DisassembleText(image, options) != text) std::abort();
  if (kvalto::ImageOfText(text).bytes != expected) std::abort();
  return 0;
}
