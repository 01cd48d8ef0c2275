// The two programs' command lines read into their options: what each
// option gives, the values a time, a count and a break place take, and the
// complaints of a command line that cannot be used.
#include "KvaltocOptions.h"
#include "KvaltosimOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kvalto::cli::KvaltocOptions;
using kvalto::cli::KvaltosimOptions;

void noHelp() {}

template <class Options>
using Parser = std::optional<Options> (*)(kvalto::cli::ArgumentReader&);

// Reads `args` as `program`'s command line with `parse`; what it printed
// to standard error in `complaint`.
template <class Options>
std::optional<Options> parse(Parser<Options> parse, const char* program, std::vector<std::string> args,
                             std::string& complaint) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (std::string& arg : args) argv.push_back(arg.data());
  kvalto::cli::ArgumentReader reader({program, "usage", "0", noHelp}, static_cast<int>(argv.size()), argv.data());
  testing::internal::CaptureStderr();
  std::optional<Options> options = parse(reader);
  complaint = testing::internal::GetCapturedStderr();
  return options;
}

template <class Options>
struct Gives {
  std::vector<std::string> args;
  std::function<void(const Options&)> check;
};

struct Complaint {
  std::vector<std::string> args;
  std::string complaint;
};

std::string joined(const char* program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& arg : args) line += " " + arg;
  return line;
}

// Each command line is read without a complaint into options that pass
// its check.
template <class Options>
void expectGives(Parser<Options> parser, const char* program, const std::vector<Gives<Options>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(program, c.args));
    std::string complaint;
    const std::optional<Options> options = parse(parser, program, c.args, complaint);
    EXPECT_EQ(complaint, "");
    ASSERT_TRUE(options);
    c.check(*options);
  }
}

// Each command line gives nothing, with exactly its complaint.
template <class Options>
void expectComplaints(Parser<Options> parser, const char* program, const std::vector<Complaint>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(program, c.args));
    std::string complaint;
    EXPECT_FALSE(parse(parser, program, c.args, complaint));
    EXPECT_EQ(complaint, c.complaint);
  }
}

// ---- kvaltoc ----

TEST(OptionsTest, WhatKvaltocsOptionsGive) {
  expectGives<KvaltocOptions>(kvalto::cli::ParseKvaltocArguments, "kvaltoc", {
      {{"p.kvalt"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.program, "p.kvalt");
         EXPECT_FALSE(o.image || o.eeprom || o.pad || o.disassemble || o.listing || o.werror || o.formatGiven);
         EXPECT_TRUE(o.warnings);
         EXPECT_EQ(o.format, kvalto::cli::Format::Bin);
       }},
      // --pad alone is the erased byte; its value takes either case.
      {{"--pad", "--eeprom=24c02", "p.kvalt"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.pad, 0xFF);
         ASSERT_TRUE(o.eeprom);
         EXPECT_EQ(o.eeprom->name, "24C02");
         EXPECT_EQ(o.eeprom->capacity, 256U);
       }},
      {{"--eeprom", "24C01", "--pad=aB", "p.kvalt"}, [](const KvaltocOptions& o) { EXPECT_EQ(o.pad, 0xAB); }},
      {{"--eeprom", "24C01", "--pad=00", "p.kvalt"}, [](const KvaltocOptions& o) { EXPECT_EQ(o.pad, 0x00); }},
      {{"--output=x.hex", "--format=ihex", "--listing", "p.kvalt"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.image, "x.hex");
         EXPECT_EQ(o.format, kvalto::cli::Format::Ihex);
         EXPECT_TRUE(o.formatGiven && o.listing);
       }},
      {{"-o", "-", "-"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.program, "-");
         EXPECT_EQ(o.image, "-");
       }},
      {{"--", "--listing"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.program, "--listing");
         EXPECT_FALSE(o.listing);
       }},
      {{"--disassemble=chip.bin", "--addresses", "--all", "--werror", "-o", "p.kvalt"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.disassemble, "chip.bin");
         EXPECT_EQ(o.image, "p.kvalt");
         EXPECT_EQ(o.program, "");
         EXPECT_TRUE(o.addresses && o.all && o.werror);
       }},
      // A mode: the image is the file named, wherever the options stand.
      {{"--disassemble", "--addresses", "-w", "-o", "p.kvalt", "chip.bin"},
       [](const KvaltocOptions& o) {
         EXPECT_EQ(o.disassemble, "chip.bin");
         EXPECT_EQ(o.image, "p.kvalt");
         EXPECT_TRUE(o.addresses);
         EXPECT_FALSE(o.warnings);
       }},
      {{"chip.bin", "--disassemble"}, [](const KvaltocOptions& o) { EXPECT_EQ(o.disassemble, "chip.bin"); }},
      {{"-q", "p.kvalt"}, [](const KvaltocOptions& o) { EXPECT_TRUE(o.quiet); }},
      {{"--quiet", "p.kvalt"}, [](const KvaltocOptions& o) { EXPECT_TRUE(o.quiet); }},
  });
}

