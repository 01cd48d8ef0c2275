#include "ProgramAnalysis.h"

#include "LineReader.h"
#include "internal/LineBreaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvalto::Finding;
using kvalto::FindingKind;
using kvalto::JumpLanding;
using kvalto::ProgramAnalysis;

// Each kind of finding about a line by itself, with where it stands in the
// line and both of its texts.
TEST(ProgramAnalysisTest, FindingsOfOneLine) {
  struct Case {
    std::string line;
    FindingKind kind;
    std::uint32_t column;
    std::uint32_t length;
    const char* english;
    const char* russian;
  };
  const std::vector<Case> cases = {
      {"INCD", FindingKind::CapitalMnemonic, 1, 4, ": no command; mnemonics are lower case (did you mean \"incd\"?)",
       "нет команды: мнемоники пишутся строчными буквами (может быть, «incd»?)"},
      {"  pause_64", FindingKind::LeadingBlanks, 1, 2, ": no command; a command must start in column 1",
       "нет команды: команда должна начинаться с первой позиции строки"},
      {"\xA0stop", FindingKind::LeadingBlanks, 1, 1,
       ": no command; a command must start in column 1 (the line begins with a no-break space, A0)",
       "нет команды: команда должна начинаться с первой позиции строки (строка начинается с неразрывного пробела, "
       "A0)"},
      {"\xEF\xBB\xBFincd", FindingKind::LeadingBlanks, 1, 3,
       ": no command; a command must start in column 1 (the line begins with a byte-order mark, EF BB BF)",
       "нет команды: команда должна начинаться с первой позиции строки (строка начинается с метки порядка байтов, "
       "EF BB BF)"},
      {"inccd", FindingKind::NearMnemonic, 1, 5, ": no command; \"inccd\" is not a mnemonic (did you mean \"incd\"?)",
       "нет команды: «inccd» — не мнемоника (может быть, «incd»?)"},
      {"puase_64", FindingKind::NearMnemonic, 1, 5,
       ": no command; \"puase\" is not a mnemonic (did you mean \"pause\"?)",
       "нет команды: «puase» — не мнемоника (может быть, «pause»?)"},
      {"wait_10", FindingKind::NotAMnemonic, 1, 4, ": no command; \"wait\" is not a mnemonic",
       "нет команды: «wait» — не мнемоника"},
      // Two edits from "pause" (a swap whose second half is another letter): no guess.
      {"puxse_64", FindingKind::NotAMnemonic, 1, 5, ": no command; \"puxse\" is not a mnemonic",
       "нет команды: «puxse» — не мнемоника"},
      {"stopwatch", FindingKind::RestIgnored, 5, 5, ": read as \"stop\"; the rest of the line is ignored",
       "прочитано как «stop», остаток строки не учитывается"},
      {"pause064", FindingKind::SeparatorTaken, 6, 1, ": read as \"pause\" with \"0\" taken for the separator",
       "прочитано как «pause», а «0» принят за разделитель"},
      {"portdwrite_1G", FindingKind::OperandNotHex, 12, 2,
       ": columns 12-13 hold \"1G\", not two hex digits; that byte is left out of the image",
       "в позициях 12-13 стоит «1G», а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ"},
      {"pause_\xE0\xE1", FindingKind::OperandNotHex, 7, 2,
       ": columns 7-8 hold \"аб\", not two hex digits; that byte is left out of the image",
       "в позициях 7-8 стоит «аб», а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ"},
  };
  for (const Case& c : cases) {
    ProgramAnalysis analysis;
    analysis.reset({c.line});
    ASSERT_EQ(analysis.findings(0).size(), 1U) << c.line;
    const Finding& f = analysis.findings(0)[0];
    EXPECT_EQ(f.kind, c.kind) << c.line;
    EXPECT_EQ(f.column, c.column) << c.line;
    EXPECT_EQ(f.length, c.length) << c.line;
    EXPECT_EQ(kvalto::FindingText(f, c.line), c.english) << c.line;
    EXPECT_EQ(kvalto::FindingTextRu(f, c.line), c.russian) << c.line;
  }
}

// Each kind has a name and a code of its own, for tools that list kinds.
TEST(ProgramAnalysisTest, KindsHaveDistinctNames) {
  std::set<std::string_view> names, codes;
  for (std::size_t k = 0; k < kvalto::FindingKindCount; ++k) {
    names.insert(kvalto::FindingName(static_cast<FindingKind>(k)));
    codes.insert(kvalto::FindingCode(static_cast<FindingKind>(k)));
  }
  EXPECT_EQ(names.size(), kvalto::FindingKindCount);
  EXPECT_EQ(codes.size(), kvalto::FindingKindCount);
  EXPECT_EQ(static_cast<std::size_t>(FindingKind::PastChipEnd) + 1, kvalto::FindingKindCount);
  EXPECT_EQ(kvalto::FindingName(FindingKind::MissingOperand), "missing-operand");
  EXPECT_EQ(kvalto::FindingCode(FindingKind::MissingOperand), "MissingOperand");
}

// Lines that hold a good command, a remark or nothing have no finding. A
// prose remark looks like a command only where its second word could be an
// operand: "world" and "later" open with letters that are no hex digits.
TEST(ProgramAnalysisTest, CleanLinesHaveNone) {
  ProgramAnalysis analysis;
  analysis.reset({"pause_64", "", "// remark", "stop", "goto_0000", "lcdl1 remark", "onpinb_05", "xyz", "12",
                  "hello world", "puase later"});
  for (std::size_t i = 0; i < analysis.lineCount(); ++i) EXPECT_TRUE(analysis.findings(i).empty()) << i;
  EXPECT_EQ(analysis.linesWithFindings(), 0U);
}

