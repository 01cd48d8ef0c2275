// kvaltosim run as a process, as a user or a script runs it.
#include "Eeprom.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::readFile;
using testing_support::writeFile;

class KvaltosimTest : public testing_support::ScratchDirTest {
 protected:
  Outcome run(const std::vector<std::string>& args) const { return testing_support::runProgram(dir_, KVALTOSIM_PATH, args); }
  Outcome kvaltoc(const std::vector<std::string>& args) const { return testing_support::runProgram(dir_, KVALTOC_PATH, args); }
};

const std::string BlankRow = "\"                    \"";

std::string json(const std::string& head, const std::vector<std::string>& lcd, const std::string& tail) {
  std::string rows;
  for (std::size_t i = 0; i < 4; ++i)
    rows += (i ? ", " : "") + (i < lcd.size() ? lcd[i] : BlankRow);
  return "{" + head + ", \"lcd\": [" + rows + "], " + tail + "}\n";
}

TEST_F(KvaltosimTest, PrintsTheEndStateOfAProgram) {
  writeFile(dir_ / "hello.kvalt",
            "configd_ff\r\nconfigb_0f\r\ninitlcdd\r\nlcdout_48\r\nlcdout_69\r\nportdwrite_a5\r\npause_64\r\nincd\r\n"
            "onpinb_02\r\nstop\r\n");
  const Outcome r = run({"hello.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "hello.kvalt:6: warning: at 0009: portdwrite: port D belongs to the LCD since initlcdd; the LCD is unchanged\n"
            "hello.kvalt:8: warning: at 000D: incd: port D belongs to the LCD since initlcdd; the LCD is unchanged\n");
  EXPECT_EQ(r.out,
            "end:    stop at 0010, line 10\n"
            "time:   100000 us, 10 commands\n"
            "        76543210       76543210       76543210\n"
            "PORTD   10100110  DDRD 11111111  pins LCD bus\n"
            "PORTB   00000100  DDRB 00001111  pins zzzz0100\n"
            "LCD 20x4, ROM A00, on port D\n"
            "  |Hi                  |\n"
            "  |                    |\n"
            "  |                    |\n"
            "  |                    |\n");
}

TEST_F(KvaltosimTest, JsonForScripts) {
  writeFile(dir_ / "p.kvalt", "configd_0f\nportdwrite_05\nonpind_09\ninitlcdb\nlcdout_22\nlcdout_5c\npause_01\n");
  const Outcome r = run({"--json", "p.kvalt"});
  EXPECT_EQ(r.status, 1) << "the erased memory past the image stopped the run";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, json("\"time_us\": 1000, \"address\": 13, \"portd\": 5, \"portb\": 0, \"ddrd\": 15, \"ddrb\": 0, "
                        "\"steps\": 7, \"line\": null, \"pins\": \"zzzz010100000000\"",
                        {"\"\\\"¥                  \""},
                        "\"end\": \"report\", \"limit\": null, \"reports\": ["
                        "{\"address\": 4, \"line\": 3, \"text\": \"onpind: pin 09 is above 7; the port is unchanged\", "
                        "\"kind\": \"pin_above_7\", \"time_us\": 0}, "
                        "{\"address\": 13, \"line\": null, \"text\": \"past the end of the image (erased byte FF)\", "
                        "\"kind\": \"past_image_end\", \"time_us\": 1000}]"));
}

// A program text draws the same warnings as kvaltoc gives it, before the
// run's reports; -w turns them off. An image has none to give.
TEST_F(KvaltosimTest, WarnsOfTheProgramTextAsKvaltocDoes) {
  // A goto into a command and one past a 24C01, a capital, a short operand.
  std::string program = "goto_0004\r\nINCD\r\npause_64\r\nonpinb_0\r\ngoto_0080\r\nstopwatch\r\n";
  writeFile(dir_ / "w.kvalt", program);
  const Outcome compiled = kvaltoc({"--eeprom", "24C01", "w.kvalt"});
  ASSERT_EQ(std::count(compiled.err.begin(), compiled.err.end(), '\n'), 6) << compiled.err;
  const Outcome r = run({"--eeprom", "24C01", "--steps", "10", "w.kvalt"});
  EXPECT_TRUE(r.err.starts_with(compiled.err)) << r.err;
  EXPECT_NE(r.err.find("w.kvalt:4:8: warning: \"onpinb_0\": "), std::string::npos) << "the short operand, at its first missing digit";
  for (const char* quiet : {"-w", "--no-warnings"}) {
    const Outcome silent = run({quiet, "--eeprom", "24C01", "--steps", "10", "w.kvalt"});
    EXPECT_EQ(silent.err, r.err.substr(compiled.err.size())) << "the run's reports alone";
    EXPECT_EQ(silent.out, r.out) << "the run is the same";
  }
  ASSERT_EQ(kvaltoc({"-w", "w.kvalt"}).status, 0);
  const Outcome image = run({"--steps", "10", "w.bin"});
  EXPECT_EQ(image.err.find("w.kvalt"), std::string::npos) << image.err;
  EXPECT_NE(image.err.find("kvaltosim: warning: w.bin: at 0000: goto 0004 lands inside"), std::string::npos) << image.err;
}

