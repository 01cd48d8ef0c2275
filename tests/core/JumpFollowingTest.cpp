// Jumps that follow their commands, checked against a plain reference: the
// lines carry identities through each edit, the reference recomputes every
// address from scratch and puts each goto back on the command it landed on.
#include "JumpFollowing.h"

#include "LineReader.h"
#include "ProgramAnalysis.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kvalto {
namespace {

struct Line {
  int id;
  std::string text;
};
using Program = std::vector<Line>;

// One edit: lines [first, first+removed) give way to `added`; an added line
// with an id of 0 or more is the old line of that id, carried (as a Return
// typed before it carries it down).
struct Edit {
  std::size_t first;
  std::size_t removed;
  std::vector<Line> added;
  bool atLineStart = false;
};
// An edit step: edits the user makes in one go, such as the keystrokes of a
// typed word.
using Step = std::vector<Edit>;

Program make(const std::vector<std::string>& lines) {
  Program program;
  for (const std::string& text : lines) program.push_back({static_cast<int>(program.size()), text});
  return program;
}

std::vector<std::string> textsOf(const Program& program) {
  std::vector<std::string> texts;
  for (const Line& line : program) texts.push_back(line.text);
  return texts;
}

// Addresses as the compile counts them, byte by converted byte.
std::vector<std::uint32_t> addressesOf(const Program& program) {
  std::vector<std::uint32_t> addresses;
  std::uint32_t at = 0;
  for (const Line& line : program) {
    addresses.push_back(at);
    const LineCommand read = ReadLine(line.text);
    std::array<std::uint8_t, 3> bytes{};
    if (read) at += static_cast<std::uint32_t>(CommandBytes(read, bytes));
  }
  return addresses;
}

std::optional<std::uint32_t> gotoAddress(const std::string& text) {
  const LineCommand read = ReadLine(text);
  if (!read || read.command->kind != OperandKind::Address) return std::nullopt;
  std::array<std::uint8_t, 3> bytes{};
  if (CommandBytes(read, bytes) != 3) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
}

bool sameImageBytes(const std::string& a, const std::string& b) {
  std::array<std::uint8_t, 3> x{}, y{};
  const LineCommand ra = ReadLine(a), rb = ReadLine(b);
  if (!ra || !rb || ra.command != rb.command) return false;
  return CommandBytes(ra, x) == CommandBytes(rb, y) && x == y;
}

Program applied(const Program& program, const Edit& edit, int& nextId) {
  Program result(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(edit.first));
  for (Line line : edit.added) {
    if (line.id < 0) line.id = nextId++;
    result.push_back(line);
  }
  result.insert(result.end(), program.begin() + static_cast<std::ptrdiff_t>(edit.first + edit.removed), program.end());
  return result;
}

// The reference: each goto of the step's start that landed on the first
// byte of a command, and that the step neither typed nor removed, lands on
// that same command after it, if the command is still there with its bytes
// and its address fits four digits and the goto stands within 64 KiB.
std::vector<std::string> reference(const Program& start, const Step& step) {
  int nextId = 1000;
  Program now = start;
  for (const Edit& edit : step) now = applied(now, edit, nextId);
  const std::vector<std::uint32_t> before = addressesOf(start);
  std::map<std::uint32_t, int> commandAt;  // address -> id, for lines with a command
  for (std::size_t i = 0; i < start.size(); ++i)
    if (ReadLine(start[i].text)) commandAt.emplace(before[i], start[i].id);
  std::map<int, std::string> startText;
  for (const Line& line : start) startText[line.id] = line.text;
  const std::vector<std::uint32_t> after = addressesOf(now);
  std::map<int, std::size_t> lineOf;
  for (std::size_t i = 0; i < now.size(); ++i) lineOf[now[i].id] = i;

  std::vector<std::string> texts = textsOf(now);
  for (std::size_t i = 0; i < now.size(); ++i) {
    const int id = now[i].id;
    if (!startText.contains(id) || startText[id] != now[i].text) continue;
    const std::optional<std::uint32_t> address = gotoAddress(now[i].text);
    if (!address || !commandAt.contains(*address)) continue;
    const int target = commandAt[*address];
    if (!lineOf.contains(target) || !sameImageBytes(startText[target], now[lineOf[target]].text)) continue;
    const std::uint32_t moved = after[lineOf[target]];
    if (moved >= 0x10000 || after[i] >= 0x10000) continue;
    texts[i].replace(5, 4, JumpDigits(moved, texts[i].substr(5, 4)));
  }
  return texts;
}

// What the editor does: one analysis kept up to date, one following step
// noted change by change, its rewrites made after each.
struct Followed {
  std::vector<std::string> texts;
  std::vector<FollowedJump> last;
};
Followed follow(const Program& start, const Step& step) {
  ProgramAnalysis analysis;
  analysis.reset(textsOf(start));
  JumpFollowing following;
  following.begin(analysis);
  Followed result;
  for (const Edit& edit : step) {
    std::vector<std::string> added;
    for (const Line& line : edit.added) added.push_back(line.text);
    following.noteChange(analysis, edit.first, edit.removed, added.size(), edit.atLineStart);
    analysis.replaceLines(edit.first, edit.removed, added);
    result.last = following.follow(analysis);
    for (const FollowedJump& jump : result.last) {
      if (jump.digits.empty()) continue;
      std::string text(analysis.text(jump.line));
      text.replace(jump.column - 1, jump.digits.size(), jump.digits);
      analysis.replaceLines(jump.line, 1, {text});
    }
  }
  for (std::size_t i = 0; i < analysis.lineCount(); ++i) result.texts.emplace_back(analysis.text(i));
  return result;
}

Line added(std::string text) { return {-1, std::move(text)}; }

// A program with a goto to `stop` at 0004 above it and one below, and one
// to code not yet written (past the end).
const std::vector<std::string> Blink = {
    "goto_0004",  // 0000 -> stop
    "incd",       // 0003
    "stop",       // 0004
    "goto_0003",  // 0005 -> incd
    "goto_0040",  // 0008 past the end: meant for code to come
    "; end",
};

struct Case {
  const char* name;
  std::vector<std::string> program;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

class JumpFollowingCases : public ::testing::TestWithParam<Case> {};

TEST_P(JumpFollowingCases, AgreeWithTheReference) {
  const Case& c = GetParam();
  Program program = make(c.program);
  int nextId = 100;
  std::vector<std::string> texts;
  for (const Step& step : c.steps) {
    const std::vector<std::string> expected = reference(program, step);
    texts = follow(program, step).texts;
    ASSERT_EQ(texts, expected) << c.name;
    for (const Edit& edit : step) program = applied(program, edit, nextId);
    for (std::size_t i = 0; i < program.size(); ++i) program[i].text = texts[i];
  }
  EXPECT_EQ(texts, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, JumpFollowingCases,
    ::testing::Values(
        Case{"a line typed before the target",
             Blink,
             {{{1, 0, {added("nop")}}}},
             {"goto_0005", "nop", "incd", "stop", "goto_0004", "goto_0040", "; end"}},
        Case{"a line typed after the target moves nothing it lands on",
             Blink,
             {{{3, 0, {added("nop")}}}},
             {"goto_0004", "incd", "stop", "nop", "goto_0003", "goto_0040", "; end"}},
        Case{"nop typed at the start of the target's own line, then Return",
             Blink,
             {{{2, 1, {added("nstop")}, true},
               {2, 1, {added("nostop")}},
               {2, 1, {added("nopstop")}},
               {2, 1, {added("nop"), {2, "stop"}}}}},
             {"goto_0005", "incd", "nop", "stop", "goto_0003", "goto_0040", "; end"}},
        Case{"a copy of the target typed at the start of its line: the one below is the target",
             Blink,
             {{{2, 1, {added("sstop")}, true},
               {2, 1, {added("ststop")}},
               {2, 1, {added("stostop")}},
               {2, 1, {added("stopstop")}},
               {2, 1, {added("stop"), {2, "stop"}}}}},
             {"goto_0005", "incd", "stop", "stop", "goto_0003", "goto_0040", "; end"}},
        Case{"the target deleted: its gotos kept",
             Blink,
             {{{2, 1, {}}}},
             {"goto_0004", "incd", "goto_0003", "goto_0040", "; end"}},
        Case{"the target retyped: its gotos kept",
             Blink,
             {{{2, 1, {added("nop")}}}},
             {"goto_0004", "incd", "nop", "goto_0003", "goto_0040", "; end"}},
        Case{"a remark typed after the target keeps it the same command",
             {"goto_0004", "incd", "stop", "goto_0003"},
             {{{1, 2, {added("nop"), {1, "incd"}, {2, "stop ; here"}}}}},
             {"goto_0005", "nop", "incd", "stop ; here", "goto_0004"}},
        Case{"a block of gotos pasted above: they stay as pasted",
             Blink,
             {{{0, 0, {added("goto_0004"), added("goto_0000")}}}},
             {"goto_0004", "goto_0000", "goto_000A", "incd", "stop", "goto_0009", "goto_0040", "; end"}},
        Case{"a goto retyped: kept as typed",
             Blink,
             {{{0, 1, {added("goto_0003")}}, {1, 0, {added("nop")}}}},
             {"goto_0003", "nop", "incd", "stop", "goto_0004", "goto_0040", "; end"}},
        Case{"small letters and the rest of the line kept",
             {"goto_000c go", "incd", "nop", "nop", "nop", "nop", "nop", "nop", "nop", "nop", "stop", "goto_000B"},
             {{{1, 0, {added("pause_01")}}}},
             {"goto_000e go", "pause_01", "incd", "nop", "nop", "nop", "nop", "nop", "nop", "nop", "nop", "stop",
              "goto_000D"}},
        Case{"the line removed before a target",
             Blink,
             {{{1, 1, {}}}},
             {"goto_0003", "stop", "goto_0003", "goto_0040", "; end"}},
        Case{"undone and redone, each a step of its own",
             Blink,
             {{{1, 0, {added("nop")}}}, {{1, 1, {}}}, {{1, 0, {added("nop")}}}},
             {"goto_0005", "nop", "incd", "stop", "goto_0004", "goto_0040", "; end"}},
        Case{"the inserter appends a line: nothing moves",
             Blink,
             {{{6, 0, {added("goto_0004")}}}},
             {"goto_0004", "incd", "stop", "goto_0003", "goto_0040", "; end", "goto_0004"}},
        Case{"a missing operand shifts what follows it",
             Blink,
             {{{1, 0, {added("pause_6")}}}},
             {"goto_0005", "pause_6", "incd", "stop", "goto_0004", "goto_0040", "; end"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// The 64 KiB edge: a target pushed past FFFF and a goto pushed past 64 KiB
// are left as they were, and said so.
TEST(JumpFollowingTest, LeavesWhatFourDigitsCannotHold) {
  std::vector<std::string> lines = {"goto_FFFE"};
  for (int i = 0; i < 0x7FFD; ++i) lines.push_back("pause_00");  // 0003 to FFFC
  lines.push_back("nop");                                       // FFFD
  lines.push_back("stop");                                      // FFFE
  lines.push_back("goto_0003");                                 // FFFF
  const Program program = make(lines);

  // One byte more: stop at FFFF, the last address four digits hold; the
  // goto below it now starts at 10000.
  const Edit one{1, 0, {added("nop")}};
  Followed followed = follow(program, {one});
  EXPECT_EQ(followed.texts, reference(program, {one}));
  EXPECT_EQ(followed.texts.front(), "goto_FFFF");
  EXPECT_EQ(followed.texts.back(), "goto_0003");
  ASSERT_EQ(followed.last.size(), 2u);
  EXPECT_EQ(followed.last[1].kind, FollowKind::GotoPastReach);

  // Two bytes more: stop at 10000.
  const Edit two{1, 0, {added("pause_00")}};
  followed = follow(program, {two});
  EXPECT_EQ(followed.texts, reference(program, {two}));
  EXPECT_EQ(followed.texts.front(), "goto_FFFE");
  ASSERT_EQ(followed.last.size(), 2u);
  EXPECT_EQ(followed.last[0].kind, FollowKind::OutOfReach);
  EXPECT_EQ(followed.last[0].now, 0x10000u);
  EXPECT_EQ(followed.last[1].kind, FollowKind::GotoPastReach);
}

// A goto that a keystroke of the step rewrote goes back when a later one
// puts its command back where it was, and one whose command was lost says
// which line it reached.
TEST(JumpFollowingTest, JudgesTheWholeStepFromItsStart) {
  const Program program = make(Blink);
  const Followed followed = follow(program, {{1, 0, {added("nop")}}, {1, 1, {}}});
  EXPECT_EQ(followed.texts, Blink);
  const Followed lost = follow(program, {{2, 1, {added("sto")}}});
  ASSERT_EQ(lost.last.size(), 1u);
  EXPECT_EQ(lost.last[0].kind, FollowKind::TargetLost);
  EXPECT_EQ(lost.last[0].target, "stop");
  EXPECT_EQ(lost.last[0].was, 4u);
  EXPECT_TRUE(lost.last[0].digits.empty());
}

TEST(JumpFollowingTest, DigitsKeepTheirCase) {
  EXPECT_EQ(JumpDigits(0xAB, "00f5"), "00ab");
  EXPECT_EQ(JumpDigits(0xAB, "00F5"), "00AB");
  EXPECT_EQ(JumpDigits(0xAB, "0012"), "00AB");
  EXPECT_EQ(JumpDigits(0xAB, "0aF5"), "00AB");
}

}  // namespace
}  // namespace kvalto