TEST(OptionsTest, KvaltocsComplaints) {
  expectComplaints<KvaltocOptions>(kvalto::cli::ParseKvaltocArguments, "kvaltoc", {
      {{"-"}, "kvaltoc: a program read from standard input (-) needs -o IMAGE\n"},
      {{"/dev/null"}, "kvaltoc: a program that is not a regular file (/dev/null) needs -o IMAGE\n"},
      {{"--eeprom", "24C01", "--pad=", "p.kvalt"}, "kvaltoc: --pad takes a byte as two hex digits, such as FF or 00\n"},
      {{"--eeprom", "24C01", "--pad", "FF", "p.kvalt"}, "kvaltoc: one program at a time\n"},
      {{"--format"}, "kvaltoc: --format is bin or ihex\n"},
      {{"--disassemble", "chip.bin", "--eeprom", "24C01", "--pad"},
       "kvaltoc: --listing, --pad and --format do not go with --disassemble\n"},
      // -w prints no warning for --werror to count, in either order and mode.
      {{"-w", "--werror", "p.kvalt"}, "kvaltoc: -w and --werror do not go together\n"},
      {{"--werror", "--no-warnings", "p.kvalt"}, "kvaltoc: -w and --werror do not go together\n"},
      {{"--disassemble", "-w", "--werror", "chip.bin"}, "kvaltoc: -w and --werror do not go together\n"},
      {{"--disassemble"}, "kvaltoc: --disassemble needs an image file\n"},
  });
  // The same programs with an image named are fine.
  std::string complaint;
  EXPECT_TRUE(parse<KvaltocOptions>(kvalto::cli::ParseKvaltocArguments, "kvaltoc", {"-o", "x.bin", "/dev/null"}, complaint))
      << complaint;
}

// ---- kvaltosim ----