TEST_F(KvaltosimTest, ReadsProgramsRawImagesAndIntelHexAlike) {
  const std::string program = "incd\ngoto_0005\nstop\nincb\nstop\n";
  writeFile(dir_ / "p.kvalt", program);
  writeFile(dir_ / "q.kvalt", program);
  ASSERT_EQ(kvaltoc({"p.kvalt"}).status, 0);
  ASSERT_EQ(kvaltoc({"--format", "ihex", "p.kvalt"}).status, 0);
  ASSERT_EQ(kvaltoc({"--eeprom", "24C512", "--pad", "--format", "ihex", "-o", "padded.hex", "q.kvalt"}).status, 0);
  ASSERT_EQ(kvaltoc({"--eeprom", "24C02", "--pad", "-o", "padded.bin", "q.kvalt"}).status, 0);
  // Only the program text knows the line of the address.
  const auto expected = [](const std::string& line) {
    return json("\"time_us\": 0, \"address\": 6, \"portd\": 1, \"portb\": 1, \"ddrd\": 0, \"ddrb\": 0, \"steps\": 4, "
                "\"line\": " + line + ", \"pins\": \"zzzzzzzzzzzzzzzz\"",
                {}, "\"end\": \"stop\", \"limit\": null, \"reports\": []");
  };
  for (const char* input : {"p.kvalt", "p.bin", "p.hex", "padded.hex", "padded.bin"}) {
    const Outcome r = run({"--json", input});
    EXPECT_EQ(r.status, 0) << input << ": " << r.err;
    EXPECT_EQ(r.out, expected(std::string(input) == "p.kvalt" ? "5" : "null")) << input;
  }
}

TEST_F(KvaltosimTest, TrailingErasedBytesOfAnImageAreThePastTheEnd) {
  writeFile(dir_ / "p.bin", std::string("\x0C\xFF\xFF", 3));
  const Outcome r = run({"p.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvaltosim: p.bin: at 0001: past the end of the image (erased byte FF)\n");
  // kvaltoc's Intel HEX padded up to the chip reads back the same.
  writeFile(dir_ / "p.kvalt", "incd\n");
  ASSERT_EQ(kvaltoc({"--eeprom", "24C01", "--pad", "--format", "ihex", "p.kvalt"}).status, 0);
  const Outcome hex = run({"--eeprom", "24C01", "p.hex"});
  EXPECT_EQ(hex.status, 1);
  EXPECT_EQ(hex.err, "kvaltosim: p.hex: at 0001: past the end of the image (erased byte FF)\n");
}

// The waveform's last timestamp is the time the run ended at, whether a
// command or a limit ended it; a run that ends in the tick of the last
// change ends with that change, under one timestamp.
// Each report is told as a compiler tells its findings, so that an editor's
// compile mode jumps to its line and weighs it right: a command that
// changes nothing is a note, one that does something other than it seems
// to a warning, one that stops the run an error. Without a line, the
// report is the tool's own, the file named after the weight.
TEST_F(KvaltosimTest, EachReportIsANoteAWarningOrAnErrorAsItChangesTheRun) {
  const struct {
    const char* kind;
    std::string program;
    std::vector<std::string> options;
    std::string told;  // a line of standard error
  } cases[] = {
      {"pin above 7", "onpinb_09\nstop\n", {}, "p.kvalt:1: note: at 0000: onpinb: pin 09 is above 7; the port is unchanged\n"},
      {"LCD not initialised", "incd\nlcdout_41\nstop\n", {},
       "p.kvalt:2: note: at 0001: lcdout before initlcdd or initlcdb: the LCD does nothing\n"},
      {"no such LCD row", "initlcdb\nlcdl3\nstop\n", {"--lcd", "16x2"},
       "p.kvalt:2: note: at 0001: lcdl3 on a 16x2 LCD: it has no row 3; the cursor stays\n"},
      {"a register of the LCD's port", "initlcdd\nincd\nstop\n", {},
       "p.kvalt:2: warning: at 0001: incd: port D belongs to the LCD since initlcdd; the LCD is unchanged\n"},
      {"a goto into a command", "pause_02\ngoto_0001\n", {},
       "p.kvalt:2: warning: at 0002: goto 0001 lands inside pause_02 at 0000 (line 1)\n"},
      {"a loop without time", "incd\ngoto_0000\n", {}, "p.kvalt:2: error: at 0001: a loop in which no time passes\n"},
      {"an unknown opcode", "goto_0004\npause_64\n", {}, "p.kvalt:2: error: at 0004: unknown opcode 64\n"},
      // The erased memory past the image has no line.
      {"past the image's end", "incd\n", {}, "kvaltosim: p.kvalt: at 0001: past the end of the image (erased byte FF)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    writeFile(dir_ / "p.kvalt", c.program);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-w", "p.kvalt"});
    const Outcome r = run(args);
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.told.find("error:") != std::string::npos || c.told.starts_with("kvaltosim: p.kvalt:") ? 1 : 0);
  }
  // Emacs reads "p.kvalt:3: warning: 0003: ..." as file "3: warning",
  // line 3, an error: after the place, no number may follow a colon.
  for (const char* program : {"incd\ninitlcdd\nincd\nonpinb_09\ngoto_0000\n", "incd\n"}) {
    writeFile(dir_ / "p.kvalt", program);
    std::istringstream err(run({"-w", "p.kvalt"}).err);
    for (std::string told; std::getline(err, told);) {
      const std::size_t place = told.starts_with("p.kvalt:") ? told.find(": ") + 2 : 0;
      EXPECT_FALSE(std::regex_search(told.substr(place), std::regex(": ?[0-9]"))) << told;
    }
  }
  // An image's reports have no lines: the weight stands after the tool's
  // name, an error's left out as the tools' other errors leave it.
  writeFile(dir_ / "p.kvalt", "onpinb_09\ninitlcdd\nincd\n");
  ASSERT_EQ(kvaltoc({"-w", "p.kvalt"}).status, 0);
  const Outcome image = run({"p.bin"});
  EXPECT_EQ(image.err,
            "kvaltosim: note: p.bin: at 0000: onpinb: pin 09 is above 7; the port is unchanged\n"
            "kvaltosim: warning: p.bin: at 0003: incd: port D belongs to the LCD since initlcdd; the LCD is unchanged\n"
            "kvaltosim: p.bin: at 0004: past the end of the image (erased byte FF)\n");
}

