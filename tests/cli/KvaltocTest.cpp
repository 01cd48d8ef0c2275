// kvaltoc run as a process, as build scripts run it.
#include "ProgramAnalysis.h"

#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kvalto::FindingKind;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::writeFile;

class KvaltocTest : public testing_support::ScratchDirTest {
 protected:
  // Runs kvaltoc in the test's folder with standard output and error caught.
  // Standard output goes to `stdoutTo` where given, and is not caught.
  Outcome run(const std::vector<std::string>& args, const char* stdoutTo = nullptr) const {
    return testing_support::runProgram(dir_, KVALTOC_PATH, args, stdoutTo);
  }

  // Runs a shell command line in the test's folder, KVALTOC standing for
  // the compiler, with standard output and error caught.
  Outcome shell(const std::string& command) const {
    std::string line = command;
    for (std::size_t at; (at = line.find("KVALTOC")) != std::string::npos;)
      line.replace(at, 7, std::string("'") + KVALTOC_PATH + "'");
    return testing_support::runShell(dir_, line);
  }
};

// The lines kvaltoc writes for the findings of line `number` (from 1) of
// `text`, analysed for a chip of `capacity` bytes named `chip` where given:
// the place, the quoted line and each finding's text as the table of
// finding texts writes it, so that a change of wording is made in the table
// alone (the exact wording of a few lines is pinned below). The findings'
// kinds go to `kinds` where given.
std::string toldOf(const std::string& file, const std::string& text, std::size_t number,
                   std::vector<FindingKind>* kinds = nullptr, const char* severity = "warning",
                   std::optional<std::uint32_t> capacity = std::nullopt, const std::string& chip = {}) {
  kvalto::ProgramAnalysis analysis(capacity, chip);
  analysis.resetText(text);
  std::string told;
  if (number == 0 || number > analysis.lineCount()) {
    ADD_FAILURE() << "the text has no line " << number;
    return told;
  }
  const std::string_view line = analysis.text(number - 1);
  for (const kvalto::Finding& f : analysis.findings(number - 1)) {
    if (kinds) kinds->push_back(f.kind);
    told += file + ":" + std::to_string(number) + ":" + std::to_string(f.column) + ": " + severity + ": ";
    kvalto::AppendQuoted(told, line);
    told += kvalto::FindingText(f, line, analysis.chip()) + "\n";
  }
  return told;
}