// A line that ends inside its operand: the byte findings first, then how
// many bytes are missing, covering the line from the short byte to its end.
TEST(ProgramAnalysisTest, MissingOperand) {
  struct Case {
    std::string line;
    std::vector<FindingKind> kinds;
    std::uint32_t column;  // of the missing-operand finding
    std::uint32_t length;
    int missing;
    std::uint8_t count;
    const char* english;
    const char* russian = nullptr;
  };
  const std::vector<Case> cases = {
      {"onpinb_0", {FindingKind::OperandNotHex, FindingKind::MissingOperand}, 8, 1, 1, 1,
       ": the line ends inside the operand; 1 byte is missing, and every later address shifts back by 1",
       "строка кончается внутри операнда: не хватает одного байта, все следующие адреса сдвигаются на 1 байт назад"},
      {"configd_5", {FindingKind::OperandNotHex, FindingKind::MissingOperand}, 9, 1, 1, 1, nullptr},
      {"goto_F5", {FindingKind::OperandEmpty, FindingKind::MissingOperand}, 8, 0, 1, 2, nullptr},
      {"pause_", {FindingKind::OperandEmpty, FindingKind::MissingOperand}, 7, 0, 1, 1, nullptr},
      {"pause", {FindingKind::OperandEmpty, FindingKind::MissingOperand}, 6, 0, 1, 1, nullptr},
      {"goto_0", {FindingKind::OperandNotHex, FindingKind::MissingOperand, FindingKind::OperandEmpty}, 6, 1, 2, 1,
       ": the line ends inside the operand; 2 bytes are missing, and every later address shifts back by 2",
       "строка кончается внутри операнда: не хватает двух байтов, все следующие адреса сдвигаются на 2 байта назад"},
      {"goto_zz1", {FindingKind::OperandNotHex, FindingKind::OperandNotHex, FindingKind::MissingOperand}, 8, 1, 2, 1,
       nullptr},
  };
  for (const Case& c : cases) {
    ProgramAnalysis analysis;
    analysis.reset({c.line, "stop"});
    const auto found = analysis.findings(0);
    std::vector<FindingKind> kinds;
    for (const Finding& f : found) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, c.kinds) << c.line;
    ASSERT_FALSE(found.empty());
    const auto missing = std::ranges::find(found, FindingKind::MissingOperand, &Finding::kind);
    ASSERT_NE(missing, found.end()) << c.line;
    const Finding& f = *missing;
    EXPECT_EQ(f.column, c.column) << c.line;
    EXPECT_EQ(f.length, c.length) << c.line;
    EXPECT_EQ(f.missing, c.missing) << c.line;
    if (c.english) {
      EXPECT_EQ(kvalto::FindingText(f, c.line), c.english) << c.line;
    }
    if (c.russian) {
      EXPECT_EQ(kvalto::FindingTextRu(f, c.line), c.russian) << c.line;
    }
    EXPECT_EQ(analysis.line(0).count, c.count) << c.line;
    // The next command stands where the short one's bytes end.
    EXPECT_EQ(analysis.line(1).address, c.count) << c.line;
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].column, found[i].column) << c.line;
  }
  // A line whose operand columns are all there is not short, whatever they hold.
  ProgramAnalysis analysis;
  analysis.reset({"pause_6 "});
  ASSERT_EQ(analysis.findings(0).size(), 1U);
  EXPECT_EQ(analysis.findings(0)[0].kind, FindingKind::OperandNotHex);
}

// The parts a line is coloured by, cut at the line's end.
TEST(ProgramAnalysisTest, PartsOfALine) {
  using kvalto::ColumnSpan;
  struct Case {
    std::string line;
    ColumnSpan mnemonic;
    std::vector<ColumnSpan> operands;
    ColumnSpan rest;
  };
  const std::vector<Case> cases = {
      {"pause_64 wait", {1, 5}, {{7, 2}}, {9, 5}},
      {"goto_00F5", {1, 4}, {{6, 2}, {8, 2}}, {10, 0}},
      {"goto_F5", {1, 4}, {{6, 2}, {8, 0}}, {8, 0}},
      {"onpinb_0", {1, 6}, {{8, 1}}, {9, 0}},
      {"pause", {1, 5}, {{6, 0}}, {6, 0}},
      {"incd  remark", {1, 4}, {}, {5, 8}},
      {"stopwatch", {1, 4}, {}, {5, 5}},
      {"; a remark", {1, 0}, {}, {1, 10}},
      {"", {1, 0}, {}, {1, 0}},
  };
  for (const Case& c : cases) {
    const kvalto::LineParts parts = kvalto::PartsOfLine(c.line, kvalto::EncodeLine(c.line).command);
    EXPECT_EQ(parts.mnemonic, c.mnemonic) << c.line;
    ASSERT_EQ(parts.operandCount, static_cast<int>(c.operands.size())) << c.line;
    for (std::size_t b = 0; b < c.operands.size(); ++b) EXPECT_EQ(parts.operands[b], c.operands[b]) << c.line << b;
    EXPECT_EQ(parts.rest, c.rest) << c.line;
  }
}

// Addresses, counts and bytes per line; lines without a command stand
// where the next command would.
TEST(ProgramAnalysisTest, AddressesAndBytes) {
  ProgramAnalysis analysis;
  analysis.reset({"// start", "pause_64", "goto_0102", "", "stop", "onpinb_0", "nop"});
  const std::vector<std::uint32_t> addresses = {0, 0, 2, 5, 5, 6, 7};
  const std::vector<std::uint8_t> counts = {0, 2, 3, 0, 1, 1, 1};
  for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
    EXPECT_EQ(analysis.line(i).address, addresses[i]) << i;
    EXPECT_EQ(analysis.line(i).count, counts[i]) << i;
  }
  EXPECT_EQ(analysis.line(1).bytes, (std::array<std::uint8_t, 3>{0x1B, 0x64, 0}));
  EXPECT_EQ(analysis.line(2).bytes, (std::array<std::uint8_t, 3>{0x03, 0x01, 0x02}));
  EXPECT_EQ(analysis.line(1).command->mnemonic, "pause");
  EXPECT_EQ(analysis.line(0).command, nullptr);
  EXPECT_EQ(analysis.imageSize(), 8U);
  EXPECT_EQ(analysis.lineAt(0), 1U);
  EXPECT_EQ(analysis.lineAt(5), 4U);
  EXPECT_EQ(analysis.lineAt(3), std::nullopt);
  EXPECT_EQ(analysis.lineAt(8), std::nullopt);
  EXPECT_EQ(analysis.lineCovering(3), 2U);
  EXPECT_EQ(analysis.lineCovering(2), 2U);
  EXPECT_EQ(analysis.lineCovering(8), std::nullopt);
}

// The analysis' own lines make the image that the plain reading of each line
// (ReadLine and CommandBytes) gives, and each byte knows its line.
TEST(ProgramAnalysisTest, ItsLinesCompileToItsBytes) {
  ProgramAnalysis analysis;
  analysis.reset({"pause_64", "; remark", "goto_0000", "onpinb_0", "INCD", "stop"});
  analysis.replaceLines(1, 1, {"incd", "", "lcdout_4"});
  std::vector<std::uint8_t> plain;
  kvalto::LineMap plainLines;
  for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
    const kvalto::LineCommand read = kvalto::ReadLine(analysis.text(i));
    if (!read) continue;
    std::array<std::uint8_t, 3> bytes{};
    const int count = kvalto::CommandBytes(read, bytes);
    plain.insert(plain.end(), bytes.begin(), bytes.begin() + count);
    plainLines.insert(plainLines.end(), static_cast<std::size_t>(count), static_cast<std::uint32_t>(i + 1));
  }
  const kvalto::ProgramImage image = kvalto::ImageOf(analysis);
  EXPECT_EQ(image.bytes, plain);
  EXPECT_EQ(image.lines, plainLines);
  EXPECT_EQ(image.bytes.size(), analysis.imageSize());
}