// Every count agrees with its number: one command, two commands.
TEST_F(KvaltosimTest, CountsTakeTheirWordsInTheSingularForOne) {
  writeFile(dir_ / "one.kvalt", "stop\n");
  writeFile(dir_ / "two.kvalt", "incd\nstop\n");
  writeFile(dir_ / "loop.kvalt", "pause_01\ngoto_0000\n");
  writeFile(dir_ / "byte.bin", std::string("\x02", 1));
  const struct {
    std::vector<std::string> args;
    std::string out, err;  // a part of each; empty: anything
  } cases[] = {
      {{"--break", "1", "one.kvalt"}, "time:   0 us, 0 commands\n", ""},
      {{"one.kvalt"}, "time:   0 us, 1 command\n", ""},
      {{"two.kvalt"}, "time:   0 us, 2 commands\n", ""},
      {{"--steps", "1", "loop.kvalt"}, "1 command\n", "kvaltosim: note: the run ended after 1 command, its step limit"},
      {{"--steps", "2", "loop.kvalt"}, "2 commands\n", "kvaltosim: note: the run ended after 2 commands, its step limit"},
      {{"--break", "@0001", "byte.bin"}, "", "past the end of the image (1 byte); only a jump"},
      {{"--break", "@0002", "two.kvalt"}, "", "past the end of the image (2 bytes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(KvaltosimTest, TheWaveformEndsAtTheEndOfTheRun) {
  const struct {
    std::vector<std::string> args;
    const char* program;
    const char* tail;  // from the last timestamp on
  } cases[] = {
      {{}, "configd_01\nincd\npause_64\nstop\n", "#100000\n"},
      {{"--until", "250ms"}, "configd_01\nincd\npause_64\ngoto_0002\n", "#250000\n"},
      {{"--until", "250ms"}, "configd_01\nincd\npause_FF\n", "#250000\n"},
      {{}, "configd_01\nincd\npause_01\nincd\nstop\n", "#1000\n0A\nb00000010 Q\n"},
      // The last change at 1.3 ms, the end at 1.5 ms: both in tick 1.
      {{"--command-time", "100us", "--timescale", "1ms"},
       "configd_01\nincd\npause_01\nincd\nstop\n",
       "#1\n0A\nb00000010 Q\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    writeFile(dir_ / "p.kvalt", c.program);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--vcd", "p.vcd", "p.kvalt"});
    const Outcome r = run(args);
    const std::string vcd = readFile(dir_ / "p.vcd");
    const std::size_t stamp = vcd.rfind("\n#");
    ASSERT_NE(stamp, std::string::npos) << vcd;
    EXPECT_EQ(vcd.substr(stamp + 1), c.tail) << r.err;
  }
}

// Every choice the model makes has its option; a table of programs whose end
// state shows the option at work, in the fields of the JSON that show it.
TEST_F(KvaltosimTest, OptionsChangeWhatTheModelDoes) {
  using nlohmann::json;
  const std::string blank(20, ' '), blank16(16, ' ');
  struct Case {
    std::vector<std::string> args;
    std::string program;
    json expected;  // fields of the end state
    int status;
  };
  const Case cases[] = {
      {{}, "goto_8003\nstop\nincd\nstop\n", {{"address", 32771}, {"end", "report"}}, 1},
      {{"--eeprom", "24c256"}, "goto_8003\nstop\nincd\nstop\n", {{"address", 3}, {"portd", 0}, {"end", "stop"}}, 0},
      {{"--eeprom=24C01"}, "goto_0083\nstop\nincd\nstop\n", {{"address", 3}, {"portd", 0}, {"end", "stop"}}, 0},
      {{"--lcd", "16x2"}, "initlcdd\nlcdout_41\nlcdl2\nlcdout_42\n",
       {{"lcd", {"A" + blank16.substr(1), "B" + blank16.substr(1)}}}, 1},
      {{"--lcd=16X4"}, "initlcdd\nlcdl3\nlcdout_43\n", {{"lcd", {blank16, blank16, "C" + blank16.substr(1), blank16}}}, 1},
      // Rows 1 and 3 show one line of the display's memory: shifted, the
      // first character comes round at the end of row 3.
      {{}, "initlcdd\nlcdout_41\nlcdout_42\nlcdleft\n", {{"lcd", {"B" + blank.substr(1), blank, blank.substr(1) + "A", blank}}}, 1},
      {{"--shift", "cursor"}, "initlcdd\nlcdout_41\nlcdout_42\nlcdleft\nlcdout_43\n",
       {{"lcd", {"AC" + blank.substr(2), blank, blank, blank}}}, 1},
      {{"--rom", "cyrillic"}, "initlcdd\nlcdout_a8\nlcdout_b8\n", {{"lcd", {"Пи" + blank.substr(2), blank, blank, blank}}}, 1},
      {{"--rom=A02"}, "initlcdd\nlcdout_5c\n", {{"lcd", {"\\" + blank.substr(1), blank, blank, blank}}}, 1},
      {{"--command-time", "20"}, "incd\nincd\nstop\n", {{"time_us", 60}, {"end", "stop"}}, 0},
      {{"--command-time=1ms"}, "incd\nincd\nstop\n", {{"time_us", 3000}, {"end", "stop"}}, 0},
      {{"--until", "250ms"}, "incd\npause_64\ngoto_0000\n",
       {{"time_us", 250000}, {"address", 3}, {"portd", 3}, {"end", "limit"}}, 0},
      {{"--until=2s"}, "incd\n10xpause_64\ngoto_0000\n",
       {{"time_us", 2000000}, {"address", 3}, {"portd", 2}, {"end", "limit"}}, 0},
      {{"--until", "1500"}, "incd\npause_01\ngoto_0000\n",
       {{"time_us", 1500}, {"address", 3}, {"portd", 2}, {"end", "limit"}}, 0},
      {{"--steps", "5"}, "incd\npause_01\ngoto_0000\n", {{"time_us", 2000}, {"portd", 2}, {"end", "limit"}}, 0},
      {{},
       "incd\ngoto_0000\n",
       {{"end", "report"},
        {"reports", json::array({{{"address", 1}, {"line", 2}, {"text", "a loop in which no time passes"},
                                  {"kind", "no_time_loop"}, {"time_us", 0}}})}},
       1},
      {{"--command-time", "1", "--steps", "1000"}, "incd\ngoto_0000\n", {{"time_us", 1000}, {"reports", json::array()}}, 0},
  };
  for (const Case& c : cases) {
    writeFile(dir_ / "p.kvalt", c.program);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    args.push_back("p.kvalt");
    const Outcome r = run(args);
    SCOPED_TRACE((c.args.empty() ? "" : c.args[0] + " ") + c.program);
    EXPECT_EQ(r.status, c.status) << r.err;
    const json state = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << r.out;
    for (const auto& [field, value] : c.expected.items()) EXPECT_EQ(state.value(field, json()), value) << field;
  }
}

TEST_F(KvaltosimTest, TheLimitsEndTheRunAsLimits) {
  writeFile(dir_ / "blink.kvalt", "portbwrite_01\npause_64\nportbwrite_00\npause_64\ngoto_0000\n");
  const Outcome time = run({"--json", "--until", "1s", "blink.kvalt"});
  EXPECT_EQ(time.status, 0);
  EXPECT_NE(time.out.find("\"end\": \"limit\""), std::string::npos) << time.out;
  const Outcome steps = run({"--steps", "7", "blink.kvalt"});
  EXPECT_EQ(steps.status, 0);
  EXPECT_NE(steps.out.find("end:    step limit, next command at 0004, line 3\ntime:   300000 us, 7 commands\n"), std::string::npos) << steps.out;
  EXPECT_EQ(steps.err, "kvaltosim: note: the run ended after 7 commands, its step limit; --steps sets it\n");
}

// With --json, standard output is the one JSON object a script reads; a
// trace goes to standard error, and the step limit is told in the object
// only.
TEST_F(KvaltosimTest, WithJsonStandardOutputHoldsTheObjectAlone) {
  writeFile(dir_ / "blink.kvalt", "portbwrite_01\npause_64\nportbwrite_00\npause_64\ngoto_0000\n");
  const struct {
    std::vector<std::string> args;
    std::size_t errLines;
  } cases[] = {
      {{"--json", "--steps", "7", "blink.kvalt"}, 0},
      {{"--json", "--trace", "--steps", "3", "blink.kvalt"}, 3},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), c.errLines) << r.err;
  }
}