TEST_F(KvaltocTest, CompilesNextToTheProgramAndPrintsTheTwoMessages) {
  writeFile(dir_ / "blink.kvalt", "incd\r\ngoto_0001\npause_64\rstop\r\n");
  const Outcome r = run({"blink.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Компиляция завершена! Количество команд 4\n"
            "Количество откомпилированых команд 4 шт. Размер программы составляет 7 байт\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir_ / "blink.bin"), std::string("\x0C\x03\x00\x01\x1B\x64\x02", 7));
}

TEST_F(KvaltocTest, OutputOptionAndTheTextEndingAtNul) {
  writeFile(dir_ / "p.kvalt", std::string("stop\n\0incd\n", 11));
  const Outcome r = run({"-o", "out/../image.bin", "p.kvalt"});
  ASSERT_EQ(r.status, 1) << "the folder out does not exist";
  fs::create_directory(dir_ / "out");
  const Outcome ok = run({"-o", "out/../image.bin", "p.kvalt"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(readFile(dir_ / "image.bin"), "\x02");
  EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
}

TEST_F(KvaltocTest, ListingShowsLineOffsetBytesAndText) {
  writeFile(dir_ / "p.kvalt", "; blink\r\nconfigd_FF\r\ngoto_F5\r\npause\xC6" "64\r\n");
  const Outcome r = run({"--listing", "p.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "     2  0000  04 FF     configd_FF\n"
            "     3  0002  03 F5     goto_F5\n"
            "        warning: \"goto_F5\": columns 8-9 hold nothing, not two hex digits; that byte is left out of "
            "the image\n"
            "        warning: \"goto_F5\": the line ends inside the operand; 1 byte is missing, and every later "
            "address shifts back by 1\n"
            "     4  0004  1B 64     pause\u0416" "64\n"
            "Компиляция завершена! Количество команд 3\n"
            "Количество откомпилированых команд 3 шт. Размер программы составляет 7 байт\n");
}

TEST_F(KvaltocTest, FailuresPrintTheErrorBoxTextAndExitOne) {
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  fs::create_directory(dir_ / "p.bin");
  fs::create_directory(dir_ / "folder.kvalt");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"missing.kvalt"},
       "kvaltoc: missing.kvalt: Cannot open file \"" + (dir_ / "missing.kvalt").string() +
           "\". No such file or directory.\n"},
      {{"folder.kvalt"},
       "kvaltoc: folder.kvalt: Cannot open file \"" + (dir_ / "folder.kvalt").string() + "\". Is a directory.\n"},
      {{"p.kvalt"}, "kvaltoc: p.bin: File access denied.\n"},
      {{"-o", "no/such/dir/p.bin", "p.kvalt"}, "kvaltoc: no/such/dir/p.bin: Invalid filename.\n"},
      {{"-o", "/nonexistent/x.bin", "p.kvalt"}, "kvaltoc: /nonexistent/x.bin: Invalid filename.\n"},
      {{"-o", "/dev/full", "p.kvalt"}, "kvaltoc: /dev/full: Disk full.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "folder.bin")) << "no image is made for a program that cannot be read";
}

TEST_F(KvaltocTest, AFullStandardOutputIsAnErrorWithItsMessage) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  const Outcome r = run({"p.kvalt"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvaltoc: standard output: Disk full.\n");
}

// A FIFO named as the image is written once its reader is there, as a
// script that hands the image on expects; so is a device.
TEST_F(KvaltocTest, WritesTheImageIntoAFifoOrADevice) {
  writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* format : {"bin", "ihex"}) {
    SCOPED_TRACE(format);
    const Outcome r =
        shell(std::string("cat fifo > got & KVALTOC --format ") + format + " -o fifo p.kvalt; s=$?; wait; exit $s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ / "got"), format == std::string("bin") ? "\x0C\x02" : ":020000000C02F0\r\n:00000001FF\r\n");
  }
  EXPECT_EQ(run({"-o", "/dev/null", "p.kvalt"}).status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3) << "no file was left behind";
}

TEST_F(KvaltocTest, NeverWritesTheImageOverItsOwnProgram) {
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  fs::create_symlink("p.kvalt", dir_ / "link.bin");
  fs::create_hard_link(dir_ / "p.kvalt", dir_ / "hard.bin");
  // The image named after the program, a symbolic link to it, as Compile
  // meets it in the editor.
  writeFile(dir_ / "sl.kvalt", "incd\r\n");
  fs::create_symlink("sl.kvalt", dir_ / "sl.bin");
  const struct {
    std::vector<std::string> args;
    const char* image;
    const char* program;
  } cases[] = {
      {{"-o", "p.kvalt", "p.kvalt"}, "p.kvalt", "p.kvalt"},
      {{"-o", "link.bin", "p.kvalt"}, "link.bin", "p.kvalt"},
      {{"-o", "hard.bin", "p.kvalt"}, "hard.bin", "p.kvalt"},
      {{"--format", "ihex", "-o", "link.bin", "p.kvalt"}, "link.bin", "p.kvalt"},
      {{"sl.kvalt"}, "sl.bin", "sl.kvalt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string before = readFile(dir_ / c.program);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvaltoc: " + std::string(c.image) + ": The image \"" + (dir_ / c.image).string() +
                         "\" would replace its own program.\n");
    EXPECT_EQ(readFile(dir_ / c.program), before);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5) << "no file was left behind";
}

// `text` with each line that opens with `name` and a colon opening with
// "FILE" instead.
std::string renamed(const std::string& text, const std::string& name) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string_view line(text.data() + at, end - at);
    if (line.starts_with(name + ":")) result += "FILE" + std::string(line.substr(name.size()));
    else result += line;
    at = end;
  }
  return result;
}

// Every way of handing over the program gives what the file gives: the same
// image, listing, warnings (but for the name they give) and exit status.
TEST_F(KvaltocTest, APipeAFifoAndStandardInputGiveWhatTheFileGives) {
  // Gotos forward and back, into a command and past the end; warnings
  // between them; a line that ends in a lone CR.
  const std::string small =
      "goto_0007\r\ngoto_0005\r\nINCD\r\npause_64\r\npause_6\r\ngoto_0000\r\ngoto_0100\rstopwatch\r\n"
      "; remark\r\nlcdout_41\r\n";
  // A goto to the far end, then more warnings than are held back in memory:
  // they are read a second time after the compile.
  std::string large = "goto_FFF0\r\n";
  const std::string remark(1500, 'x');
  for (int i = 0; i < 2400; ++i) large += i % 2 ? "pause_6 " + remark + "\r\n" : "incd\r\n";
  large += "goto_0003\r\n";
  for (const std::string& program : {small, large}) {
    SCOPED_TRACE(program.size());
    writeFile(dir_ / "w.kvalt", program);
    fs::remove(dir_ / "fifo");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const struct {
      const char* how;
      const char* name;  // as the warnings name the program
    } ways[] = {
        {"KVALTOC --listing --werror -o x.bin w.kvalt", "w.kvalt"},
        {"cat w.kvalt | KVALTOC --listing --werror -o x.bin /dev/stdin", "/dev/stdin"},
        {"cat w.kvalt | KVALTOC --listing --werror -o x.bin -", "<stdin>"},
        {"KVALTOC --listing --werror -o x.bin - < w.kvalt", "<stdin>"},
        {"(cat w.kvalt > fifo &) ; KVALTOC --listing --werror -o x.bin fifo", "fifo"},
    };
    Outcome expected;
    std::string image;
    for (const auto& way : ways) {
      SCOPED_TRACE(way.how);
      fs::remove(dir_ / "x.bin");
      Outcome r = shell(way.how);
      r.err = renamed(r.err, way.name);
      if (image.empty()) {
        expected = r;
        image = readFile(dir_ / "x.bin");
        ASSERT_EQ(r.status, 3) << r.err;
        ASSERT_NE(r.out.find("Компиляция завершена!"), std::string::npos);
        continue;
      }
      EXPECT_EQ(r.status, expected.status);
      EXPECT_EQ(readFile(dir_ / "x.bin"), image);
      EXPECT_TRUE(r.out == expected.out) << r.out.size() << " bytes of listing, not " << expected.out.size();
      EXPECT_TRUE(r.err == expected.err) << r.err.substr(0, 500);
    }
    // The findings about the gotos stand at their own lines, in line order.
    if (program == small) {
      EXPECT_EQ(expected.err,
                "FILE:1:6: warning: \"goto_0007\": address 0007 is not the first byte of a command\n"
                "FILE:2:6: warning: \"goto_0005\": address 0005 is not the first byte of a command\n"
                "FILE:3:1: warning: \"INCD\": no command; mnemonics are lower case (did you mean \"incd\"?)\n"
                "FILE:5:7: warning: \"pause_6\": columns 7-8 hold \"6\", not two hex digits; that byte is left out "
                "of the image\n"
                "FILE:5:7: warning: \"pause_6\": the line ends inside the operand; 1 byte is missing, and every "
                "later address shifts back by 1\n"
                "FILE:7:6: warning: \"goto_0100\": address 0100 is past the end of the image (18 bytes)\n"
                "FILE:8:5: warning: \"stopwatch\": read as \"stop\"; the rest of the line is ignored\n")
          ;
    } else {
      EXPECT_TRUE(expected.err.starts_with("FILE:1:6: warning: \"goto_FFF0\": address FFF0 is past the end"))
          << expected.err.substr(0, 200);
      EXPECT_EQ(std::count(expected.err.begin(), expected.err.end(), '\n'), 1201);
      EXPECT_TRUE(expected.err.ends_with("FILE:2401:7: warning: \"pause_6 " + remark +
                                         "\": columns 7-8 hold \"6 \", not two hex digits; that byte is left out of "
                                         "the image\n"));
      EXPECT_NE(expected.out.find("\n  2402  0963  03 00 03  goto_0003\nКомпиляция"), std::string::npos);
    }
  }
  EXPECT_EQ(shell("cat w.kvalt | KVALTOC -").status, 2) << "standard input needs -o";
}


// ---- Warnings ----

// Which findings each line gets, at which column, each told as a warning
// at its line.
TEST_F(KvaltocTest, EachWarningNamesFileLineAndText) {
  using K = FindingKind;
  const struct {
    const char* line;
    bool holdsCommand;
    std::vector<FindingKind> kinds;  // empty: none
    std::uint32_t column = 0;        // of the part concerned
  } cases[] = {
      // lines that look like commands but hold none
      {"INCD", false, {K::CapitalMnemonic}, 1},
      {"Pause_64", false, {K::CapitalMnemonic}, 1},
      {" incd", false, {K::LeadingBlanks}, 1},
      {"\tpause_64", false, {K::LeadingBlanks}, 1},
      {"puase_64", false, {K::NearMnemonic}, 1},
      {"incf", false, {K::NearMnemonic}, 1},
      {"delay_64", false, {K::NotAMnemonic}, 1},
      {"nap", false, {K::NearMnemonic}, 1},
      {"paause_64", false, {K::NearMnemonic}, 1},
      // blanks that most editors do not show, named for what they are
      {"\xA0pause_64", false, {K::LeadingBlanks}, 1},
      {"\xEF\xBB\xBFincd", false, {K::LeadingBlanks}, 1},
      {" \xA0\tINCD", false, {K::LeadingBlanks}, 1},
      {"\xA0; a remark", false, {}},
      // operands that give no byte
      {"pause_6", true, {K::OperandNotHex, K::MissingOperand}, 7},
      {"portdwrite_1G", true, {K::OperandNotHex}, 12},
      {"goto_F5", true, {K::OperandEmpty, K::MissingOperand}, 8},
      // operands that the line ends inside of: the bytes missing shift every
      // later address; the second warning's column is the first digit the
      // line runs short of
      {"onpinb_0", true, {K::OperandNotHex, K::MissingOperand}, 8},
      {"pause_", true, {K::OperandEmpty, K::MissingOperand}, 7},
      {"configd_5", true, {K::OperandNotHex, K::MissingOperand}, 9},
      // lines that merely begin with a mnemonic
      {"stopwatch", true, {K::RestIgnored}, 5},
      {"lcdl10", true, {K::RestIgnored}, 6},
      // remarks and good lines say nothing
      {"; blink the LED on port D", false, {}},
      {"", false, {}},
      {"\xCC\xE8\xE3\xE0\xED\xE8\xE5", false, {}},  // a Russian remark
      {"pause_64", true, {}},
      {"incd  remark", true, {}},
      {"pause 64", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("stop\r\n") + c.line + "\r\n";
    writeFile(dir_ / "w.kvalt", text);
    const Outcome r = run({"w.kvalt"});
    EXPECT_EQ(r.status, 0);
    std::vector<FindingKind> kinds;
    const std::string expected = toldOf("w.kvalt", text, 2, &kinds);
    EXPECT_EQ(kinds, c.kinds);
    for (std::size_t at = 0; (at = expected.find("w.kvalt:2:", at)) != std::string::npos; ++at)
      EXPECT_EQ(expected.substr(at, expected.find(':', at + 10) - at), "w.kvalt:2:" + std::to_string(c.column));
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "Компиляция завершена! Количество команд " + std::string(c.holdsCommand ? "2" : "1"));
  }
}

TEST_F(KvaltocTest, AByteOrderMarkBeforeTheFirstCommandIsTold) {
  writeFile(dir_ / "bom.kvalt", "\xEF\xBB\xBFincd\r\nstop\r\n");
  const Outcome r = run({"bom.kvalt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "bom.kvalt:1:1: warning: \"п»їincd\": no command; a command must start in column 1 (the line begins with "
            "a byte-order mark, EF BB BF)\n");
  EXPECT_EQ(readFile(dir_ / "bom.bin"), "\x02");
}

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool isStrictUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t cp = 0;
    if (b < 0x80) length = 1, cp = b;
    else if (b >= 0xC2 && b <= 0xDF) length = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, cp = b & 0x07;
    else return false;
    if (i + static_cast<std::size_t>(length) > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

TEST_F(KvaltocTest, WarningsAreUtf8WhateverBytesTheLinesHold) {
  // Every byte from 0x80 up as a separator, as operand digits, and after
  // text that draws a warning.
  std::string program;
  std::size_t lines = 0;
  for (int value = 0x80; value <= 0xFF; ++value) {
    const char b = static_cast<char>(value);
    for (const std::string& line : {"pause" + std::string(1, b) + "6", "pause_" + std::string(2, b),
                                    "pause0" + std::string(2, b), "goto_" + std::string(4, b),
                                    "INCD" + std::string(1, b), "stopX" + std::string(1, b)}) {
      program += line + "\r\n";
      ++lines;
    }
  }
  writeFile(dir_ / "bytes.kvalt", program);
  const Outcome r = run({"--listing", "bytes.kvalt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), lines);
  EXPECT_TRUE(isStrictUtf8(r.err));
  EXPECT_TRUE(isStrictUtf8(r.out));
}

TEST_F(KvaltocTest, JumpsThatLandNowhere) {
  // incd at 0, goto at 1 to 3, pause at 4 to 5, stop at 6.
  const struct {
    const char* target;
    std::vector<FindingKind> kinds;
  } cases[] = {
      {"0000", {}},
      {"0004", {}},
      {"0006", {}},
      {"0005", {FindingKind::JumpInsideCommand}},
      {"0007", {FindingKind::JumpPastEnd}},
      {"FFFF", {FindingKind::JumpPastEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string text = std::string("incd\r\ngoto_") + c.target + "\r\npause_64\r\nstop\r\n";
    writeFile(dir_ / "j.kvalt", text);
    const Outcome r = run({"j.kvalt"});
    std::vector<FindingKind> kinds;
    EXPECT_EQ(r.err, toldOf("j.kvalt", text, 2, &kinds));
    EXPECT_EQ(kinds, c.kinds);
    if (!kinds.empty()) {
      EXPECT_TRUE(r.err.starts_with("j.kvalt:2:6: warning: \"goto_")) << r.err;
    }
  }
}

TEST_F(KvaltocTest, SilencedOrFatalWarnings) {
  writeFile(dir_ / "p.kvalt", "INCD\r\npause_6\r\n");
  const Outcome quiet = run({"-w", "p.kvalt"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const Outcome fatal = run({"--werror", "p.kvalt"});
  EXPECT_EQ(fatal.status, 3);
  EXPECT_EQ(std::count(fatal.err.begin(), fatal.err.end(), '\n'), 3) << "INCD, and pause_6's digit and short operand";
  writeFile(dir_ / "clean.kvalt", "incd\r\nstop\r\n");
  EXPECT_EQ(run({"--werror", "clean.kvalt"}).status, 0);
  writeFile(dir_ / "one.kvalt", "incd\r\nINCD\r\n");
  EXPECT_EQ(run({"--werror", "one.kvalt"}).status, 3) << "a single warning is enough";
}

// As a compiler leaves no object: the next make sees the image out of date.
TEST_F(KvaltocTest, ACompileThatFailsLeavesTheImageAsItWas) {
  std::string big;
  for (int i = 0; i < 70; ++i) big += "pause_64\r\n";  // 140 bytes
  const std::string oneWarning = "incd\r\nINCD\r\n";
  const struct {
    std::vector<std::string> options;
    std::string program;
    const char* image;
    int status;
  } cases[] = {
      {{"--werror"}, oneWarning, "p.bin", 3},
      {{"--werror", "--format", "ihex"}, oneWarning, "p.hex", 3},
      {{"--werror", "--listing"}, oneWarning, "p.bin", 3},
      {{"--eeprom", "24C01"}, big, "p.bin", 1},
      {{"--eeprom", "24C01", "--format", "ihex"}, big, "p.hex", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("p.kvalt");
    SCOPED_TRACE(testing::PrintToString(args));
    writeFile(dir_ / "p.kvalt", c.program);
    fs::remove(dir_ / c.image);
    EXPECT_EQ(run(args).status, c.status);
    EXPECT_FALSE(fs::exists(dir_ / c.image)) << "no image where there was none";

    writeFile(dir_ / c.image, "old image");
    const auto before = fs::last_write_time(dir_ / c.image) - std::chrono::hours(1);
    fs::last_write_time(dir_ / c.image, before);
    EXPECT_EQ(run(args).status, c.status);
    EXPECT_EQ(readFile(dir_ / c.image), "old image");
    EXPECT_EQ(fs::last_write_time(dir_ / c.image), before) << "its time stamp as it was";
  }
  // The same compile that succeeds replaces it.
  writeFile(dir_ / "p.kvalt", oneWarning);
  EXPECT_EQ(run({"p.kvalt"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x0C");
}

TEST_F(KvaltocTest, QuietDropsTheSuccessAndStatisticsLines) {
  writeFile(dir_ / "p.kvalt", "incd\r\nINCD\r\n");
  for (const auto& args : {std::vector<std::string>{"-q", "p.kvalt"},
                           std::vector<std::string>{"--quiet", "--eeprom", "24C01", "p.kvalt"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    fs::remove(dir_ / "p.bin");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("p.kvalt:2:1: warning:"), std::string::npos) << "warnings are no statistics: " << r.err;
    EXPECT_EQ(readFile(dir_ / "p.bin"), "\x0C");
  }
}

// ---- EEPROM capacity, padding, Intel HEX ----

TEST_F(KvaltocTest, CapacityLineForEachChip) {
  writeFile(dir_ / "p.kvalt", "incd\r\ngoto_0001\r\npause_64\r\nstop\r\n");
  const std::pair<const char*, const char*> chips[] = {
      {"24C01", "7 of 128 bytes used (5.5%)"},     {"24c02", "7 of 256 bytes used (2.7%)"},
      {"24C04", "7 of 512 bytes used (1.4%)"},     {"24C08", "7 of 1024 bytes used (0.7%)"},
      {"24C16", "7 of 2048 bytes used (0.3%)"},    {"24C32", "7 of 4096 bytes used (0.2%)"},
      {"24C64", "7 of 8192 bytes used (0.1%)"},    {"24C128", "7 of 16384 bytes used (0.0%)"},
      {"24C256", "7 of 32768 bytes used (0.0%)"},  {"24c512", "7 of 65536 bytes used (0.0%)"},
  };
  for (const auto& [chip, used] : chips) {
    const Outcome r = run({"--eeprom", chip, "p.kvalt"});
    EXPECT_EQ(r.status, 0) << chip;
    std::string name(chip);
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(r.out.find("байт\nEEPROM " + name + ": " + used + "\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(run({"--eeprom", "24C1024", "p.kvalt"}).status, 2);
}

TEST_F(KvaltocTest, ImageThatDoesNotFitItsChip) {
  std::string program;
  for (int i = 0; i < 70; ++i) program += "pause_64\r\n";  // 140 bytes
  program += "goto_0100\r\n";
  writeFile(dir_ / "big.kvalt", program);
  const Outcome r = run({"--eeprom", "24C01", "big.kvalt"});
  EXPECT_EQ(r.status, 1);
  std::vector<FindingKind> kinds;
  EXPECT_NE(r.err.find(toldOf("big.kvalt", program, 71, &kinds, "warning", 128, "24C01")), std::string::npos) << r.err;
  EXPECT_EQ(kinds, std::vector<FindingKind>{FindingKind::JumpPastCapacity});
  // One fault, one message: the finding at the line where the image stops
  // fitting, and no closing line that says it once more.
  const std::string pastEnd =
      "big.kvalt:65:1: error: \"pause_64\": the command at 0080 ends past the end of the 24C01 (128 bytes); the image "
      "does not fit the chip\n";
  EXPECT_NE(r.err.find(pastEnd), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("does not fit"), r.err.rfind("does not fit")) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "big.bin")) << "a failed compile makes no image";
  // Without the warnings the error is still told, alone.
  const Outcome quiet = run({"--eeprom", "24C01", "-w", "-q", "big.kvalt"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, pastEnd);
  EXPECT_EQ(run({"--eeprom", "24C02", "-w", "big.kvalt"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "big.bin").size(), 143U);
}

// The image must fit the chip named, else the largest: the first line whose
// bytes end past it is told, a warning without --eeprom, an error with it.
TEST_F(KvaltocTest, TheLineWhereTheImageStopsFittingTheChip) {
  const auto program = [](int pauses, const char* last) {
    std::string text;
    for (int i = 0; i < pauses; ++i) text += "pause_64\n";
    return text + last + "\nstop\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string text;
    int status;
    std::size_t line;   // the line told; 0: none
    std::size_t image;  // bytes of the image written; 0: none
  } cases[] = {
      {{}, program(32767, "stop"), 0, 0, 65536},
      {{}, program(32768, "// remark"), 0, 32770, 65537},
      {{"--werror"}, program(32767, "goto_0000"), 3, 32768, 0},
      {{"--eeprom", "24C01"}, program(63, "goto_0000"), 1, 64, 0},
      {{"--eeprom", "24C01", "--werror"}, program(63, "pause_64"), 1, 65, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(dir_ / "p.bin");
    writeFile(dir_ / "p.kvalt", c.text);
    std::vector<std::string> args = c.args;
    args.push_back("p.kvalt");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.line) {
      // With a chip named, an error; else a warning, judged by the largest chip.
      const bool chip = c.args.size() > 1 && c.args[0] == "--eeprom";
      std::vector<FindingKind> kinds;
      const std::string said = toldOf("p.kvalt", c.text, c.line, &kinds, chip ? "error" : "warning",
                                      chip ? std::optional<std::uint32_t>(128) : std::nullopt, chip ? "24C01" : "");
      EXPECT_EQ(kinds, std::vector<FindingKind>{FindingKind::PastChipEnd});
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("ends past", r.err.find(said) + said.size()), std::string::npos) << "only one line is told";
    } else {
      EXPECT_EQ(r.err, "");
    }
    if (c.image) EXPECT_EQ(readFile(dir_ / "p.bin").size(), c.image);
    else EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
  }
  // The error's own words, as a build log shows them.
  writeFile(dir_ / "p.kvalt", program(63, "goto_0000"));
  EXPECT_NE(run({"--eeprom", "24C01", "p.kvalt"})
                .err.find("p.kvalt:64:1: error: \"goto_0000\": the command at 007E ends past the end of the 24C01 "
                          "(128 bytes); the image does not fit the chip\n"),
            std::string::npos);
}

TEST_F(KvaltocTest, PaddingFillsTheChip) {
  writeFile(dir_ / "p.kvalt", "pause_64\r\n");
  EXPECT_EQ(run({"--eeprom", "24C01", "--pad", "p.kvalt"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x1B\x64" + std::string(126, '\xFF'));
  EXPECT_EQ(run({"--eeprom", "24C01", "--pad=00", "p.kvalt"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x1B\x64" + std::string(126, '\0'));
  EXPECT_EQ(run({"--pad", "p.kvalt"}).status, 2) << "padding needs a chip";
  EXPECT_EQ(run({"--eeprom", "24C01", "--pad=G0", "p.kvalt"}).status, 2);
}

TEST_F(KvaltocTest, IntelHexThatAnotherReaderTurnsBackIntoTheImage) {
  if (std::system("command -v objcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
  std::string program;
  for (int i = 0; i < 33000; ++i) program += i % 3 ? "goto_1234\r\n" : "lcdout_41\r\n";  // past 64 KiB
  writeFile(dir_ / "p.kvalt", program);
  ASSERT_EQ(run({"p.kvalt"}).status, 0);
  ASSERT_EQ(run({"--format", "ihex", "p.kvalt"}).status, 0);
  const std::string hex = readFile(dir_ / "p.hex");
  EXPECT_EQ(hex.substr(0, 1), ":");
  EXPECT_NE(hex.find(":020000040001F9\r\n"), std::string::npos) << "an extended address record at 64 KiB";
  EXPECT_TRUE(hex.ends_with(":00000001FF\r\n"));
  const std::string convert = "cd '" + dir_.string() + "' && objcopy -I ihex -O binary p.hex back.bin";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  EXPECT_EQ(readFile(dir_ / "back.bin"), readFile(dir_ / "p.bin"));

  writeFile(dir_ / "small.kvalt", "incd\r\n");
  ASSERT_EQ(run({"--format=ihex", "--eeprom", "24C01", "--pad", "small.kvalt"}).status, 0);
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && objcopy -I ihex -O binary small.hex small.bin").c_str()), 0);
  EXPECT_EQ(readFile(dir_ / "small.bin"), "\x0C" + std::string(127, '\xFF'));
  EXPECT_EQ(run({"--format", "srec", "small.kvalt"}).status, 2);
}

// The raw image that Intel HEX is made from waits in a file of its own
// beside the image: its name fits wherever the image's own name fits.
TEST_F(KvaltocTest, IntelHexBesideNamesAsLongAsTheFolderAllows) {
  const std::string longest(255 - 4, 'h');  // with ".hex", as long as a name may be
  const struct {
    std::vector<std::string> args;
    std::string image;
    const char* firstRecord;
  } cases[] = {
      {{"--format", "ihex", "-o", longest + ".hex", "p.kvalt"}, longest + ".hex", ":020000000C02F0\r\n"},
      {{"--format", "ihex", "-o", "sub/" + longest + ".hex", "p.kvalt"}, "sub/" + longest + ".hex",
       ":020000000C02F0\r\n"},
      {{"--format=ihex", std::string(249, 'p') + ".kvalt"}, std::string(249, 'p') + ".hex", ":020000000C02F0\r\n"},
      {{"--format", "ihex", "--eeprom", "24C01", "--pad", "-o", longest + ".hex", "p.kvalt"}, longest + ".hex",
       ":100000000C02FFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image.size());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
    writeFile(dir_ / (std::string(249, 'p') + ".kvalt"), "incd\r\nstop\r\n");
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string hex = readFile(dir_ / c.image);
    EXPECT_TRUE(hex.starts_with(c.firstRecord)) << hex.substr(0, 45);
    EXPECT_TRUE(hex.ends_with(":00000001FF\r\n"));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 3U) << "no raw image is left behind";
  }
}

// ---- Boundaries ----

// 24C01, 128 bytes: a goto, 62 pauses and an incd fill it exactly.
TEST_F(KvaltocTest, AnImageThatFillsItsChipExactly) {
  const auto program = [](const char* target, const char* last) {
    std::string text = std::string("goto_") + target + "\n";
    for (int i = 0; i < 62; ++i) text += "pause_64\n";
    return text + last + "\n";
  };
  const struct {
    const char* target;
    const char* last;
    int status;
    std::vector<FindingKind> kinds;  // of the goto's line
    const char* said;                // standard error after the goto's line
  } cases[] = {
      {"007F", "incd", 0, {}, ""},
      {"0080", "incd", 0, {FindingKind::JumpPastCapacity}, ""},
      {"007F", "portdwrite_01", 1, {},
       "f.kvalt:64:1: error: \"portdwrite_01\": the command at 007F ends past the end of the 24C01 (128 bytes); the "
       "image does not fit the chip\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.last);
    const std::string text = program(c.target, c.last);
    writeFile(dir_ / "f.kvalt", text);
    const Outcome r = run({"--eeprom", "24C01", "f.kvalt"});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<FindingKind> kinds;
    const std::string gotoSaid = toldOf("f.kvalt", text, 1, &kinds, "warning", 128, "24C01");
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(r.err, gotoSaid + c.said);
    EXPECT_NE(r.out.find(c.status == 0 ? "128 of 128 bytes" : "129 of 128 bytes"), std::string::npos) << r.out;
  }
  // Without a chip the same goto is past the image's end.
  const std::string text = program("0080", "incd");
  writeFile(dir_ / "f.kvalt", text);
  std::vector<FindingKind> kinds;
  EXPECT_EQ(run({"f.kvalt"}).err, toldOf("f.kvalt", text, 1, &kinds));
  EXPECT_EQ(kinds, std::vector<FindingKind>{FindingKind::JumpPastEnd});
}

TEST_F(KvaltocTest, ListingOffsetsAndBytesAreUpperCaseHex) {
  std::string program;
  for (int i = 0; i < 85; ++i) program += "pause_64\n";  // 170 bytes, up to AA
  program += "configd_ab\nstop\n";
  writeFile(dir_ / "p.kvalt", program);
  const Outcome r = run({"--listing", "p.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n    86  00AA  04 AB     configd_ab\n    87  00AC  02        stop\n"), std::string::npos) << r.out;
}

// A padded Intel HEX image ends in FF records up to the chip's size, and
// those read back as erased memory.
TEST_F(KvaltocTest, APaddedIntelHexImageEndsInErasedBytes) {
  writeFile(dir_ / "p.kvalt", "incd\nstop\n");
  ASSERT_EQ(run({"--eeprom", "24C01", "--pad", "--format", "ihex", "p.kvalt"}).status, 0);
  const std::string hex = readFile(dir_ / "p.hex");
  EXPECT_EQ(hex.substr(0, 45), ":100000000C02FFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n");
  EXPECT_TRUE(hex.ends_with(":10007000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF90\r\n:00000001FF\r\n")) << hex;
  EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 9);
}

}  // namespace
