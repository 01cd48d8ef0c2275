// kvaltoc's reporter: the listing and the warnings of a program's analysis,
// in line order, a goto's warning under its line though only later lines
// settle it.
#include "Eeprom.h"
#include "KvaltocOptions.h"
#include "ProgramAnalysis.h"
#include "Reporter.h"
#include "Terminal.h"
#include "Warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kvalto::cli::KvaltocOptions;
using kvalto::cli::Reporter;

// A stream in memory for the reporter to write to.
class MemoryStream {
 public:
  MemoryStream() : file_(::open_memstream(&data_, &size_)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

struct Reported {
  std::string listing;
  std::string warnings;
  std::size_t count = 0;
};

// Reports the program `text` as kvaltoc does, from its analysis.
Reported reported(std::string_view text, const KvaltocOptions& options) {
  const kvalto::ProgramAnalysis analysis = kvalto::cli::AnalyseProgram(options, std::string(text));
  MemoryStream listing, warnings;
  Reported result;
  result.count = Reporter(options, "p.kvalt", listing.file(), warnings.file()).report(analysis);
  result.listing = listing.text();
  result.warnings = warnings.text();
  return result;
}

KvaltocOptions listingOptions() {
  KvaltocOptions options;
  options.listing = true;
  return options;
}

// Line `number`'s text, quoted, and the text of its finding of `kind`, as
// the table of finding texts writes them: what follows "warning: ", so that
// a change of wording is made in the table alone. The analysis is the one
// kvaltoc makes with `options`.
std::string toldOf(std::string_view text, const KvaltocOptions& options, std::size_t number, kvalto::FindingKind kind) {
  const kvalto::ProgramAnalysis analysis = kvalto::cli::AnalyseProgram(options, std::string(text));
  const std::string_view line = analysis.text(number - 1);
  for (const kvalto::Finding& f : analysis.findings(number - 1)) {
    if (f.kind != kind) continue;
    std::string told;
    kvalto::AppendQuoted(told, line);
    return told + kvalto::FindingText(f, line, analysis.chip());
  }
  ADD_FAILURE() << "line " << number << " has no finding of the kind " << kvalto::FindingName(kind);
  return {};
}

TEST(ReporterTest, AGotosWarningStandsUnderItsLineThoughItIsKnownOnlyLater) {
  // The goto of line 1 lands inside line 3's command, that of line 5 past
  // the image's end: neither is known at its own line.
  const std::string program = "goto_0004\npuase_64\npause_64\ngoto_0003\ngoto_0100\nstop\n";
  KvaltocOptions chip = listingOptions();
  chip.eeprom = kvalto::cli::FindEeprom("24C01");
  KvaltocOptions silent = listingOptions();
  silent.warnings = false;
  using K = kvalto::FindingKind;
  const std::string inside = toldOf(program, chip, 1, K::JumpInsideCommand);
  const std::string typo = toldOf(program, chip, 2, K::NearMnemonic);
  const std::string pastEnd = toldOf(program, listingOptions(), 5, K::JumpPastEnd);
  const std::string pastChip = toldOf(program, chip, 5, K::JumpPastCapacity);
  const std::string lines1to4 =
      "     1  0000  03 00 04  goto_0004\n"
      "        warning: " + inside + "\n"
      "     2                  puase_64\n"
      "        warning: " + typo + "\n"
      "     3  0003  1B 64     pause_64\n"
      "     4  0005  03 00 03  goto_0003\n"
      "     5  0008  03 01 00  goto_0100\n";
  const struct {
    const char* name;
    KvaltocOptions options;
    std::string listing;
    std::string lastWarning;  // line 5's
  } cases[] = {
      {"image", listingOptions(),
       lines1to4 + "        warning: " + pastEnd + "\n     6  000B  02        stop\n",
       "p.kvalt:5:6: warning: " + pastEnd + "\n"},
      // With a chip the goto past its capacity is judged at once.
      {"chip", chip,
       lines1to4 + "        warning: " + pastChip + "\n     6  000B  02        stop\n",
       "p.kvalt:5:6: warning: " + pastChip + "\n"},
      {"no warnings", silent,
       "     1  0000  03 00 04  goto_0004\n"
       "     3  0003  1B 64     pause_64\n"
       "     4  0005  03 00 03  goto_0003\n"
       "     5  0008  03 01 00  goto_0100\n"
       "     6  000B  02        stop\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reported r = reported(program, c.options);
    EXPECT_EQ(r.listing, c.listing);
    if (c.lastWarning.empty()) {
      EXPECT_EQ(r.warnings, "");
      EXPECT_EQ(r.count, 0U);
      continue;
    }
    EXPECT_EQ(r.warnings, "p.kvalt:1:6: warning: " + inside + "\np.kvalt:2:1: warning: " + typo + "\n" + c.lastWarning);
    EXPECT_EQ(r.count, 3U);
  }
}

// Past 64 KiB an offset takes five digits, and the bytes' column moves
// with it; a line number of five digits keeps the columns where four put
// them.
TEST(ReporterTest, TheListingColumnsWidenForLargeImages) {
  std::string program;
  for (int i = 0; i < 0x12344 / 2; ++i) program += "lcdout_41\n";
  program += "stop\nlcdout_41\npuase_64\n";
  const Reported r = reported(program, listingOptions());
  EXPECT_NE(r.listing.find("\n"
                           "  9999  4E1C  22 41     lcdout_41\n"
                           " 10000  4E1E  22 41     lcdout_41\n"
                           " 10001  4E20  22 41     lcdout_41\n"),
            std::string::npos);
  const std::size_t tail = r.listing.rfind("37283");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_EQ(r.listing.substr(tail),
            "37283  12344  02        stop\n"
            " 37284  12345  22 41     lcdout_41\n"
            " 37285                  puase_64\n"
            "        warning: " +
                toldOf(program, listingOptions(), 37285, kvalto::FindingKind::NearMnemonic) + "\n");
}

// A warning's head is put together in a room of its own where the name and
// the line are short: at every length about that room's end, and past it,
// the warning is the name, the place and the quoted line with its text.
TEST(ReporterTest, AWarningIsWholeWhateverTheLengthsOfItsNameAndLine) {
  for (const std::size_t nameLength : {1, 60, 600}) {
    const std::string name = std::string(nameLength - 1, 'd') + "p";
    for (std::size_t lineLength = 7; lineLength < 600; lineLength += lineLength < 380 ? 61 : 1) {
      // "wait" is no mnemonic; what follows its operand does not matter.
      std::string line = "wait_10" + std::string(lineLength - 7, 'x');
      if (lineLength % 5 == 0) line.back() = '\xE0';  // not ASCII: UTF-8 in the warning
      const kvalto::ProgramAnalysis analysis = kvalto::cli::AnalyseProgram(KvaltocOptions{}, std::string(line));
      ASSERT_EQ(analysis.findings(0).size(), 1U);
      const kvalto::Finding& finding = analysis.findings(0)[0];
      std::string warning;
      kvalto::cli::AppendWarning(warning, name, 12345, finding, line, "");
      std::string expected = name + ":12345:1: warning: ";
      kvalto::AppendQuoted(expected, line);
      EXPECT_EQ(warning, expected + kvalto::FindingText(finding, line) + "\n") << nameLength << " " << lineLength;
    }
  }
}

// Findings of every kind, their numbers at the edges of their widths. A
// text quotes only the bytes of its line that its finding names, so any
// line will do for any finding.
std::vector<kvalto::Finding> findingsOfEveryKind() {
  using K = kvalto::FindingKind;
  using B = kvalto::InvisibleBlank;
  const kvalto::Command* const pause = &kvalto::CommandNamed("pause");
  const kvalto::Command* const port = &kvalto::CommandNamed("portbwrite");
  return {
      {.kind = K::CapitalMnemonic, .length = 4, .command = &kvalto::CommandNamed("incd")},
      {.kind = K::LeadingBlanks, .column = 2, .length = 1},
      {.kind = K::LeadingBlanks, .invisible = B::NoBreakSpace, .column = 2, .length = 1},
      {.kind = K::LeadingBlanks, .invisible = B::ByteOrderMark, .column = 4, .length = 1},
      {.kind = K::NearMnemonic, .length = 5, .command = pause},
      {.kind = K::NearMnemonic, .column = 40, .length = 3, .command = &kvalto::CommandNamed("10xpause")},
      {.kind = K::NotAMnemonic, .length = 3},
      {.kind = K::NotAMnemonic, .column = 2, .length = 1000},
      {.kind = K::RestIgnored, .column = 5, .length = 5, .command = &kvalto::CommandNamed("stop")},
      {.kind = K::SeparatorTaken, .column = 6, .length = 3, .command = pause},
      {.kind = K::OperandEmpty, .operand = 1, .column = 9, .command = pause},
      {.kind = K::OperandEmpty, .column = 123456},
      {.kind = K::OperandNotHex, .column = 12, .length = 2, .command = port},
      {.kind = K::OperandNotHex, .operand = 1, .column = 3, .length = 1000},
      {.kind = K::MissingOperand, .missing = 1, .column = 7, .command = pause},
      {.kind = K::MissingOperand, .missing = 2, .column = 6, .command = port},
      {.kind = K::JumpInsideCommand, .column = 6, .address = 0xFFFF, .targetLine = 3},
      {.kind = K::JumpPastEnd, .column = 6, .address = 0x1234, .bytes = UINT64_MAX},
      {.kind = K::JumpPastEnd, .column = 6},
      {.kind = K::JumpPastCapacity, .column = 6, .address = 0x8000, .bytes = 128},
      {.kind = K::PastChipEnd, .address = 0xFFFFFFFF, .bytes = 65536},
      {.kind = K::PastChipEnd, .address = 0x10000, .bytes = 12345},
  };
}

// A warning written in place, as the reporter writes the warnings of a
// plain line, is the one appended, at every length of its parts; it keeps
// within the room it is given (ASan tells of a byte past it).
TEST(ReporterTest, AWarningWrittenInPlaceIsTheOneAppended) {
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;  // quotation marks and backslashes too
  const std::string lines[] = {"", "p", "puas", "pause_6", "pause_64", "portbwrite_E5", "0123456789abcdef",
                               "0123456789abcdefg", "\tINCD\t", std::string(300, 'x'), std::string(1000, 'x'), printable};
  const std::string names[] = {"p.kvalt", "", std::string(600, 'd')};
  const std::string chips[] = {"", "24C01", std::string(300, 'c')};
  const std::uint64_t numbers[] = {1, 9, 10, 99, 100, 12345, 99999, 100000, 9999999999999999999U,
                                   10000000000000000000U, UINT64_MAX};
  std::size_t n = 0;
  for (const kvalto::Finding& finding : findingsOfEveryKind()) {
    for (const std::string& line : lines) {
      ASSERT_TRUE(kvalto::cli::IsPlainText(line));
      for (const std::uint64_t number : numbers) {
        // Name, chip and kind taken in turn, each with every length of line.
        const std::string& name = names[n % std::size(names)];
        const std::string& chip = chips[n / 3 % std::size(chips)];
        const bool error = n++ % 2;
        std::string appended;
        kvalto::cli::AppendWarning(appended, name, number, finding, line, chip, error);
        const std::size_t room = kvalto::cli::PlainWarningRoom(name, line, chip);
        const auto written = std::make_unique_for_overwrite<char[]>(room);
        const char* end = kvalto::cli::PutPlainWarning(written.get(), name, number, finding, line, chip, error);
        ASSERT_EQ(std::string_view(written.get(), static_cast<std::size_t>(end - written.get())), appended)
            << kvalto::FindingName(finding.kind) << " " << number << " " << line;
      }
    }
    // A finding's text about any line, its bytes above 7F written in UTF-8,
    // keeps within its own room as well.
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    for (const std::string& line :
         {high, std::string("\xB9\xB9\x01\x1B"), std::string(2000, '\x88'), std::string(2000, 'a')}) {
      const std::size_t room = kvalto::FindingTextRoom(line, chips[2]);
      const auto written = std::make_unique_for_overwrite<char[]>(room);
      const char* end = kvalto::PutFindingText(written.get(), finding, line, chips[2]);
      EXPECT_EQ(std::string_view(written.get(), static_cast<std::size_t>(end - written.get())),
                kvalto::FindingText(finding, line, chips[2]));
    }
  }
}

// The reporter writes a plain line's warnings in place and any other's by
// appending them and quoting their control bytes: either way each warning
// reads as the plain way writes it, across several blocks of warnings.
TEST(ReporterTest, EveryLinesWarningsReadAsAppendedAndQuoted) {
  const std::string lines =
      "INCD\n incd\n\xA0incd\n\xEF\xBB\xBFincd\npuase_64\nfoo_12\nstopwatch\npause064\npause_\npause_6\n"
      "portbwrite_E\ngoto_0002\ngoto_FFF0\n"
      // a tab, control bytes and bytes above 7F, at each end of a word
      "\tpuase_64\npuase_64\x1B\npuase_64\t\x7F\npuase\x01\npuase_6\xE0\n\xC0puase_64\nfoo_1\xFF\n"
      "stop\xD0\xB0watch\nfoo_12" + std::string(40, 'x') + "\x1B[2J\n";
  std::string program;
  for (int i = 0; i < 200; ++i) program += lines;  // about 170 KB of warnings: three blocks
  KvaltocOptions chip;
  chip.eeprom = kvalto::cli::FindEeprom("24C01");
  // Past the largest chip with none named: a warning, not the error.
  std::string pastLargest;
  for (int i = 0; i < 0x10000 / 2; ++i) pastLargest += "pause_64\n";
  const struct {
    const char* name;
    KvaltocOptions options;
    std::string program;
    std::size_t kinds;  // of findings met
    bool pastChipEnd;   // among them
  } cases[] = {{"image", KvaltocOptions{}, program, 11, false},
               // a line longer than a block of warnings, and one after it
               {"long line", KvaltocOptions{}, program + "foo_12" + std::string(70000, 'x') + "\npuase_64\n", 11, false},
               {"chip", chip, program, 12, true},
               {"largest chip", KvaltocOptions{}, program + pastLargest, 11, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kvalto::ProgramAnalysis analysis = kvalto::cli::AnalyseProgram(c.options, c.program);
    std::string expected;
    std::size_t count = 0;
    std::vector<bool> kinds(kvalto::FindingKindCount);
    for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
      for (const kvalto::Finding& f : analysis.findings(i)) {
        const bool error = c.options.eeprom && f.kind == kvalto::FindingKind::PastChipEnd;
        std::string warning;
        kvalto::cli::AppendWarning(warning, "p.kvalt", i + 1, f, analysis.text(i), analysis.chip(), error);
        warning.pop_back();
        expected += kvalto::cli::QuoteControls(warning) + "\n";
        count += !error;
        kinds[static_cast<std::size_t>(f.kind)] = true;
      }
    }
    const Reported r = reported(c.program, c.options);
    EXPECT_EQ(r.warnings.size(), expected.size());
    EXPECT_TRUE(r.warnings == expected);  // not printed whole: 170 KB
    EXPECT_EQ(r.count, count);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), true), c.kinds);
    EXPECT_EQ(kinds[static_cast<std::size_t>(kvalto::FindingKind::PastChipEnd)], c.pastChipEnd);
  }
}

}  // namespace
