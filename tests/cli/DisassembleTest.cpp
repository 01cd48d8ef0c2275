// kvaltoc --disassemble run as a process: an image read back from a chip.
#include "Findings.h"

#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kvalto::FindingKind;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::writeFile;

class DisassembleTest : public testing_support::ScratchDirTest {
 protected:
  Outcome run(const std::vector<std::string>& args) const {
    return testing_support::runProgram(dir_, KVALTOC_PATH, args);
  }
};

// What kvaltoc says of line `number` of the text, `line`, whose jump to
// `address` lands as `kind` says: the quoted line and the jump's finding in
// the words of the table of finding texts, so that a change of wording is
// made in the table alone. `bytes` is the image's size or the chip's.
std::string jumpSaid(std::size_t number, std::string_view line, FindingKind kind, std::uint32_t address,
                     std::uint64_t bytes, std::string_view chip = {}) {
  kvalto::Finding finding;
  finding.kind = kind;
  finding.address = address;
  finding.bytes = bytes;
  std::string said = "kvaltoc: warning: line " + std::to_string(number) + " of the text: ";
  kvalto::AppendQuoted(said, line);
  return said + kvalto::FindingText(finding, line, chip) + "\n";
}

// incd, goto_0007, pause_64, a 1C, onpinb_05, goto_0002 (into the goto at
// 0001), and goto_F5FF, whose last address byte is an FF that it still
// needs, before an erased byte.
const std::string Mixed("\x0C\x03\x00\x07\x1B\x64\x1C\x13\x05\x03\x00\x02\x03\xF5\xFF\xFF", 16);

TEST_F(DisassembleTest, TextsWarningsAndExitStatus) {
  writeFile(dir_ / "clean.bin", std::string("\x0C\x03\x00\x04\x1B\x64\x02\xFF\xFF", 9));
  writeFile(dir_ / "mixed.bin", Mixed);
  writeFile(dir_ / "order.bin", std::string("\x03\x00\x09\x1C\x02", 5));
  writeFile(dir_ / "erased.bin", std::string("\xFF\xFF\xFF", 3));
  writeFile(dir_ / "empty.bin", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--disassemble", "clean.bin"}, 0, "incd\r\ngoto_0004\r\npause_64\r\nstop\r\n", ""},
      {{"--disassemble=clean.bin", "--all"},
       3,
       "incd\r\ngoto_0004\r\npause_64\r\nstop\r\nbyte_FF at 0007\r\nbyte_FF at 0008\r\n",
       "kvaltoc: warning: line 5 of the text: \"byte_FF at 0007\": FF at 0007 is no opcode; this line gives no byte\n"
       "kvaltoc: warning: line 6 of the text: \"byte_FF at 0008\": FF at 0008 is no opcode; this line gives no byte\n"},
      {{"--disassemble", "erased.bin"}, 0, "", ""},
      {{"--disassemble", "empty.bin", "--all"}, 0, "", ""},
      {{"--disassemble", "mixed.bin"},
       3,
       "incd\r\ngoto_0007\r\npause_64\r\nbyte_1C at 0006\r\nonpinb_05\r\ngoto_0002\r\ngoto_F5FF\r\n",
       "kvaltoc: warning: line 4 of the text: \"byte_1C at 0006\": 1C at 0006 is no opcode; this line gives no byte\n"},
      {{"-w", "--disassemble", "mixed.bin"},
       3,
       "incd\r\ngoto_0007\r\npause_64\r\nbyte_1C at 0006\r\nonpinb_05\r\ngoto_0002\r\ngoto_F5FF\r\n",
       ""},
      {{"--disassemble", "mixed.bin", "--addresses"},
       3,
       "incd            0000\r\ngoto_0007       0001\r\npause_64        0004\r\nbyte_1C at 0006\r\n"
       "onpinb_05       0007\r\ngoto_0002       0009\r\ngoto_F5FF       000C\r\n",
       "kvaltoc: warning: line 4 of the text: \"byte_1C at 0006\": 1C at 0006 is no opcode; this line gives no byte\n"
           + jumpSaid(6, "goto_0002       0009", FindingKind::JumpInsideCommand, 0x0002, 0)
           + jumpSaid(7, "goto_F5FF       000C", FindingKind::JumpPastEnd, 0xF5FF, 15)},
      // Warnings in line order: a jump's before the byte after it.
      {{"--disassemble", "--addresses", "order.bin"},
       3,
       "goto_0009       0000\r\nbyte_1C at 0003\r\nstop            0004\r\n",
       jumpSaid(1, "goto_0009       0000", FindingKind::JumpPastEnd, 0x0009, 5) +
           "kvaltoc: warning: line 2 of the text: \"byte_1C at 0003\": 1C at 0003 is no opcode; this line gives no byte\n"},
      // The options before the image, as the help writes them.
      {{"--disassemble", "--addresses", "-w", "mixed.bin"},
       3,
       "incd            0000\r\ngoto_0007       0001\r\npause_64        0004\r\nbyte_1C at 0006\r\n"
       "onpinb_05       0007\r\ngoto_0002       0009\r\ngoto_F5FF       000C\r\n",
       ""},
      // A clean image with every jump on a command: nothing to say, --werror or not.
      {{"--addresses", "--werror", "--disassemble", "clean.bin"},
       0,
       "incd            0000\r\ngoto_0004       0001\r\npause_64        0004\r\nstop            0006\r\n",
       ""},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << args;
    EXPECT_EQ(r.err, c.err) << args;
  }
}