// Where a goto lands, with a 24C01's 128 bytes as the capacity where given.
TEST(ProgramAnalysisTest, JumpTargets) {
  // 0: stop (0), 1: pause_64 (1-2), 2: the goto (3-5), 3: remark, 4: nop (6); 7 bytes.
  struct Case {
    std::string jump;
    bool chip;
    JumpLanding landing;
    std::size_t line;
    const char* english;
  };
  const std::vector<Case> cases = {
      {"goto_0001", false, JumpLanding::OnCommand, 1, nullptr},
      {"goto_0003", false, JumpLanding::OnCommand, 2, nullptr},
      {"goto_0006", false, JumpLanding::OnCommand, 4, nullptr},
      {"goto_0002", false, JumpLanding::InsideCommand, 1, ": address 0002 is not the first byte of a command"},
      {"goto_0005", false, JumpLanding::InsideCommand, 2, nullptr},
      {"goto_0007", false, JumpLanding::PastEnd, kvalto::NoLine,
       ": address 0007 is past the end of the image (7 bytes)"},
      {"goto_0080", false, JumpLanding::PastEnd, kvalto::NoLine, nullptr},
      {"goto_007F", true, JumpLanding::PastEnd, kvalto::NoLine, nullptr},
      {"goto_0080", true, JumpLanding::PastCapacity, kvalto::NoLine,
       ": address 0080 is past the capacity of the 24C01 (128 bytes)"},
      {"goto_FFFF", true, JumpLanding::PastCapacity, kvalto::NoLine, nullptr},
      {"goto_00", false, JumpLanding::Unknown, kvalto::NoLine, nullptr},
  };
  for (const Case& c : cases) {
    ProgramAnalysis analysis(c.chip ? std::optional<std::uint32_t>(128) : std::nullopt, c.chip ? "24C01" : "");
    analysis.reset({"stop", "pause_64", c.jump, "// remark", "nop"});
    const kvalto::JumpTarget target = analysis.jump(2);
    EXPECT_EQ(target.landing, c.landing) << c.jump;
    EXPECT_EQ(target.line, c.line) << c.jump;
    const auto found = analysis.findings(2);
    const bool judged = c.landing == JumpLanding::InsideCommand || c.landing == JumpLanding::PastEnd ||
                        c.landing == JumpLanding::PastCapacity;
    if (judged) {
      ASSERT_EQ(found.size(), 1U) << c.jump;
      EXPECT_EQ(found[0].column, 6U);
      EXPECT_EQ(found[0].length, 4U);
      if (c.english) {
        EXPECT_EQ(kvalto::FindingText(found[0], c.jump, analysis.chip()), c.english);
      }
    } else if (c.landing == JumpLanding::OnCommand) {
      EXPECT_TRUE(found.empty()) << c.jump;
    }
  }
  ProgramAnalysis analysis;
  analysis.reset({"stop", "pause_64"});
  EXPECT_EQ(analysis.jump(1).landing, JumpLanding::NotAJump);
}

TEST(ProgramAnalysisTest, RussianJumpTexts) {
  ProgramAnalysis analysis(128, "24C01");
  analysis.reset({"pause_64", "goto_0001", "goto_0100", "goto_0020"});
  EXPECT_EQ(analysis.findingTextsRu(1),
            std::vector<std::string>{"адрес 0001 — не первый байт команды (он внутри команды строки 1)"});
  EXPECT_EQ(analysis.findingTextsRu(2),
            std::vector<std::string>{"адрес 0100 лежит за пределами ёмкости 24C01 (байтов: 128)"});
  EXPECT_EQ(analysis.findingTextsRu(3),
            std::vector<std::string>{"адрес 0020 лежит за концом образа (байтов в образе: 11)"});
}

// Everything an analysis tells, for comparing two of them.
void expectSame(const ProgramAnalysis& got, const ProgramAnalysis& fresh, const std::string& where) {
  ASSERT_EQ(got.lineCount(), fresh.lineCount()) << where;
  EXPECT_EQ(got.imageSize(), fresh.imageSize()) << where;
  EXPECT_EQ(got.linesWithFindings(), fresh.linesWithFindings()) << where;
  EXPECT_EQ(got.commandCount(), fresh.commandCount()) << where;
  EXPECT_EQ(got.programSize(), fresh.programSize()) << where;
  for (std::size_t i = 0; i < got.lineCount(); ++i) {
    ASSERT_EQ(got.text(i), fresh.text(i)) << where << " line " << i;
    ASSERT_EQ(got.line(i), fresh.line(i)) << where << " line " << i;
    ASSERT_TRUE(std::ranges::equal(got.findings(i), fresh.findings(i)))
        << where << " line " << i << " \"" << got.text(i) << "\": " << testing::PrintToString(got.findingTexts(i))
        << " instead of " << testing::PrintToString(fresh.findingTexts(i));
    ASSERT_EQ(got.jump(i), fresh.jump(i)) << where << " line " << i;
  }
  for (std::uint32_t a = 0; a < fresh.imageSize() + 2; ++a) {
    ASSERT_EQ(got.lineAt(a), fresh.lineAt(a)) << where << " address " << a;
    ASSERT_EQ(got.lineCovering(a), fresh.lineCovering(a)) << where << " address " << a;
  }
  // The lines with findings, as the warnings are written from them, after
  // an edit or a chip change as after a reset.
  std::vector<std::size_t> withFindings, visited;
  for (std::size_t i = 0; i < fresh.lineCount(); ++i)
    if (!fresh.findings(i).empty()) withFindings.push_back(i);
  for (const ProgramAnalysis* a : {&got, &fresh}) {
    visited.clear();
    a->forEachLineWithFindings([&](std::size_t i) { visited.push_back(i); });
    EXPECT_EQ(visited, withFindings) << where;
  }
  // The image's bytes are the lines' bytes one after another.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < fresh.lineCount(); ++i)
    bytes.insert(bytes.end(), fresh.line(i).bytes.begin(), fresh.line(i).bytes.begin() + fresh.line(i).count);
  EXPECT_EQ(kvalto::ImageBytesOf(got), bytes) << where;
}