// Where a run stops when asked: each case a command line, a program and
// parts of the JSON it ends with.
TEST_F(KvaltosimTest, BreaksAndReportsEndTheRunWhereAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string program;
    std::vector<std::string> expected;
    int status;
  };
  const std::string counting = "incd\nincd\nincd\nstop\n";
  const Case cases[] = {
      {"a line", {"--break", "3"}, counting, {"\"address\": 2, ", "\"steps\": 2, \"line\": 3, ", "\"end\": \"break\""}, 0},
      {"an address", {"--break=@0002"}, counting, {"\"address\": 2, ", "\"portd\": 2, ", "\"end\": \"break\""}, 0},
      {"the first of two", {"--break", "4", "--break", "2"}, counting, {"\"address\": 1, ", "\"end\": \"break\""}, 0},
      {"line 1, before anything runs", {"--break", "1"}, counting, {"\"steps\": 0, ", "\"end\": \"break\""}, 0},
      {"a line the run never reaches", {"--break", "2"}, "goto_0004\nincd\nstop\n", {"\"end\": \"stop\""}, 0},
      {"a report ends the run at its command", {"--stop-on-report"}, "incd\nonpind_09\nincd\nstop\n",
       {"\"address\": 1, ", "\"portd\": 1, ", "\"line\": 2, ", "\"end\": \"report\", \"limit\": null, \"reports\": [{\"address\": 1, "}, 1},
      {"a break before the report", {"--stop-on-report", "--break", "2"}, "incd\nonpind_09\nstop\n",
       {"\"end\": \"break\"", "\"reports\": []"}, 0},
      {"no report, no stop", {"--stop-on-report"}, counting, {"\"end\": \"stop\""}, 0},
  };
  for (const Case& c : cases) {
    writeFile(dir_ / "p.kvalt", c.program);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "p.kvalt"});
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    for (const std::string& part : c.expected) EXPECT_NE(r.out.find(part), std::string::npos) << c.name << "\n" << r.out;
  }

  writeFile(dir_ / "p.kvalt", "incd\n\n; a remark\nincb\nstop\n");
  const Outcome text = run({"--break", "4", "p.kvalt"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("end:    break before 0001, line 4\n"), std::string::npos) << text.out;
  const Outcome blank = run({"--break", "3", "p.kvalt"});
  EXPECT_EQ(blank.status, 2);
  EXPECT_EQ(blank.err, "kvaltosim: p.kvalt: --break 3: line 3 holds no command\n");
  ASSERT_EQ(kvaltoc({"p.kvalt"}).status, 0);
  const Outcome image = run({"--break", "4", "p.bin"});
  EXPECT_EQ(image.status, 2);
  EXPECT_EQ(image.err, "kvaltosim: p.bin: --break 4: an image has no lines; give its address as @ADDR\n");
  EXPECT_NE(run({"--json", "--break", "@1", "p.bin"}).out.find("\"end\": \"break\""), std::string::npos);
}

