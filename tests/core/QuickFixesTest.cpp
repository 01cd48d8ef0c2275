// Quick fixes: each plain mend as a text edit, and none where the mend is
// not plain.
#include "QuickFixes.h"

#include "LineReader.h"
#include "ProgramAnalysis.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvalto {
namespace {

struct Row {
  const char* line;
  const char* fixed;  // null: no fix
  FixKind kind;
};

TEST(QuickFixesTest, EachPlainMend) {
  const Row rows[] = {
      // A capital in a mnemonic.
      {"Pause_64", "pause_64", FixKind::Mnemonic},
      {"INCD  ; up", "incd  ; up", FixKind::Mnemonic},
      // One letter off exactly one mnemonic: changed, missing, extra, swapped.
      {"lcdclaer", "lcdclear", FixKind::Mnemonic},
      {"icd", "incd", FixKind::Mnemonic},
      {"pase_64", "pause_64", FixKind::Mnemonic},
      {"Lcdclaer", "lcdclear", FixKind::Mnemonic},
      // Leading blanks, seen or not.
      {"  incd", "incd", FixKind::LeadingBlanks},
      {"\t\xA0stop", "stop", FixKind::LeadingBlanks},
      // A one-digit data or pin operand, a short goto address.
      {"onpinb_5", "onpinb_05", FixKind::LeadingZero},
      {"pause_A ; wait", "pause_0A ; wait", FixKind::LeadingZero},
      {"goto_0F5", "goto_00F5", FixKind::LeadingZero},
      {"goto_F5", "goto_00F5", FixKind::LeadingZero},
      {"goto 5", "goto 0005", FixKind::LeadingZero},
      // Not plain: no fix.
      {"incd", nullptr, {}},
      {"lcdl5", nullptr, {}},        // lcdl1 to lcdl4 are all one letter off
      {"foo_12", nullptr, {}},
      {"pause_5x", nullptr, {}},      // a digit and a letter: not a number
      {"pause05", nullptr, {}},       // no separator: which digit is the operand?
      {"pause_", nullptr, {}},
      {"goto_00F5", nullptr, {}},
      {"; Pause_64", nullptr, {}},
      {"", nullptr, {}},
  };
  for (const Row& row : rows) {
    const std::optional<QuickFix> fix = LineQuickFix(row.line, 7);
    if (!row.fixed) {
      EXPECT_FALSE(fix) << row.line << " -> " << fix->fixed;
      continue;
    }
    ASSERT_TRUE(fix) << row.line;
    EXPECT_EQ(fix->fixed, row.fixed) << row.line;
    EXPECT_EQ(fix->kind, row.kind) << row.line;
    EXPECT_EQ(fix->line, 7u);
    // The edit as given makes the fixed line.
    std::string made = row.line;
    made.replace(fix->column - 1, fix->length, fix->text);
    EXPECT_EQ(made, row.fixed) << row.line;
    // A fixed line has no finding of its own left (where a jump lands is
    // another matter).
    EXPECT_TRUE(LineFindings(row.fixed, ReadLine(row.fixed)).empty()) << row.fixed;
  }
}

// Fix all mends every line as far as it goes, one mend after another, and
// touches no line without a finding.
TEST(QuickFixesTest, FixAllTakesEveryMend) {
  ProgramAnalysis analysis;
  analysis.reset({"  INCD", "pause_64", "Onpinb_5", "lcdl5", "goto_3", "; Stop"});
  const std::vector<FixedLine> expected = {{0, "incd"}, {2, "onpinb_05"}, {4, "goto_0003"}};
  EXPECT_EQ(FixAll(analysis), expected);
  EXPECT_EQ(FullyFixedLine(" \xEF\xBB\xBFOnpinb_5"), "onpinb_05");
}

TEST(QuickFixesTest, TitlesNameTheMend) {
  EXPECT_EQ(QuickFixTitle(*LineQuickFix("Incd")), "Write `incd`");
  EXPECT_EQ(QuickFixTitle(*LineQuickFix("goto_F5 \xC0")), "Write the leading zeros: `00F5`");
  EXPECT_EQ(QuickFixTitleRu(*LineQuickFix("  incd")), "Убрать пробелы перед командой");
}

}  // namespace
}  // namespace kvalto