TEST(OptionsTest, WhatKvaltosimsOptionsGive) {
  const kvalto::SimOptions defaults;
  expectGives<KvaltosimOptions>(kvalto::cli::ParseKvaltosimArguments, "kvaltosim", {
      {{"p.kvalt"},
       [&](const KvaltosimOptions& o) {
         EXPECT_EQ(o.input, "p.kvalt");
         EXPECT_EQ(o.sim, defaults);
         EXPECT_EQ(o.chip.name, "24C512");
         EXPECT_TRUE(o.warnings);
         EXPECT_FALSE(o.trace || o.json || o.stopOnReport || o.vcd);
       }},
      // A time to reach lifts the step limit, unless one is given, in
      // either order.
      {{"--until", "2s", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.sim.timeLimitUs, 2'000'000U);
         EXPECT_EQ(o.sim.stepLimit, 0U);
       }},
      {{"--steps", "5", "--until", "1ms", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.sim.stepLimit, 5U);
         EXPECT_EQ(o.sim.timeLimitUs, 1000U);
       }},
      {{"--until", "1ms", "--steps=5", "p.kvalt"}, [](const KvaltosimOptions& o) { EXPECT_EQ(o.sim.stepLimit, 5U); }},
      // Nine decimals, as a separate word and after "=".
      {{"--until", "1.123456000s", "--command-time=0.000000005h", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.sim.timeLimitUs, 1'123'456U);
         EXPECT_EQ(o.sim.commandTimeUs, 18U);
       }},
      {{"--eeprom", "24c02", "p.bin"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.chip.name, "24C02");
         EXPECT_EQ(o.sim.memorySize, 256U);
       }},
      {{"--lcd", "16x2", "--shift=cursor", "--rom", "A02", "--command-time", "20ms", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.sim.lcdSize, kvalto::LcdSize::Size16x2);
         EXPECT_EQ(o.sim.shift, kvalto::ShiftKind::Cursor);
         EXPECT_EQ(o.sim.rom, kvalto::CharRom::A02);
         EXPECT_EQ(o.sim.commandTimeUs, 20'000U);
       }},
      {{"--break", "12", "--break=@00f5", "--break", "12", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         ASSERT_EQ(o.breaks.size(), 3U);
         EXPECT_FALSE(o.breaks[0].isAddress);
         EXPECT_EQ(o.breaks[0].value, 12U);
         EXPECT_TRUE(o.breaks[1].isAddress);
         EXPECT_EQ(o.breaks[1].value, 0xF5U);
         EXPECT_EQ(o.breaks[1].text, "@00f5");
       }},
      {{"--vcd", "w.vcd", "--vcd-format", "sigrok", "--timescale", "10us", "--vcd-from", "1ms", "--vcd-to=2ms", "p.kvalt"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.vcd, "w.vcd");
         EXPECT_EQ(o.vcdOptions.format, kvalto::VcdFormat::Sigrok);
         EXPECT_EQ(o.vcdOptions.timescaleUs, 10U);
         EXPECT_EQ(o.vcdOptions.fromUs, 1000U);
         EXPECT_EQ(o.vcdOptions.toUs, 2000U);
       }},
      // Every timescale, as a separate word and after "=".
      {{"--vcd", "w.vcd", "--timescale=100us", "p.kvalt"},
       [](const KvaltosimOptions& o) { EXPECT_EQ(o.vcdOptions.timescaleUs, 100U); }},
      {{"--vcd", "w.vcd", "--timescale", "1ms", "p.kvalt"},
       [](const KvaltosimOptions& o) { EXPECT_EQ(o.vcdOptions.timescaleUs, 1000U); }},
      {{"--vcd", "w.vcd", "--timescale=1us", "p.kvalt"},
       [](const KvaltosimOptions& o) { EXPECT_EQ(o.vcdOptions.timescaleUs, 1U); }},
      {{"--trace", "--json", "--no-warnings", "--stop-on-report", "-"},
       [](const KvaltosimOptions& o) {
         EXPECT_EQ(o.input, "-");
         EXPECT_EQ(kvalto::cli::InputName(o), "<stdin>");
         EXPECT_TRUE(o.trace && o.json && o.stopOnReport);
         EXPECT_FALSE(o.warnings);
       }},
  });
}