// A break where no command starts would never stop the run: a program text
// says which command holds the address; an image, read from its first
// byte, is warned of, as a jump may land there.
TEST_F(KvaltosimTest, ABreakWhereNoCommandStartsIsToldWithTheCommandThatHoldsIt) {
  writeFile(dir_ / "p.kvalt", "incd\ngoto_0004\nstop\n");  // 0000 incd, 0001 goto, 0004 stop
  ASSERT_EQ(kvaltoc({"p.kvalt"}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--break", "@0002", "p.kvalt"}, 2,
       "kvaltosim: p.kvalt: --break @0002: address 0002 is inside the command of line 2, goto_0004 at 0001\n"},
      {{"--break", "@0003", "p.kvalt"}, 2,
       "kvaltosim: p.kvalt: --break @0003: address 0003 is inside the command of line 2, goto_0004 at 0001\n"},
      {{"--break", "@0005", "p.kvalt"}, 2, "kvaltosim: p.kvalt: --break @0005: address 0005 is past the end of the image (5 bytes)\n"},
      {{"--break", "@FFFF", "p.kvalt"}, 2, "kvaltosim: p.kvalt: --break @FFFF: address FFFF is past the end of the image (5 bytes)\n"},
      {{"--break", "@0004", "p.kvalt"}, 0, ""},
      {{"--break", "@0000", "p.kvalt"}, 0, ""},
      {{"--break", "@0002", "p.bin"}, 0,
       "kvaltosim: warning: p.bin: --break @0002: no command of the image starts at 0002; only a jump there would stop the run\n"},
      {{"--break", "@0004", "p.bin"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(KvaltosimTest, UntilRunsPastTheDefaultStepLimitAndSaysWhichLimitEnded) {
  // A 1 ms loop of three commands: the default ten million steps end it at
  // 3333 s; a time to reach lifts that limit.
  writeFile(dir_ / "loop.kvalt", "invertb\npause_01\ngoto_0000\n");
  const Outcome hour = run({"--json", "--until", "3600s", "loop.kvalt"});
  EXPECT_EQ(hour.status, 0) << hour.err;
  EXPECT_EQ(hour.out.rfind("{\"time_us\": 3600000000, ", 0), 0U) << hour.out;
  EXPECT_NE(hour.out.find("\"steps\": 10799999, "), std::string::npos) << "the last goto would start at 3600 s\n"
                                                                   << hour.out;
  EXPECT_NE(hour.out.find("\"end\": \"limit\", \"limit\": \"time\""), std::string::npos) << hour.out;

  const Outcome steps = run({"--json", "--until", "1h", "--steps", "30", "loop.kvalt"});
  EXPECT_NE(steps.out.find("\"end\": \"limit\", \"limit\": \"steps\""), std::string::npos) << steps.out;
  // The text output gives a long time in hours, minutes and seconds too.
  const Outcome text = run({"--until", "5025.678s", "loop.kvalt"});
  EXPECT_NE(text.out.find("time:   5025678000 us (1h 23min 45.678s), "), std::string::npos) << text.out;
  const Outcome seconds = run({"--until", "1.5s", "loop.kvalt"});
  EXPECT_NE(seconds.out.find("time:   1500000 us (1.500000s), "), std::string::npos) << seconds.out;
  const Outcome plain = run({"--json", "--steps", "30", "loop.kvalt"});
  EXPECT_NE(plain.out.find("\"end\": \"limit\", \"limit\": \"steps\""), std::string::npos) << plain.out;

  writeFile(dir_ / "spin.kvalt", "incd\ngoto_0000\n");
  const Outcome spin = run({"--json", "--until", "1h", "spin.kvalt"});
  EXPECT_EQ(spin.status, 1) << "a loop in which no time passes still ends the run";
  EXPECT_NE(spin.out.find("\"kind\": \"no_time_loop\""), std::string::npos) << spin.out;
}

TEST_F(KvaltosimTest, TimesTakeUnitsAndDecimals) {
  writeFile(dir_ / "slow.kvalt", "10xpause_ff\ngoto_0000\n");
  const std::pair<const char*, const char*> cases[] = {
      {"1500", "1500"},           {"1500us", "1500"},        {"250ms", "250000"},    {"1.5s", "1500000"},
      {"1.25ms", "1250"},         {".5s", "500000"},         {"2min", "120000000"},  {"0.25h", "900000000"},
      {"1.000001s", "1000001"},   {"1.123456000s", "1123456"}, {"0.000000005h", "18"},
  };
  for (const auto& [time, us] : cases) {
    const Outcome r = run({"--json", "--until", time, "slow.kvalt"});
    EXPECT_EQ(r.status, 0) << time << ": " << r.err;
    EXPECT_EQ(r.out.rfind(std::string("{\"time_us\": ") + us + ", ", 0), 0U) << time << "\n" << r.out;
  }
  writeFile(dir_ / "four.kvalt", "incd\nincd\nincd\nincd\nstop\n");
  const Outcome commandTime = run({"--json", "--command-time", "0.5ms", "four.kvalt"});
  EXPECT_EQ(commandTime.out.rfind("{\"time_us\": 2500, ", 0), 0U) << commandTime.out;
}

TEST_F(KvaltosimTest, ReadsTheProgramFromStandardInputAndRefusesAnEndlessText) {
  writeFile(dir_ / "p.kvalt", "incd\nonpind_09\nstop\n");
  const std::string sim = KVALTOSIM_PATH;
  const Outcome piped = testing_support::runProgram(dir_, "/bin/sh", {"-c", "cat p.kvalt | '" + sim + "' -"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("end:    stop at 0003, line 3"), std::string::npos) << piped.out;
  EXPECT_EQ(piped.err, "<stdin>:2: note: at 0001: onpind: pin 09 is above 7; the port is unchanged\n");

  // Reading stops at the size limit: an endless stream is refused, not
  // read to its end.
  const Outcome endless = testing_support::runProgram(dir_, "/bin/sh", {"-c", "yes nop | '" + sim + "' -"});
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err, "kvaltosim: <stdin>: more than 16777216 bytes of program text, more than any chip holds\n");
}

TEST_F(KvaltosimTest, TraceShowsEveryCommandAndWhatItChanged) {
  writeFile(dir_ / "p.kvalt", "configd_01\nonpind_00\nnop\npause_02\ninitlcdd\nlcdout_41\nlcdleft\nlcdclear\n"
                              "offpinb_08\nstop\n");
  const Outcome r = run({"--trace", "p.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = r.out.substr(0, r.out.find("end:"));
  EXPECT_EQ(trace,
            "         0 us  0000       1  configd_01     DDRD 00->01\n"
            "         0 us  0002       2  onpind_00      PORTD 00->01\n"
            "         0 us  0004       3  nop            \n"
            "         0 us  0005       4  pause_02       wait 2000 us\n"
            "      2000 us  0007       5  initlcdd       LCD on port D\n"
            "      2000 us  0008       6  lcdout_41      LCD 00=41 'A', cursor 00->01\n"
            "      2000 us  000A       7  lcdleft        shift 0->1\n"
            "      2000 us  000B       8  lcdclear       LCD 00=20 ' ', cursor 01->00, shift 1->0\n"
            "      2000 us  000C       9  offpinb_08     report: offpinb: pin 08 is above 7; the port is unchanged\n"
            "      2000 us  000E      10  stop           \n");
  EXPECT_EQ(r.err, "p.kvalt:9: note: at 000C: offpinb: pin 08 is above 7; the port is unchanged\n");
}

// kvaltoc and kvaltosim read their command lines alike: the options they
// share, the file name, "--", help and the version give the same answers.
TEST_F(KvaltosimTest, BothProgramsReadTheirCommandLinesAlike) {
  writeFile(dir_ / "p.kvalt", "stop\n");
  const std::string chips = kvalto::cli::EepromNames();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;  // the line before the usage; empty: the usage alone
    std::string only = "";  // the one program the options are of; empty: both
  } cases[] = {
      {{}, 2, ""},
      {{"p.kvalt", "p.kvalt"}, 2, "one program at a time"},
      {{"-", "p.kvalt"}, 2, "one program at a time"},
      {{"--", "-x", "p.kvalt"}, 2, "one program at a time"},
      {{"--frobnicate", "p.kvalt"}, 2, "unknown option --frobnicate"},
      {{"-", "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"--help=yes"}, 2, "unknown option --help=yes"},
      {{"--frobnicate", "--help"}, 2, "unknown option --frobnicate"},
      {{"--eeprom"}, 2, "--eeprom needs a chip: " + chips},
      {{"p.kvalt", "--eeprom"}, 2, "--eeprom needs a chip: " + chips},
      {{"--eeprom=", "p.kvalt"}, 2, "--eeprom needs a chip: " + chips},
      {{"--eeprom", "24C99", "p.kvalt"}, 2, "unknown chip 24C99; known: " + chips},
      {{"--eeprom=24c1024", "p.kvalt"}, 2, "unknown chip 24c1024; known: " + chips},
      {{"--eeprom", "24c01", "p.kvalt"}, 0, ""},
      {{"--eeprom=24C02", "--", "p.kvalt"}, 0, ""},
      {{"-o"}, 2, "-o needs a file name", "kvaltoc"},
      {{"-o", "x"}, 2, "", "kvaltoc"},
      {{"--format", "elf", "p.kvalt"}, 2, "--format is bin or ihex", "kvaltoc"},
      {{"--pad", "p.kvalt"}, 2, "--pad needs --eeprom, the chip whose size to fill", "kvaltoc"},
      {{"--eeprom", "24c01", "--pad=1", "p.kvalt"}, 2, "--pad takes a byte as two hex digits, such as FF or 00", "kvaltoc"},
      {{"--eeprom", "24c01", "--pad=100", "p.kvalt"}, 2, "--pad takes a byte as two hex digits, such as FF or 00", "kvaltoc"},
      {{"--lcd", "40x2", "p.kvalt"}, 2, "--lcd takes 16x2, 20x2, 16x4 or 20x4", "kvaltosim"},
      {{"--shift", "both", "p.kvalt"}, 2, "--shift takes display or cursor", "kvaltosim"},
      {{"--rom", "A01", "p.kvalt"}, 2, "--rom takes A00, A02 or cyrillic", "kvaltosim"},
      {{"--command-time", "-1", "p.kvalt"}, 2, "--command-time takes a time such as 20, 20us, 5ms or 1s", "kvaltosim"},
      {{"--until", "1y", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      // A fraction finer than a microsecond, or a point without digits.
      {{"--until", "0.5us", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      {{"--until", "1.s", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      {{"--until", "1.0000000001s", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      {{"--break", "x", "p.kvalt"}, 2, "--break takes a program line (12) or an image address (@00F5)", "kvaltosim"},
      {{"--break", "0", "p.kvalt"}, 2, "--break takes a program line (12) or an image address (@00F5)", "kvaltosim"},
      {{"--break", "@12345", "p.kvalt"}, 2, "--break takes a program line (12) or an image address (@00F5)", "kvaltosim"},
      {{"--break", "@", "p.kvalt"}, 2, "--break takes a program line (12) or an image address (@00F5)", "kvaltosim"},
      {{"--vcd-format", "pulseview", "--vcd", "x.vcd", "p.kvalt"}, 2, "--vcd-format takes standard or sigrok", "kvaltosim"},
      {{"--timescale", "2us", "--vcd", "x.vcd", "p.kvalt"}, 2, "--timescale takes 1us, 10us, 100us or 1ms", "kvaltosim"},
      {{"--vcd-from", "2s", "--vcd-to", "1s", "--vcd", "x.vcd", "p.kvalt"}, 2, "--vcd-to must come after --vcd-from", "kvaltosim"},
      // Values past 64 bits, as digits or once the unit is applied.
      {{"--until", "18446744073709551616", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      {{"--until", "18446744073709552ms", "p.kvalt"}, 2, "--until takes a time such as 1500, 250ms or 2s", "kvaltosim"},
      {{"--until", "18446744073709551615", "p.kvalt"}, 0, "", "kvaltosim"},
      {{"--steps", "18446744073709551616", "p.kvalt"}, 2, "--steps takes a number of commands above 0", "kvaltosim"},
      {{"--steps", "0", "p.kvalt"}, 2, "--steps takes a number of commands above 0", "kvaltosim"},
      {{"--vcd"}, 2, "--vcd needs a file name", "kvaltosim"},
      {{"p.kvalt", "--steps"}, 2, "--steps takes a number of commands above 0", "kvaltosim"},
  };
  for (const char* program : {"kvaltoc", "kvaltosim"}) {
    const auto runs = [&](const std::vector<std::string>& args) {
      return std::string(program) == "kvaltoc" ? kvaltoc(args) : run(args);
    };
    const std::string usage = "usage: " + std::string(program) + " ";
    for (const auto& c : cases) {
      if (!c.only.empty() && c.only != program) continue;
      std::string line = program;
      for (const std::string& arg : c.args) line += " " + arg;
      SCOPED_TRACE(line);
      const Outcome r = runs(c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 0) {
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_EQ(r.err.substr(0, r.err.find(usage)), c.said.empty() ? "" : program + (": " + c.said + "\n"));
      EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--frobnicate"},
                                                 {"p.kvalt", "-h", "p.kvalt"}}) {
      const Outcome help = runs(args);
      EXPECT_EQ(help.status, 0) << args.front();
      EXPECT_EQ(help.out.rfind(usage, 0), 0U) << help.out;
      EXPECT_EQ(help.err, "");
    }
    const Outcome version = runs({"p.kvalt", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(program) + " (KVALTO) 1.01\n");
    EXPECT_EQ(version.err, "");
  }
}

// A program text past its chip (--eeprom, else the largest) is not run: the
// line where it stops fitting is told as kvaltoc tells it.
TEST_F(KvaltosimTest, TheLineWhereTheProgramStopsFittingTheChip) {
  std::string small, large;
  // It stops at once where it runs; its last pause lies across the 24C01's end.
  small = "stop\n";
  for (int i = 0; i < 64; ++i) small += "pause_64\n";
  for (int i = 0; i < 32767; ++i) large += "pause_64\n";
  writeFile(dir_ / "small.kvalt", small);
  writeFile(dir_ / "large.kvalt", large + "pause_64\nstop\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"--eeprom", "24C01", "small.kvalt"}, 1,
       "small.kvalt:65:1: error: \"pause_64\": the command at 007F ends past the end of the 24C01 (128 bytes); "
       "the image does not fit the chip\n"},
      {{"-w", "--eeprom", "24C01", "small.kvalt"}, 1,
       "small.kvalt:65:1: error: \"pause_64\": the command at 007F ends past the end of the 24C01 (128 bytes); "
       "the image does not fit the chip\n"},
      {{"--eeprom", "24C02", "small.kvalt"}, 0, ""},
      {{"large.kvalt"}, 1,
       "large.kvalt:32769:1: error: \"stop\": the command at 10000 ends past the end of the 24C512 (65536 bytes); "
       "the image does not fit the chip\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.said);
  }
}

TEST_F(KvaltosimTest, FilesThatCannotBeReadOrDoNotFit) {
  writeFile(dir_ / "big.bin", std::string(300, '\0'));
  writeFile(dir_ / "bad.hex", ":0100000002FC\n:00000001FF\n");
  writeFile(dir_ / "far.hex", ":020000040001F9\n:0100000002FD\n:00000001FF\n");
  fs::create_directory(dir_ / "folder.kvalt");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"missing.kvalt"}, "kvaltosim: missing.kvalt: Cannot open file \"" + (dir_ / "missing.kvalt").string() +
                              "\". No such file or directory.\n"},
      {{"folder.kvalt"}, "kvaltosim: folder.kvalt: Cannot open file \"" + (dir_ / "folder.kvalt").string() + "\". Is a directory.\n"},
      {{"--eeprom", "24C02", "big.bin"}, "kvaltosim: big.bin: the image (300 bytes) does not fit the 24C02 (256 bytes)\n"},
      {{"bad.hex"}, "bad.hex:1: error: bad checksum\n"},
      {{"far.hex"}, "far.hex:2: error: data past the chip's 65536 bytes\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  EXPECT_EQ(run({"--vcd", "no/such/folder/w.vcd", "p.kvalt"}).status, 1);
}

// ---- The waveform, read back by GTKWave ----

// Signal values by time as a VCD gives them: {time: {"PD0=1", ...}}.
using Transitions = std::map<std::uint64_t, std::set<std::string>>;

Transitions parseVcd(const std::string& text) {
  std::map<std::string, std::string> names;
  Transitions transitions;
  std::istringstream in(text);
  std::string token;
  std::uint64_t time = 0;
  while (in >> token) {
    if (token == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      names[id] = name;
    } else if (token[0] == '#') {
      time = std::stoull(token.substr(1));
    } else if (token[0] == 'b') {
      std::string id;
      in >> id;
      transitions[time].insert(names[id] + "=" + token.substr(1));
    } else if ((token[0] == '0' || token[0] == '1' || token[0] == 'z') && names.count(token.substr(1))) {
      transitions[time].insert(names[token.substr(1)] + "=" + token.substr(0, 1));
    }
  }
  return transitions;
}

std::string whichOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return (fs::path(dir) / name).string();
  return {};
}

TEST_F(KvaltosimTest, GtkWaveReadsTheTransitionsBack) {
  ASSERT_NE(whichOnPath("vcd2fst"), "") << "scripts/install-deps.sh test installs gtkwave, whose vcd2fst reads the VCD";
  ASSERT_NE(whichOnPath("fst2vcd"), "");
  writeFile(dir_ / "p.kvalt",
            "configd_03\nportdwrite_01\nportdwrite_05\npause_0a\nportdwrite_02\nconfigb_80\nonpinb_07\npause_05\n"
            "configd_01\nstop\n");
  const Outcome r = run({"--vcd", "p.vcd", "p.kvalt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome toFst = testing_support::runProgram(dir_, "vcd2fst", {"p.vcd", "p.fst"});
  ASSERT_EQ(toFst.status, 0) << toFst.err;
  const Outcome back = testing_support::runProgram(dir_, "fst2vcd", {"p.fst"});
  ASSERT_EQ(back.status, 0) << back.err;

  // Changes at one instant are folded: PORTD is 05 at time 0, never 01.
  const Transitions expected = {
      {0,
       {"PD0=1", "PD1=0", "PD2=z", "PD3=z", "PD4=z", "PD5=z", "PD6=z", "PD7=z", "PB0=z", "PB1=z", "PB2=z", "PB3=z",
        "PB4=z", "PB5=z", "PB6=z", "PB7=z", "PORTD=00000101", "PORTB=00000000", "DDRD=00000011", "DDRB=00000000"}},
      {10000, {"PD0=0", "PD1=1", "PB7=1", "PORTD=00000010", "PORTB=10000000", "DDRB=10000000"}},
      {15000, {"PD1=z", "DDRD=00000001"}},
  };
  Transitions got = parseVcd(back.out);
  // fst2vcd writes a vector without its leading zeros.
  for (auto& [time, values] : got) {
    std::set<std::string> padded;
    for (const std::string& v : values) {
      const std::size_t eq = v.find('=');
      std::string name = v.substr(0, eq), value = v.substr(eq + 1);
      if (name.size() > 3 && value.size() < 8) value.insert(0, 8 - value.size(), '0');
      padded.insert(name + "=" + value);
    }
    values = padded;
  }
  EXPECT_EQ(got, expected) << back.out;
  EXPECT_NE(back.out.find("1us"), std::string::npos) << "a timescale of 1 us";
}

TEST_F(KvaltosimTest, TheWaveformOptionsReachTheFile) {
  writeFile(dir_ / "p.kvalt",
            "configd_03\nportdwrite_01\nportdwrite_05\npause_0a\nportdwrite_02\nconfigb_80\nonpinb_07\npause_05\n"
            "configd_01\nstop\n");
  const Outcome r = run({"--vcd", "p.vcd", "--vcd-format", "sigrok", "--timescale", "1ms", "--vcd-from", "5ms",
                         "--vcd-to=12ms", "p.kvalt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string vcd = readFile(dir_ / "p.vcd");
  EXPECT_NE(vcd.find("$timescale 1 ms $end\n"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("$var wire 1 q DDRD0 $end\n"), std::string::npos) << vcd;
  const std::string body = vcd.substr(vcd.find("$enddefinitions $end\n") + 21);
  EXPECT_EQ(body.substr(0, 18), "#5\n$dumpvars\n1a\n0b") << "the values at 5 ms: PORTD 05 under DDRD 03";
  EXPECT_NE(body.find("$end\n#10\n0a\n1b\n1p\n1F\n#12\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("#15"), std::string::npos) << "the change at 15 ms is past the window";
}

}  // namespace
