// kvaltoc's reporter: the listing and the warnings of a program's analysis,
// in line order, a goto's warning under its line though only later lines
// settle it.
#include "Eeprom.h"
#include "KvaltocOptions.h"
#include "ProgramAnalysis.h"
#include "Reporter.h"
#include "Warnings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