TEST(OptionsTest, KvaltosimsComplaints) {
  expectComplaints<KvaltosimOptions>(kvalto::cli::ParseKvaltosimArguments, "kvaltosim", {
      // The value is missing at the end of the line.
      {{"p.kvalt", "--lcd"}, "kvaltosim: --lcd takes 16x2, 20x2, 16x4 or 20x4\n"},
      {{"p.kvalt", "--until"}, "kvaltosim: --until takes a time such as 1500, 250ms or 2s\n"},
      {{"p.kvalt", "--vcd-from"}, "kvaltosim: --vcd-from takes a time such as 0, 250ms or 1.5s\n"},
      {{"p.kvalt", "--vcd-to"}, "kvaltosim: --vcd-to takes a time such as 250ms, 1.5s or 2min\n"},
      {{"--vcd=", "p.kvalt"}, "kvaltosim: --vcd needs a file name\n"},
      // A seventh decimal of a second is below a microsecond.
      {{"--until", "1.1234567s", "p.kvalt"}, "kvaltosim: --until takes a time such as 1500, 250ms or 2s\n"},
      {{"--command-time", "3601s", "p.kvalt"}, "kvaltosim: --command-time is at most 3600s, an hour a command\n"},
      {{"--vcd", "w.vcd", "--vcd-to", "0", "p.kvalt"}, "kvaltosim: --vcd-to must come after --vcd-from\n"},
      // What shapes a waveform goes with one.
      {{"--vcd-format", "sigrok", "p.kvalt"}, "kvaltosim: --vcd-format goes with --vcd, which it shapes\n"},
      {{"--timescale", "1ms", "p.kvalt"}, "kvaltosim: --timescale goes with --vcd, which it shapes\n"},
      {{"--vcd-from", "1s", "p.kvalt"}, "kvaltosim: --vcd-from goes with --vcd, which it shapes\n"},
      {{"p.kvalt", "--vcd-to=2s"}, "kvaltosim: --vcd-to goes with --vcd, which it shapes\n"},
      // The first complaint ends the reading.
      {{"--lcd", "1x1", "--rom", "A01", "p.kvalt"}, "kvaltosim: --lcd takes 16x2, 20x2, 16x4 or 20x4\n"},
  });
}

TEST(OptionsTest, TimesAtTheirEdges) {
  constexpr std::uint64_t Max = UINT64_MAX;
  const struct {
    const char* text;
    std::optional<std::uint64_t> us;
  } cases[] = {
      // valid
      {"0", 0},
      {"0.000001s", 1},
      {"1.0us", 1},
      {"0.1min", 6'000'000},
      {"18446744073709551615", Max},
      {"18446744073709551.615ms", Max},
      {"5124095576h", 5'124'095'576ULL * 3'600'000'000ULL},
      // seven to nine decimals, and zeros past them
      {"1.1234560s", 1'123'456},
      {"1.12345600s", 1'123'456},
      {"1.123456000s", 1'123'456},
      {"0.0000001min", 6},
      {"0.00000005min", 3},
      {"0.000000005h", 18},
      {"0.999999995h", 3'599'999'982},
      {"1.1234560000000s", 1'123'456},
      {"0.0000000050h", 18},
      // finer than a microsecond, or not a time
      {"1.5", std::nullopt},
      {"0.0000001s", std::nullopt},
      {"1.1234567s", std::nullopt},
      {"1.12345601s", std::nullopt},
      {"1.123456001s", std::nullopt},
      {"0.000000001h", std::nullopt},
      {"1.0000000001s", std::nullopt},
      {"0.0000000051h", std::nullopt},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"1.", std::nullopt},
      {"1.2.3s", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"1 s", std::nullopt},
      // past 64 bits: the digits, the unit applied, or the fraction added
      {"18446744073709551616", std::nullopt},
      {"5124095577h", std::nullopt},
      {"18446744073709551.616ms", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kvalto::cli::ParseTime(c.text), c.us);
  }
}

TEST(OptionsTest, BreakPlacesAtTheirEdges) {
  const struct {
    const char* text;
    bool valid;
    bool isAddress = false;
    std::uint32_t value = 0;
  } cases[] = {
      {"1", true, false, 1},
      {"4294967295", true, false, UINT32_MAX},
      {"@0", true, true, 0},
      {"@fFfF", true, true, 0xFFFF},
      {"4294967296", false},
      {"@-1", false},
      {"+1", false},
      {"@0x1", false},
      {"12a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<kvalto::cli::BreakPlace> place = kvalto::cli::ParseBreak(c.text);
    ASSERT_EQ(place.has_value(), c.valid);
    if (!place) continue;
    EXPECT_EQ(place->isAddress, c.isAddress);
    EXPECT_EQ(place->value, c.value);
    EXPECT_EQ(place->text, c.text);
  }
}

}  // namespace