// Random edits through replaceLines give what a fresh analysis of the new
// text gives; the lines are drawn from a small set that makes jumps land
// on, inside and past commands as the addresses move.
TEST(ProgramAnalysisTest, EditsEqualAFreshAnalysis) {
  const std::vector<std::string> pool = {"stop",      "pause_64",  "goto_0000", "goto_0003", "goto_0004", "goto_000A",
                                         "goto_0010", "goto_F5",   "onpinb_0",  "// remark", "",          "INCD",
                                         "pause",     "goto_0001", "nop",       "goto_0002", "stopwatch", "lcdout_41"};
  std::mt19937 random(18);
  for (int round = 0; round < 100; ++round) {
    const bool chip = round % 3 == 0;
    ProgramAnalysis analysis(chip ? std::optional<std::uint32_t>(9) : std::nullopt, "24C01");
    std::vector<std::string> text;
    for (int i = 0; i < 8; ++i) text.push_back(pool[random() % pool.size()]);
    analysis.reset(text);
    for (int step = 0; step < 30; ++step) {
      const std::size_t first = random() % (text.size() + 1);
      const std::size_t removed = std::min<std::size_t>(random() % 4, text.size() - first);
      const std::vector<std::string> previous = text;
      std::vector<std::string> added;
      if (removed >= 2 && random() % 3 == 0) {
        // The replaced lines again, turned round, as moving a line up does:
        // the same bytes, their commands on other lines.
        added.assign(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - first - removed),
                     text.rend() - static_cast<std::ptrdiff_t>(first));
      } else {
        for (std::size_t k = random() % 4; k > 0; --k) added.push_back(pool[random() % pool.size()]);
      }
      text.erase(text.begin() + static_cast<std::ptrdiff_t>(first),
                 text.begin() + static_cast<std::ptrdiff_t>(first + removed));
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
      ProgramAnalysis before(analysis.capacity(), analysis.chip());
      before.reset(previous);
      analysis.replaceLines(first, removed, added);
      ProgramAnalysis fresh(analysis.capacity(), analysis.chip());
      fresh.reset(text);
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      expectSame(analysis, fresh, where);
      if (HasFatalFailure()) return;
      // What the update tells to repaint: every line put in, every other
      // line whose findings changed, and a range that holds every line
      // whose address moved.
      const auto changed = analysis.changedFindings();
      EXPECT_TRUE(std::ranges::is_sorted(changed)) << where;
      const kvalto::LineRange shifted = analysis.shiftedLines();
      const std::size_t end = first + added.size();
      for (std::size_t i = 0; i < text.size(); ++i) {
        const bool put = i >= first && i < end;
        const std::size_t old = i < first ? i : i - added.size() + removed;
        const bool findingsMoved = put || !std::ranges::equal(fresh.findings(i), before.findings(old));
        EXPECT_TRUE(!findingsMoved || std::ranges::binary_search(changed, i)) << where << " line " << i;
        const bool addressMoved = put || fresh.line(i).address != before.line(old).address;
        EXPECT_TRUE(!addressMoved || (i >= shifted.first && i < shifted.end)) << where << " line " << i;
      }
    }
  }
}

// Lines rewritten in one batch, mixed with edits that move the commands:
// mostly gotos' digits (no command moves), some with a remark that makes
// the line longer or shorter, some a command of another size (the batch
// then takes the lines' span anew). After each, the answers are a fresh
// analysis', the changes told cover every line whose findings changed,
// and the gotos stay where later edits find them.
// Rewrites on their own, and a change with the rewrites made in the same
// update (as following makes them), against a fresh analysis.
TEST(ProgramAnalysisTest, RewrittenLinesEqualAFreshAnalysis) {
  const std::vector<std::string> pool = {"stop", "pause_64", "goto_0000", "goto_0003", "goto_000A", "goto_F5",
                                         "// remark", "", "nop", "goto_0001", "lcdout_41", "onpinb_0"};
  const std::vector<std::string> digits = {"0000", "0001", "0002", "0003", "0005", "0009", "000C", "00ff", "0100"};
  std::mt19937 random(31);
  // Rewrites some lines of `text`, mostly gotos' digits, some changing the size.
  std::vector<std::string> rewritten;
  std::vector<kvalto::LineText> rewrites;
  const auto rewriteSome = [&](std::vector<std::string>& text) {
    rewritten.clear();
    rewrites.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (random() % 3 != 0) continue;
      std::string line = text[i];
      switch (random() % 8) {
      case 0: line = pool[random() % pool.size()]; break;  // may change the size
      case 1: line += " ; now longer"; break;
      case 2: line = line.substr(0, std::min<std::size_t>(line.size(), 9)); break;
      default:
        if (line.starts_with("goto_") && line.size() >= 9) line.replace(5, 4, digits[random() % digits.size()]);
      }
      rewritten.push_back(line);
      text[i] = line;
      rewrites.push_back({i, {}});
    }
    for (std::size_t k = 0; k < rewrites.size(); ++k) rewrites[k].text = rewritten[k];
  };
  for (int round = 0; round < 120; ++round) {
    ProgramAnalysis analysis(round % 3 == 0 ? std::optional<std::uint32_t>(9) : std::nullopt, "24C01");
    std::vector<std::string> text;
    for (int i = 0; i < 10; ++i) text.push_back(pool[random() % pool.size()]);
    analysis.reset(text);
    for (int step = 0; step < 20; ++step) {
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      const std::vector<std::string> previous = text;
      if (step % 2 == 1 || text.empty()) {
        // An edit that moves commands, as typing does between the batches;
        // every other one with rewrites of the text it made.
        const std::size_t first = random() % (text.size() + 1);
        const std::size_t removed = std::min<std::size_t>(random() % 3, text.size() - first);
        std::vector<std::string> added;
        for (std::size_t k = random() % 3; k > 0; --k) added.push_back(pool[random() % pool.size()]);
        text.erase(text.begin() + static_cast<std::ptrdiff_t>(first),
                   text.begin() + static_cast<std::ptrdiff_t>(first + removed));
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
        if (step % 4 == 1) {
          analysis.replaceLines(first, removed, added);
        } else {
          analysis.replaceAndRewriteLines(first, removed, added, [&](const ProgramAnalysis& now) {
            EXPECT_EQ(now.lineCount(), text.size()) << where;
            rewriteSome(text);
            return rewrites;
          });
          // Told as changed: the lines put in, the rewritten ones, and any
          // other line whose findings are not those it had.
          ProgramAnalysis before(analysis.capacity(), analysis.chip());
          before.reset(previous);
          const auto changed = analysis.changedFindings();
          EXPECT_TRUE(std::ranges::is_sorted(changed)) << where;
          for (std::size_t i = 0; i < text.size(); ++i) {
            const bool told = std::ranges::binary_search(changed, i);
            const bool rewrote = std::ranges::any_of(rewrites, [&](const kvalto::LineText& r) { return r.line == i; });
            const bool put = (i >= first && i < first + added.size()) || rewrote;
            if (put || !std::ranges::equal(analysis.findings(i),
                                           before.findings(i < first ? i : i - added.size() + removed))) {
              EXPECT_TRUE(told) << where << " line " << i;
            }
          }
        }
      } else {
        rewriteSome(text);
        ProgramAnalysis before(analysis.capacity(), analysis.chip());
        before.reset(previous);
        analysis.rewriteLines(rewrites);
        ProgramAnalysis fresh(analysis.capacity(), analysis.chip());
        fresh.reset(text);
        const auto changed = analysis.changedFindings();
        EXPECT_TRUE(std::ranges::is_sorted(changed)) << where;
        for (std::size_t i = 0; i < text.size(); ++i)
          EXPECT_TRUE(std::ranges::equal(fresh.findings(i), before.findings(i)) ||
                      std::ranges::binary_search(changed, i))
              << where << " line " << i;
        for (const kvalto::LineText& r : rewrites) {
          EXPECT_TRUE(std::ranges::binary_search(changed, r.line)) << where << " line " << r.line;
          EXPECT_TRUE(r.line >= analysis.shiftedLines().first && r.line < analysis.shiftedLines().end) << where;
        }
      }
      ProgramAnalysis fresh(analysis.capacity(), analysis.chip());
      fresh.reset(text);
      expectSame(analysis, fresh, where);
      if (HasFatalFailure()) return;
    }
  }
}