TEST_F(DisassembleTest, JumpsThatLandNowhereWithAddresses) {
  // goto_0009 past the end, goto_0001 inside itself, goto_0100 past a 24C01.
  writeFile(dir_ / "jumps.bin", std::string("\x03\x00\x09\x03\x00\x04\x03\x01\x00", 9));
  const std::string text = "goto_0009       0000\r\ngoto_0004       0003\r\ngoto_0100       0006\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--disassemble", "jumps.bin", "--addresses"},
       0,
       jumpSaid(1, "goto_0009       0000", FindingKind::JumpPastEnd, 0x0009, 9) +
           jumpSaid(2, "goto_0004       0003", FindingKind::JumpInsideCommand, 0x0004, 0) +
           jumpSaid(3, "goto_0100       0006", FindingKind::JumpPastEnd, 0x0100, 9)},
      {{"--disassemble", "jumps.bin", "--addresses", "--eeprom", "24C01", "--werror"},
       3,
       jumpSaid(1, "goto_0009       0000", FindingKind::JumpPastEnd, 0x0009, 9) +
           jumpSaid(2, "goto_0004       0003", FindingKind::JumpInsideCommand, 0x0004, 0) +
           jumpSaid(3, "goto_0100       0006", FindingKind::JumpPastCapacity, 0x0100, 128, "24C01")},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, c.err);
  }
  // With --werror a single jump that lands nowhere is enough.
  writeFile(dir_ / "one.bin", std::string("\x03\x00\x09", 3));
  const Outcome one = run({"--disassemble", "one.bin", "--addresses", "--werror"});
  EXPECT_EQ(one.status, 3) << one.err;
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 1) << one.err;
  // Without --addresses the text quotes no address to look at: no finding.
  const Outcome plain = run({"--disassemble", "jumps.bin"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
}

TEST_F(DisassembleTest, TheTextCompilesBackToTheImageWithoutAWarning) {
  std::string image;
  for (int opcode : {0x02, 0x01, 0x00, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x20, 0x21, 0x23,
                     0x24, 0x25, 0x26, 0x27, 0x28, 0x29})
    image += static_cast<char>(opcode);
  for (int opcode : {0x04, 0x05, 0x0A, 0x0B, 0x12, 0x13, 0x14, 0x15, 0x1A, 0x1B, 0x22}) {
    image += static_cast<char>(opcode);
    image += '\xA7';
  }
  image += std::string("\x03\x00\x00", 3);
  writeFile(dir_ / "chip.bin", image);
  for (const char* addresses : {"--all", "--addresses"}) {
    const Outcome r = run({"--disassemble", "chip.bin", addresses, "-o", "chip.kvalt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const Outcome back = run({"--werror", "-o", "back.bin", "chip.kvalt"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(readFile(dir_ / "back.bin"), image) << addresses;
  }
}

TEST_F(DisassembleTest, IntelHexInputByItsName) {
  writeFile(dir_ / "p.kvalt", "incd\r\ngoto_0000\r\n");
  ASSERT_EQ(run({"--format", "ihex", "--eeprom", "24C01", "--pad", "-o", "chip.HEX", "p.kvalt"}).status, 0);
  const Outcome r = run({"--disassemble", "chip.HEX"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "incd\r\ngoto_0000\r\n") << "the padding is erased memory";
  // The same text named otherwise is read as raw bytes.
  fs::copy_file(dir_ / "chip.HEX", dir_ / "chip.dump");
  const Outcome raw = run({"--disassemble", "chip.dump", "-w"});
  EXPECT_EQ(raw.status, 3);
  EXPECT_TRUE(raw.out.starts_with("byte_3A at 0000\r\n")) << raw.out;
}

TEST_F(DisassembleTest, OutputFileAndStandardInput) {
  writeFile(dir_ / "chip.bin", std::string("\x1B\x64\x02", 3));
  writeFile(dir_ / "old.kvalt", "a longer text than the new one\r\n");
  const Outcome r = run({"--disassemble", "chip.bin", "-o", "old.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir_ / "old.kvalt"), "pause_64\r\nstop\r\n");

  const Outcome piped = testing_support::runProgram(
      dir_, "/bin/sh", {"-c", std::string("'") + KVALTOC_PATH + "' --disassemble - < chip.bin"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "pause_64\r\nstop\r\n");
}

TEST_F(DisassembleTest, BadInputAndOutputAreErrorsAsTheCompilerGivesThem) {
  fs::create_directory(dir_ / "folder.bin");
  writeFile(dir_ / "chip.bin", std::string("\x02", 1));
  writeFile(dir_ / "bad.hex", ":0100000002FC\r\n:00000001FF\r\n");
  writeFile(dir_ / "short.hex", ":0100000002FD\r\n");
  writeFile(dir_ / "big.bin", std::string(129, '\x02'));
  // Missing files and folders give the compiler's own errors for them.
  for (const char* name : {"missing.bin", "folder.bin"}) {
    const Outcome r = run({"--disassemble", name});
    const Outcome compiler = run({name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, compiler.err) << name;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(run({"--disassemble", "missing.bin"}).err,
            "kvaltoc: missing.bin: Cannot open file \"" + (dir_ / "missing.bin").string() +
                "\". No such file or directory.\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--disassemble", "bad.hex"}, "bad.hex:1: error: bad checksum\n"},
      {{"--disassemble", "short.hex"}, "short.hex:2: error: no end-of-file record\n"},
      {{"--disassemble", "big.bin", "--eeprom", "24C01"},
       "kvaltoc: big.bin: the image (129 bytes) does not fit the 24C01 (128 bytes)\n"},
      {{"--disassemble", "chip.bin", "-o", "nowhere/p.kvalt"},
       "kvaltoc: nowhere/p.kvalt: Invalid filename.\n"},
      {{"--disassemble", "chip.bin", "-o", "./chip.bin"},
       "kvaltoc: ./chip.bin: The program text \"" + (dir_ / "chip.bin").string() + "\" would replace its own image.\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(readFile(dir_ / "chip.bin"), "\x02") << "the image is left as it was";
  if (fs::exists("/dev/full")) {
    const Outcome full = testing_support::runProgram(dir_, KVALTOC_PATH, {"--disassemble", "chip.bin"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "kvaltoc: standard output: Disk full.\n");
  }
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  EXPECT_EQ(run({"-o", "nowhere/p.kvalt", "p.kvalt"}).err, run({"--disassemble", "chip.bin", "-o", "nowhere/p.kvalt"}).err)
      << "a text that cannot be created is told as an image that cannot";
}

TEST_F(DisassembleTest, Usage) {
  writeFile(dir_ / "chip.bin", "\x02");
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  const Case cases[] = {
      {{"--disassemble"}, "kvaltoc: --disassemble needs an image file\n"},
      {{"--disassemble", "chip.bin", "p.kvalt"}, "kvaltoc: one program at a time\n"},
      {{"--disassemble=chip.bin", "p.kvalt"}, "kvaltoc: --disassemble reads one image at a time\n"},
      {{"--disassemble", "chip.bin", "--listing"}, "kvaltoc: --listing, --pad and --format do not go with --disassemble\n"},
      {{"--disassemble", "chip.bin", "--format", "bin"},
       "kvaltoc: --listing, --pad and --format do not go with --disassemble\n"},
      {{"--addresses", "p.kvalt"}, "kvaltoc: --addresses and --all go with --disassemble\n"},
      {{"--all", "p.kvalt"}, "kvaltoc: --addresses and --all go with --disassemble\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.complaint;
    EXPECT_TRUE(r.err.starts_with(c.complaint)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const Outcome help = run({"--disassemble", "chip.bin", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("kvaltoc --disassemble [--addresses]"), std::string::npos);
  EXPECT_EQ(help.out.find("stop\r\n"), std::string::npos) << "help is answered and nothing is read back";
}

}  // namespace
