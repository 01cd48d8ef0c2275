#include "Disassembler.h"
#include "ProgramAnalysis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compiled(const std::string& text) { return kvalto::ImageOfText(text).bytes; }

Bytes withoutErasedEnd(Bytes image) {
  image.resize(kvalto::ProgramLength(image));
  return image;
}

// The bytes of `image` that stand in its commands: all but the bytes that
// are no opcode, and but the erased end unless it is kept.
Bytes commandBytes(const Bytes& image, bool keepErased) {
  Bytes bytes;
  const std::size_t end = keepErased ? image.size() : kvalto::ProgramLength(image);
  for (std::size_t at = 0; at < end;) {
    const kvalto::Command* command = kvalto::FindCommandByOpcode(image[at]);
    const std::size_t n = command ? std::min<std::size_t>(static_cast<std::size_t>(command->size()), end - at) : 1;
    if (command) bytes.insert(bytes.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
    at += n;
  }
  return bytes;
}

// An image of whole commands, every command at least once when there is
// room for it, that ends with the first `cut` bytes of `last` (none: it
// ends with a whole command).
Bytes randomImage(std::mt19937& random, std::size_t length, const kvalto::Command& last, std::size_t cut) {
  using kvalto::CommandTable;
  const std::size_t whole = length - std::min(cut, length);
  Bytes image;
  std::size_t next = 0;  // commands are taken in table order first
  while (image.size() < whole) {
    const kvalto::Command* c = next < CommandTable.size() ? &CommandTable[next++]
                                                          : &CommandTable[random() % CommandTable.size()];
    if (static_cast<std::size_t>(c->size()) > whole - image.size()) c = &CommandTable[12];  // incd
    image.push_back(c->opcode);
    for (int b = 0; b < c->operandBytes(); ++b) image.push_back(static_cast<std::uint8_t>(random()));
  }
  const Bytes ending = {last.opcode, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
  image.insert(image.end(), ending.begin(), ending.begin() + static_cast<long>(length - whole));
  return image;
}

TEST(DisassemblerTest, ImagesOfCommandsCompileBackByteForByte) {
  std::mt19937 random(20261224);
  const kvalto::Command& pause = kvalto::CommandTable[23];
  const kvalto::Command& jump = kvalto::CommandTable[3];
  struct Ending {
    const kvalto::Command* command;
    std::size_t cut;
  };
  const Ending endings[] = {{&pause, 0}, {&pause, 1}, {&jump, 1}, {&jump, 2}};
  const std::vector<std::size_t> lengths = {0, 1, 2, 3, 4, 5, 34, 100, 1000, 4097, 40000, 65535, 65536};
  for (std::size_t length : lengths) {
    for (const Ending& ending : endings) {
      const Bytes image = randomImage(random, length, *ending.command, ending.cut);
      ASSERT_EQ(image.size(), length);
      for (bool addresses : {false, true}) {
        SCOPED_TRACE("length " + std::to_string(length) + ", ending in " + std::to_string(ending.cut) + " bytes of " +
                     std::string(ending.command->mnemonic) + (addresses ? ", with addresses" : ""));
        EXPECT_EQ(compiled(kvalto::DisassembleText(image, {addresses, true})), image);
        EXPECT_EQ(compiled(kvalto::DisassembleText(image, {addresses, false})), withoutErasedEnd(image));
      }
    }
  }
}

TEST(DisassemblerTest, EveryCommandCutShortAtEachLength) {
  for (const kvalto::Command& c : kvalto::CommandTable) {
    const Bytes whole = {c.opcode, 0xA5, 0x3C};
    for (std::size_t length = 1; length <= static_cast<std::size_t>(c.size()); ++length) {
      const Bytes image(whole.begin(), whole.begin() + static_cast<long>(length));
      for (bool addresses : {false, true})
        EXPECT_EQ(compiled(kvalto::DisassembleText(image, {addresses, false})), image)
            << c.mnemonic << " in " << length << " bytes" << (addresses ? ", with addresses" : "");
    }
  }
}

TEST(DisassemblerTest, LinesInTheInsertersForm) {
  struct Case {
    Bytes image;
    kvalto::DisassemblyOptions options;
    std::string text;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{0x1B, 0x64}, {}, "pause_64\r\n"},
      {{0x13, 0x05, 0x14, 0x00}, {}, "onpinb_05\r\noffpind_00\r\n"},
      {{0x04, 0xAB, 0x0A, 0x3F}, {}, "configd_AB\r\nportdwrite_3F\r\n"},
      {{0x0C, 0x03, 0x00, 0xF5}, {}, "incd\r\ngoto_00F5\r\n"},
      {{0x1A, 0x0A, 0x22, 0x41, 0x29}, {}, "10xpause_0A\r\nlcdout_41\r\nlcdl4\r\n"},
      // Cut short by the end: what there is of the operand.
      {{0x1B}, {}, "pause_\r\n"},
      {{0x03}, {}, "goto_\r\n"},
      {{0x03, 0xF5}, {}, "goto_F5\r\n"},
      // A byte that is no opcode, and the run goes on after it.
      {{0x02, 0x1C, 0x02}, {}, "stop\r\nbyte_1C at 0001\r\nstop\r\n"},
      {{0xFF, 0x02}, {}, "byte_FF at 0000\r\nstop\r\n"},
      // The erased end; an FF that a command still needs as its operand is
      // no part of it.
      {{0x02, 0xFF, 0xFF}, {}, "stop\r\n"},
      {{0x02, 0xFF, 0xFF}, {false, true}, "stop\r\nbyte_FF at 0001\r\nbyte_FF at 0002\r\n"},
      {{0xFF, 0xFF}, {}, ""},
      {{0x1B, 0xFF}, {}, "pause_FF\r\n"},
      {{0x1B, 0xFF}, {false, true}, "pause_FF\r\n"},
      {{0x0C, 0x04, 0xFF}, {}, "incd\r\nconfigd_FF\r\n"},
      {{0x0C, 0x03, 0x00, 0xFF}, {}, "incd\r\ngoto_00FF\r\n"},
      {{0x03, 0xFF, 0xFF, 0xFF, 0xFF}, {}, "goto_FFFF\r\n"},
      {{0x1B, 0x64, 0xFF}, {}, "pause_64\r\n"},
      // Addresses at one column, past every operand.
      {{0x0C, 0x03, 0x00, 0x00, 0x0B, 0x01, 0x1B},
       {true, false},
       "incd            0000\r\ngoto_0000       0001\r\nportbwrite_01   0004\r\npause_          0006\r\n"},
      {{0x03, 0xF5}, {true, false}, "goto_F5         0000\r\n"},
      {{0x30}, {true, false}, "byte_30 at 0000\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvalto::DisassembleText(c.image, c.options), c.text);
    EXPECT_EQ(compiled(c.text), commandBytes(c.image, c.options.keepErased)) << c.text;
  }
}

TEST(DisassemblerTest, ALineForAByteThatIsNoOpcodeCompilesToNothing) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (kvalto::FindCommandByOpcode(static_cast<std::uint8_t>(byte))) continue;
    const Bytes image = {static_cast<std::uint8_t>(byte), 0x02};
    for (bool addresses : {false, true}) {
      const std::string text = kvalto::DisassembleText(image, {addresses, true});
      EXPECT_EQ(compiled(text), Bytes{0x02}) << text;
    }
  }
}

TEST(DisassemblerTest, LinesTellTheirAddressesCountsAndJumps) {
  const Bytes image = {0x03, 0x12, 0x34, 0x1C, 0x1B, 0x05, 0x03, 0x00};
  std::vector<kvalto::DisassembledLine> lines;
  std::vector<std::string> texts;
  kvalto::Disassemble(image, {}, [&](const kvalto::DisassembledLine& line) {
    lines.push_back(line);
    texts.emplace_back(line.text);
  });
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(texts, (std::vector<std::string>{"goto_1234", "byte_1C at 0003", "pause_05", "goto_00"}));
  const std::size_t addresses[] = {0, 3, 4, 6};
  const std::uint8_t counts[] = {3, 1, 2, 2};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].address, addresses[i]) << texts[i];
    EXPECT_EQ(lines[i].count, counts[i]) << texts[i];
  }
  EXPECT_EQ(lines[0].jump, 0x1234U);
  EXPECT_EQ(lines[1].command, nullptr);
  EXPECT_EQ(lines[3].jump, kvalto::NoJumpTarget) << "a goto cut short jumps nowhere known";
}

}  // namespace