// The line where the image stops fitting the chip, rewritten with a longer
// text: its finding keeps its place and covers the line as it now stands.
TEST(ProgramAnalysisTest, RewritingTheLinePastTheChipsEnd) {
  ProgramAnalysis analysis(std::uint32_t{4}, "24C01");
  analysis.reset({"pause_64", "goto_0000", "stop"});
  ASSERT_EQ(analysis.pastChipEndLine(), 1U);
  const std::string longer = "goto_0002 ; back to the start";
  analysis.rewriteLines(std::vector<kvalto::LineText>{{1, longer}});
  ProgramAnalysis fresh(std::uint32_t{4}, "24C01");
  fresh.reset({"pause_64", longer, "stop"});
  expectSame(analysis, fresh, "rewritten");
  EXPECT_EQ(analysis.findings(1).front().length, longer.size());
}

// Lines out of order or past the text are refused, and the text is kept.
TEST(ProgramAnalysisTest, RewritesOutOfOrderAreRefused) {
  ProgramAnalysis analysis;
  analysis.reset({"goto_0000", "goto_0000"});
  const std::string other = "goto_0003";
  for (const std::vector<kvalto::LineText>& rewrites :
       {std::vector<kvalto::LineText>{{1, other}, {0, other}}, std::vector<kvalto::LineText>{{1, other}, {1, other}},
        std::vector<kvalto::LineText>{{2, other}}}) {
    EXPECT_THROW(analysis.rewriteLines(rewrites), std::invalid_argument);
    EXPECT_EQ(analysis.text(0), "goto_0000");
    EXPECT_EQ(analysis.text(1), "goto_0000");
  }
}

// Rewrites refused after a change made in the same update leave the
// change made and judged.
TEST(ProgramAnalysisTest, RefusedRewritesAfterAChangeKeepTheChange) {
  ProgramAnalysis analysis;
  analysis.reset({"goto_0003", "stop", "nop"});
  const std::string other = "goto_0004";
  const std::vector<kvalto::LineText> rewrites = {{0, other}, {0, other}};
  EXPECT_THROW(analysis.replaceAndRewriteLines(0, 0, {"nop"}, [&](const ProgramAnalysis&) { return rewrites; }),
               std::invalid_argument);
  ProgramAnalysis fresh;
  fresh.reset({"nop", "goto_0003", "stop", "nop"});
  expectSame(analysis, fresh, "refused");
  // Rewrites or patches that cannot even be given: the change is kept and
  // its update ended, so that the next change is judged as ever.
  for (const bool patching : {false, true}) {
    ProgramAnalysis failed;
    failed.reset({"goto_0003", "stop", "nop"});
    const auto fail = [](const ProgramAnalysis&) -> const std::vector<kvalto::LineText>& {
      throw std::runtime_error("no rewrites");
    };
    const auto failPatch = [](const ProgramAnalysis&) -> const std::vector<kvalto::JumpPatch>& {
      throw std::runtime_error("no patches");
    };
    if (patching) {
      EXPECT_THROW(failed.replaceAndPatchJumps(0, 0, {"nop"}, failPatch), std::runtime_error);
    } else {
      EXPECT_THROW(failed.replaceAndRewriteLines(0, 0, {"nop"}, fail), std::runtime_error);
    }
    expectSame(failed, fresh, patching ? "patches not given" : "rewrites not given");
    failed.replaceLines(3, 1, {"stop"});
    ProgramAnalysis then;
    then.reset({"nop", "goto_0003", "stop", "stop"});
    expectSame(failed, then, patching ? "a change after patches not given" : "a change after rewrites not given");
  }
}

// Gotos' operands patched, on their own and after a change in the same
// update (as following makes them), against a fresh analysis: digits of
// either case, gotos inside commands, past the image and past the chip's
// end, and target hints that are wrong.
TEST(ProgramAnalysisTest, PatchedJumpsEqualAFreshAnalysis) {
  const std::vector<std::string> pool = {"stop", "pause_64", "goto_0000", "goto_0003", "goto_000a", "goto_F5",
                                         "// remark", "", "nop", "goto_0001 ; back", "lcdout_41", "onpinb_0"};
  const std::vector<std::string> digits = {"0000", "0001", "0002", "0003", "0005", "0009", "000C", "00ff", "FFFF"};
  std::mt19937 random(4);
  std::vector<kvalto::JumpPatch> patches;
  const auto patchSome = [&](const ProgramAnalysis& now, std::vector<std::string>& text) {
    patches.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (now.line(i).count != 3 || random() % 2 == 0) continue;
      const std::string& d = digits[random() % digits.size()];
      text[i].replace(5, 4, d);
      kvalto::JumpPatch& patch = patches.emplace_back();
      patch.line = i;
      std::copy_n(d.begin(), 4, patch.digits.begin());
      patch.target = random() % 2 == 0 ? kvalto::NoLine : random() % text.size();
    }
  };
  for (int round = 0; round < 100; ++round) {
    ProgramAnalysis analysis(round % 3 == 0 ? std::optional<std::uint32_t>(9) : std::nullopt, "24C01");
    std::vector<std::string> text;
    for (int i = 0; i < 10; ++i) text.push_back(pool[random() % pool.size()]);
    analysis.reset(text);
    for (int step = 0; step < 16; ++step) {
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      ProgramAnalysis before(analysis.capacity(), analysis.chip());
      before.reset(text);
      std::size_t first = 0, removed = 0, added = 0;
      if (step % 2 == 1) {
        first = random() % (text.size() + 1);
        removed = std::min<std::size_t>(random() % 3, text.size() - first);
        std::vector<std::string> lines;
        for (std::size_t k = random() % 3; k > 0; --k) lines.push_back(pool[random() % pool.size()]);
        added = lines.size();
        text.erase(text.begin() + static_cast<std::ptrdiff_t>(first),
                   text.begin() + static_cast<std::ptrdiff_t>(first + removed));
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(first), lines.begin(), lines.end());
        analysis.replaceAndPatchJumps(first, removed, lines, [&](const ProgramAnalysis& now) {
          patchSome(now, text);
          return patches;
        });
      } else {
        patchSome(analysis, text);
        analysis.patchJumps(patches);
      }
      ProgramAnalysis fresh(analysis.capacity(), analysis.chip());
      fresh.reset(text);
      expectSame(analysis, fresh, where);
      // Told as changed: the lines put in and patched, and any other line
      // whose findings are not those it had.
      const auto changed = analysis.changedFindings();
      EXPECT_TRUE(std::ranges::is_sorted(changed)) << where;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const bool patched = std::ranges::any_of(patches, [&](const kvalto::JumpPatch& p) { return p.line == i; });
        const bool put = (i >= first && i < first + added) || patched;
        if (put || !std::ranges::equal(fresh.findings(i), before.findings(i < first ? i : i - added + removed))) {
          EXPECT_TRUE(std::ranges::binary_search(changed, i)) << where << " line " << i;
        }
        if (patched) {
          EXPECT_TRUE(i >= analysis.shiftedLines().first && i < analysis.shiftedLines().end) << where << " line " << i;
        }
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Patches that are not of a goto's two address bytes are refused and the
// text is kept; after a change in the same update, the change is made.
TEST(ProgramAnalysisTest, PatchesOfNoGotosOperandAreRefused) {
  const std::vector<std::string> program = {"goto_0000", "goto_F5", "stop", "goto_0003"};
  const auto patch = [](std::size_t line, const char* digits) {
    kvalto::JumpPatch p;
    p.line = line;
    std::copy_n(digits, 4, p.digits.begin());
    return p;
  };
  const std::vector<std::vector<kvalto::JumpPatch>> refused = {
      {patch(3, "0004"), patch(0, "0004")},  // out of order
      {patch(0, "0004"), patch(0, "0004")},  // twice
      {patch(4, "0004")},                    // past the text
      {patch(1, "0004")},                    // a goto with one byte
      {patch(2, "0004")},                    // no goto
      {patch(0, "00G4")},                    // no hex digit
  };
  ProgramAnalysis fresh;
  fresh.reset(program);
  for (std::size_t k = 0; k < refused.size(); ++k) {
    ProgramAnalysis analysis;
    analysis.reset(program);
    EXPECT_THROW(analysis.patchJumps(refused[k]), std::invalid_argument) << "case " << k;
    expectSame(analysis, fresh, "case " + std::to_string(k));
    // The change keeps the line count, so that each patch stays refused.
    EXPECT_THROW(analysis.replaceAndPatchJumps(2, 1, {"nop"}, [&](const ProgramAnalysis&) { return refused[k]; }),
                 std::invalid_argument)
        << "case " << k;
    std::vector<std::string> changed = program;
    changed[2] = "nop";
    ProgramAnalysis freshChanged;
    freshChanged.reset(changed);
    expectSame(analysis, freshChanged, "changed, case " + std::to_string(k));
  }
}

// A whole text read at once gives the analysis of its lines one by one,
// split at CR LF, a lone CR and a lone LF, ended by a NUL, without a last
// empty line after a closing break.
TEST(ProgramAnalysisTest, AWholeTextEqualsItsLines) {
  const struct {
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"incd", {"incd"}},
      {"pause_64\r\ngoto_0000\rINCD\n\nstop\n", {"pause_64", "goto_0000", "INCD", "", "stop"}},
      {"incd\r\r\ngoto_0009\r", {"incd", "", "goto_0009"}},
      {std::string_view("incd\nstop\0goto_0000\n", 21), {"incd", "stop"}},
      // Long enough for the block reader, a jump into a command near its end.
      {"pause_64\npause_64\npause_64\npause_64\npause_64\npause_64\npause_64\npause_64\ngoto_0001\nonpinb_0",
       {"pause_64", "pause_64", "pause_64", "pause_64", "pause_64", "pause_64", "pause_64", "pause_64", "goto_0001",
        "onpinb_0"}},
  };
  for (const auto& c : cases) {
    const std::string where = testing::PrintToString(std::string(c.text));
    ProgramAnalysis whole(std::uint32_t{16}, "24C01"), lines(std::uint32_t{16}, "24C01");
    whole.resetText(std::string(c.text));
    lines.reset(c.lines);
    expectSame(whole, lines, where);
  }
}

// A long text of every kind of line, read whole, gives what its lines give
// one by one and what the same lines put in by an edit give: lines with
// findings and gotos (landing on, inside and past commands) in every block
// of the reader, under all three line breaks, and a last line without one.
TEST(ProgramAnalysisTest, ALongTextEqualsItsLines) {
  const std::array<std::string, 14> kinds = {"pause_64",  "goto_0010", "incd",      "pause_6",   "goto_0003",
                                             "INCD",      "",          "; remark",  "gotox0002", "lcdout_4",
                                             "goto_F000", "stopwatch", "portbwrite_A5", "  incb"};
  const std::array<std::string_view, 3> breaks = {"\n", "\r\n", "\r"};
  std::mt19937 random(27);
  for (const std::optional<std::uint32_t> capacity : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(512)}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) lines.push_back(kinds[random() % kinds.size()]);
    lines.back() = "stop";
    // A lone CR before an empty line and the LF after it would be one CR LF.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (i + 1 == lines.size()) break;
      const std::string_view lineBreak = breaks[random() % breaks.size()];
      text += lines[i + 1].empty() && lineBreak == "\r" ? "\n" : lineBreak;
    }
    const std::string where = capacity ? "with a chip" : "without a chip";
    ProgramAnalysis whole(capacity, "24C04"), oneByOne(capacity, "24C04"), edited(capacity, "24C04");
    whole.resetText(text);
    oneByOne.reset(lines);
    edited.replaceLines(0, 0, lines);
    expectSame(whole, oneByOne, where + ", one by one");
    expectSame(whole, edited, where + ", by an edit");
    EXPECT_GT(whole.linesWithFindings(), 500U) << where;
  }
}

// The count of line ends a fresh analysis makes its room by, sixteen bytes
// at a time, against the same count a byte at a time: every place of a CR,
// an LF and a CR LF, also across two scans and across the runs of scans
// whose counts are summed, from every start in memory.
TEST(ProgramAnalysisTest, LineEndsAreCountedExactly) {
  std::mt19937 random(31);
  const std::array<char, 4> bytes = {'\r', '\n', 'a', '\0'};
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                 std::size_t{33}, std::size_t{16 * 255 + 1}, std::size_t{16 * 255 + 2}, std::size_t{9000}}) {
    for (int round = 0; round < 20; ++round) {
      std::string text(size + 16, 'a');
      // Nothing but LFs first: every byte ends a line.
      for (char& c : text) c = round == 0 ? '\n' : bytes[random() % (round % 2 ? 4 : 2)];
      for (std::size_t from = 0; from < 16; ++from)
        ASSERT_EQ(kvalto::internal::CountLineEnds(text.data() + from, size),
                  kvalto::internal::LineEndsByByte(text.data() + from, size))
            << "size " << size << ", from " << from << ", round " << round;
    }
  }
}

// A copy answers as its original, and each then takes its own edits (the
// editor keeps the analysis before a step to compare with).
TEST(ProgramAnalysisTest, ACopyAnswersAsTheOriginalAndKeepsItsOwnEdits) {
  const std::string text = "goto_0003\npause_6\nincd\ngoto_0001\n";
  ProgramAnalysis original;
  original.resetText(text);
  ProgramAnalysis copy = original;
  expectSame(copy, original, "a copy");
  copy.replaceLines(0, 1, {"stop"});
  ProgramAnalysis fresh;
  fresh.resetText(text);
  expectSame(original, fresh, "the original after its copy's edit");
}

// Edits that leave far more text behind them than the lines hold: the
// room they leave is given back, and every line keeps its text.
TEST(ProgramAnalysisTest, ManyEditsOfLongLinesKeepEveryText) {
  const std::string remark = "; " + std::string(1000, 'r');
  std::vector<std::string> text = {"pause_64", remark, "goto_0000", remark + "x", "stop"};
  ProgramAnalysis analysis;
  analysis.reset(text);
  for (int round = 0; round < 300; ++round) {
    const std::size_t line = 1 + 2 * static_cast<std::size_t>(round % 2);
    text[line] = remark + std::to_string(round);
    analysis.replaceLines(line, 1, {text[line]});
  }
  ProgramAnalysis fresh;
  fresh.reset(text);
  expectSame(analysis, fresh, "after 300 edits");
}

// A fresh analysis keeps its findings apart from those an edit makes: it
// must give what the same lines put in by edits give, and its lines must
// take edits like any other. Gotos with findings of their own besides
// their jump's, several findings on a line, and the line where the image
// stops fitting the chip.
TEST(ProgramAnalysisTest, AFreshAnalysisEqualsOneMadeByEdits) {
  const std::vector<std::string> text = {"pause_6",  "gotox0002", "INCD",     "stopwatch", "gotox0040",
                                         "pause_zz", "goto_0003", "lcdout_4", "gotoo0000", "goto_0002"};
  for (const std::optional<std::uint32_t> capacity : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(9)}) {
    const std::string where = capacity ? "with a chip" : "without a chip";
    ProgramAnalysis edited(capacity, "24C01");
    edited.replaceLines(0, 0, text);
    ProgramAnalysis fresh(capacity, "24C01");
    fresh.reset(text);
    expectSame(fresh, edited, where);
    ASSERT_EQ(fresh.findings(1).size(), 2U) << where;
    EXPECT_EQ(fresh.findings(1)[0].kind, FindingKind::SeparatorTaken) << where;
    EXPECT_EQ(fresh.findings(1)[1].kind, FindingKind::JumpInsideCommand) << where;
    // Each line edited in turn, and then a line put before them all, which
    // moves every address and judges every goto anew.
    for (std::size_t i = 0; i < text.size(); ++i) {
      fresh.replaceLines(i, 1, {text[i]});
      expectSame(fresh, edited, where + ", line " + std::to_string(i) + " edited");
    }
    ProgramAnalysis again(capacity, "24C01");
    again.reset(text);
    again.replaceLines(0, 0, {"stop"});
    edited.replaceLines(0, 0, {"stop"});
    expectSame(again, edited, where + ", a line put before");
  }
}

// The counts the Information command reports: a command counts its whole
// size even where an operand byte is missing; an edit keeps them.
TEST(ProgramAnalysisTest, CommandCountAndProgramSize) {
  ProgramAnalysis analysis;
  analysis.reset({"pause_64", "; remark", "goto_00", "onpinb_", "INCD", "stop"});
  EXPECT_EQ(analysis.commandCount(), 4U);
  EXPECT_EQ(analysis.programSize(), 2U + 3U + 2U + 1U);
  EXPECT_EQ(analysis.imageSize(), 2U + 2U + 1U + 1U);
  analysis.replaceLines(0, 2, {"incd"});
  EXPECT_EQ(analysis.commandCount(), 4U);
  EXPECT_EQ(analysis.programSize(), 1U + 3U + 2U + 1U);
}

// A command that moves among the replaced lines, at the same address: a
// jump into it lands where it did, and its finding names the new line.
TEST(ProgramAnalysisTest, AJumpIntoACommandFollowsItsLine) {
  ProgramAnalysis analysis;
  analysis.reset({"", "pause_64", "goto_0001"});
  ASSERT_EQ(analysis.findings(2)[0].targetLine, 1U);
  analysis.replaceLines(0, 2, {"pause_64", ""});
  ProgramAnalysis fresh;
  fresh.reset({"pause_64", "", "goto_0001"});
  expectSame(analysis, fresh, "moved up");
  EXPECT_EQ(analysis.findings(2)[0].targetLine, 0U);
  EXPECT_EQ(analysis.findingTextsRu(2),
            std::vector<std::string>{"адрес 0001 — не первый байт команды (он внутри команды строки 1)"});
}

// A range past the text's end is cut to it: lines given there are added
// at the end, and nothing past it is removed.
TEST(ProgramAnalysisTest, RangesPastTheEndAreCut) {
  ProgramAnalysis analysis;
  analysis.reset({"goto_0004", "stop"});
  analysis.replaceLines(7, 3, {"pause_64"});
  analysis.replaceLines(1, 9, {"nop", "stop"});
  ProgramAnalysis fresh;
  fresh.reset({"goto_0004", "nop", "stop"});
  expectSame(analysis, fresh, "cut");
  EXPECT_EQ(analysis.jump(0).line, 2U);
}

// A chip chosen later judges every jump anew, as one chosen at the start.
TEST(ProgramAnalysisTest, ChangingTheChip) {
  const std::vector<std::string> text = {"goto_0080", "goto_0003", "pause_64", "goto_0000"};
  ProgramAnalysis analysis;
  analysis.reset(text);
  EXPECT_EQ(analysis.findings(0)[0].kind, FindingKind::JumpPastEnd);
  analysis.setCapacity(128, "24C01");
  ProgramAnalysis fresh(128, "24C01");
  fresh.reset(text);
  expectSame(analysis, fresh, "24C01");
  EXPECT_EQ(analysis.findings(0)[0].kind, FindingKind::JumpPastCapacity);
  EXPECT_EQ(std::vector<std::size_t>(analysis.changedFindings().begin(), analysis.changedFindings().end()),
            std::vector<std::size_t>{0});
}

// The image must fit the chip chosen, else the largest: the first line whose
// bytes end past it has the finding, a command that straddles the end
// included; a full chip is no fault, and later lines have none of it.
TEST(ProgramAnalysisTest, TheLineWhereTheImageStopsFittingTheChip) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> capacity;
    std::string chip;
    std::size_t pauses;    // two bytes each
    const char* tail;      // then this line, if any
    std::size_t expected;  // 0-based line with the finding, NoLine for none
    const char* text;
  };
  const Case cases[] = {
      {"24C01 exactly full", 128, "24C01", 64, nullptr, kvalto::NoLine, ""},
      {"24C01 one byte over", 128, "24C01", 64, "stop", 64,
       ": the command at 0080 ends past the end of the 24C01 (128 bytes); the image does not fit the chip"},
      {"24C01 a goto across the end", 128, "24C01", 63, "goto_0000", 63,
       ": the command at 007E ends past the end of the 24C01 (128 bytes); the image does not fit the chip"},
      {"24C01 a goto that ends at the end", 128, "24C01", 62, "goto_0000", kvalto::NoLine, ""},
      {"24C02 a goto right past the end", 256, "24C02", 128, "goto_0000", 128, ""},
      {"no chip: the 24C512 exactly full", std::nullopt, "", 32768, nullptr, kvalto::NoLine, ""},
      {"no chip: one byte over the 24C512", std::nullopt, "", 32768, "stop", 32768,
       ": the command at 10000 ends past the end of the 24C512 (65536 bytes); the image does not fit the chip"},
      {"no chip: a goto across the 24C512's end", std::nullopt, "", 32767, "goto_0000", 32767, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> text(c.pauses, "pause_64");
    if (c.tail) text.emplace_back(c.tail);
    // Lines past the end: a remark, and a command that does not fit either.
    text.emplace_back("// remark");
    if (c.expected != kvalto::NoLine) text.emplace_back("stop");
    ProgramAnalysis analysis(c.capacity, c.chip);
    analysis.reset(text);
    EXPECT_EQ(analysis.fitCapacity(), c.capacity.value_or(65536));
    EXPECT_EQ(analysis.pastChipEndLine(), c.expected);
    std::size_t found = kvalto::NoLine;
    for (std::size_t i = 0; i < analysis.lineCount(); ++i)
      for (const Finding& f : analysis.findings(i))
        if (f.kind == FindingKind::PastChipEnd) {
          EXPECT_EQ(found, kvalto::NoLine) << "a second line " << i;
          found = i;
        }
    EXPECT_EQ(found, c.expected);
    if (found == kvalto::NoLine) {
      EXPECT_EQ(analysis.linesWithFindings(), 0u);
      continue;
    }
    EXPECT_EQ(analysis.linesWithFindings(), 1u);
    const Finding& f = analysis.findings(found)[0];
    EXPECT_EQ(f.column, 1u);
    EXPECT_EQ(f.bytes, c.capacity.value_or(65536));
    if (*c.text) {
      EXPECT_EQ(kvalto::FindingText(f, analysis.text(found), analysis.chip()), c.text);
    }
  }
}

// The finding follows edits and the chip: it moves to the line where the
// image now stops fitting, goes when it fits, keeps its place beside a
// jump's finding on the same line, and each change is told.
TEST(ProgramAnalysisTest, ThePastChipEndFindingFollowsEditsAndTheChip) {
  std::vector<std::string> text(64, "pause_64");
  text.back() = "goto_0200";  // 126..128: the goto straddles the 24C01's end and lands past it
  ProgramAnalysis analysis(128, "24C01");
  analysis.reset(text);
  ASSERT_EQ(analysis.pastChipEndLine(), 63u);
  ASSERT_EQ(analysis.findings(63).size(), 2u);
  EXPECT_EQ(analysis.findings(63)[0].kind, FindingKind::PastChipEnd);
  EXPECT_EQ(analysis.findings(63)[1].kind, FindingKind::JumpPastCapacity);
  EXPECT_EQ(analysis.findingTextsRu(63)[0],
            "команда по адресу 007E выходит за конец 24C01 (байтов: 128); образ не помещается в микросхему");

  const auto expectFresh = [&](const char* where) {
    ProgramAnalysis fresh(analysis.capacity(), analysis.chip());
    fresh.reset(text);
    EXPECT_EQ(analysis.pastChipEndLine(), fresh.pastChipEndLine()) << where;
    EXPECT_EQ(analysis.linesWithFindings(), fresh.linesWithFindings()) << where;
    for (std::size_t i = 0; i < text.size(); ++i)
      EXPECT_TRUE(std::ranges::equal(analysis.findings(i), fresh.findings(i))) << where << " line " << i;
  };
  const auto changed = [&] { return std::vector<std::size_t>(analysis.changedFindings().begin(), analysis.changedFindings().end()); };

  // Three bytes more before it: the pause before the goto now crosses the end.
  text.insert(text.begin(), "goto_0000");
  analysis.replaceLines(0, 0, {"goto_0000"});
  expectFresh("three bytes more");
  EXPECT_EQ(analysis.pastChipEndLine(), 63u);
  EXPECT_EQ(analysis.findings(64).size(), 1u) << "the goto keeps its own";
  EXPECT_TRUE(std::ranges::binary_search(changed(), 63u));
  EXPECT_TRUE(std::ranges::binary_search(changed(), 64u)) << "the line the finding left";

  // Two lines fewer: it fits.
  text.erase(text.begin(), text.begin() + 2);
  analysis.replaceLines(0, 2, {});
  expectFresh("two lines fewer");
  EXPECT_EQ(analysis.pastChipEndLine(), kvalto::NoLine);

  // The line with it replaced, then a larger chip, then none: the 24C512.
  text.insert(text.begin(), {"pause_64", "pause_64"});
  analysis.replaceLines(0, 0, {"pause_64", "pause_64"});
  expectFresh("over again");
  ASSERT_NE(analysis.pastChipEndLine(), kvalto::NoLine);
  const std::size_t over = analysis.pastChipEndLine();
  text[over] = "nop";
  analysis.replaceLines(over, 1, {"nop"});
  expectFresh("its line replaced");
  analysis.setCapacity(256, "24C02");
  expectFresh("24C02");
  EXPECT_EQ(analysis.pastChipEndLine(), kvalto::NoLine);
  EXPECT_TRUE(std::ranges::binary_search(changed(), over));
  analysis.setCapacity(std::nullopt);
  expectFresh("no chip");
  EXPECT_EQ(analysis.fitCapacity(), 65536u);
}

}  // namespace
