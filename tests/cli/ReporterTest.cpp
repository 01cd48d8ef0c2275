// kvaltoc's reporter, told of a program's lines as the compile reads them:
// what it holds back for a goto, what it reads a second time, and the order
// in which its listing and warnings come out.
#include "Compiler.h"
#include "KvaltocOptions.h"
#include "ProgramInput.h"
#include "Reporter.h"
#include "support/PipedText.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using kvalto::cli::KvaltocOptions;
using kvalto::cli::ProgramInput;
using kvalto::cli::Reporter;
using testing_support::PipedText;
using testing_support::writeFile;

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
  bool whole = false;  // what finish() gave
};

struct Limits {
  std::size_t held = Reporter::DefaultMaxHeldBytes;
  std::size_t kept = ProgramInput::DefaultMaxKeptBytes;
};

// Compiles the program at `path` as kvaltoc does, the reporter told of
// every line.
Reported compileReported(const std::string& path, const KvaltocOptions& options, Limits limits = {}) {
  ProgramInput input(limits.kept);
  EXPECT_EQ(input.open(path), 0) << path;
  MemoryStream text, warnings;
  Reported result;
  {
    Reporter reporter(options, "p.kvalt", input, text.file(), warnings.file(), limits.held);
    kvalto::TextLines lines = input.lines();
    kvalto::CompileTextTo(lines, "/dev/null",
                          [&](std::size_t number, std::string_view line, const kvalto::EncodedLine& encoded,
                              std::uint64_t offset) { reporter.line(number, line, encoded, offset, lines.lineOffset()); });
    result.whole = reporter.finish();
    result.count = reporter.warnings();
  }
  result.listing = text.text();
  result.warnings = warnings.text();
  return result;
}

KvaltocOptions listingOptions() {
  KvaltocOptions options;
  options.listing = true;
  return options;
}

class ReporterTest : public testing_support::ScratchDirTest {
 protected:
  // Where a program that cannot be read again is copied to.
  void copyTo(const std::filesystem::path& folder) { setenv("TMPDIR", folder.c_str(), 1); }
  void TearDown() override {
    unsetenv("TMPDIR");
    ScratchDirTest::TearDown();
  }
};

// ---- Holding back until a goto is judged ----

TEST_F(ReporterTest, AGotosWarningStandsUnderItsLineThoughItIsKnownOnlyLater) {
  // The goto of line 1 lands inside line 3's command, that of line 5 past
  // the image's end: neither is known at its own line.
  const std::string program = "goto_0004\npuase_64\npause_64\ngoto_0003\ngoto_0100\nstop\n";
  writeFile(dir_ / "p.kvalt", program);
  KvaltocOptions chip = listingOptions();
  chip.eeprom = kvalto::cli::FindEeprom("24C01");
  KvaltocOptions silent = listingOptions();
  silent.warnings = false;
  const std::string lines1to4 =
      "     1  0000  03 00 04  goto_0004\n"
      "        warning: \"goto_0004\": address 0004 is not the first byte of a command\n"
      "     2                  puase_64\n"
      "        warning: \"puase_64\": no command; \"puase\" is not a mnemonic (did you mean \"pause\"?)\n"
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
       lines1to4 + "        warning: \"goto_0100\": address 0100 is past the end of the image (12 bytes)\n"
                   "     6  000B  02        stop\n",
       "p.kvalt:5:6: warning: \"goto_0100\": address 0100 is past the end of the image (12 bytes)\n"},
      // With a chip the goto past its capacity is judged at once.
      {"chip", chip,
       lines1to4 + "        warning: \"goto_0100\": address 0100 is past the capacity of the 24C01 (128 bytes)\n"
                   "     6  000B  02        stop\n",
       "p.kvalt:5:6: warning: \"goto_0100\": address 0100 is past the capacity of the 24C01 (128 bytes)\n"},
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
    const Reported r = compileReported(path("p.kvalt"), c.options);
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.listing, c.listing);
    if (c.lastWarning.empty()) {
      EXPECT_EQ(r.warnings, "");
      EXPECT_EQ(r.count, 0U);
      continue;
    }
    EXPECT_EQ(r.warnings,
              "p.kvalt:1:6: warning: \"goto_0004\": address 0004 is not the first byte of a command\n"
              "p.kvalt:2:1: warning: \"puase_64\": no command; \"puase\" is not a mnemonic (did you mean \"pause\"?)\n" +
                  c.lastWarning);
    EXPECT_EQ(r.count, 3U);
  }
}

TEST_F(ReporterTest, TheListingColumnsWidenForLongProgramsAndLargeImages) {
  writeFile(dir_ / "p.kvalt", "");
  ProgramInput input;
  ASSERT_EQ(input.open(path("p.kvalt")), 0);
  MemoryStream text, warnings;
  const KvaltocOptions options = listingOptions();
  Reporter reporter(options, "p.kvalt", input, text.file(), warnings.file());
  const auto line = [&](std::size_t number, std::string_view source, std::uint64_t offset) {
    reporter.line(number, source, kvalto::EncodeLine(source), offset, 0);
  };
  line(7, "stop", 0xF);
  line(1234567, "lcdout_41", 0x12345);
  line(1234568, "puase_64", 0x12347);
  EXPECT_TRUE(reporter.finish());
  EXPECT_EQ(text.text(),
            "     7  000F  02        stop\n"
            "1234567  12345  22 41     lcdout_41\n"
            "1234568                  puase_64\n"
            "        warning: \"puase_64\": no command; \"puase\" is not a mnemonic (did you mean \"pause\"?)\n");
}

// ---- Reading a second time ----

// A goto that is judged only once the image is whole, followed by lines
// that each have something to say: all their output is held for it.
std::string heldProgram() {
  std::string program = "goto_FFFE\r\n";
  for (int i = 0; i < 150; ++i) program += "puase_64\npause_64\r\ngoto_0001\rconfigd_FF\n";
  return program + "stop";
}

TEST_F(ReporterTest, OutputDroppedForItsSizeIsReadAgainAndComesOutTheSame) {
  writeFile(dir_ / "p.kvalt", heldProgram());
  copyTo(dir_);
  const Reported reference = compileReported(path("p.kvalt"), listingOptions());
  ASSERT_TRUE(reference.whole);
  ASSERT_EQ(reference.count, 1U + 150 * 2);
  ASSERT_TRUE(reference.warnings.starts_with(
      "p.kvalt:1:6: warning: \"goto_FFFE\": address FFFE is past the end of the image (1054 bytes)\n"))
      << reference.warnings.substr(0, 200);
  const struct {
    const char* name;
    bool piped;
    Limits limits;
  } cases[] = {
      {"file, held output dropped", false, {.held = 512}},
      {"pipe, copied when the output is dropped", true, {.held = 512}},
      {"pipe, copied before", true, {.held = 4096, .kept = 100}},
      {"pipe, nothing dropped", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PipedText> pipe;
    if (c.piped) pipe.emplace(heldProgram());
    const Reported r = compileReported(c.piped ? pipe->path() : path("p.kvalt"), listingOptions(), c.limits);
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.count, reference.count);
    EXPECT_EQ(r.listing, reference.listing);
    EXPECT_EQ(r.warnings, reference.warnings);
  }
}

TEST_F(ReporterTest, WithoutACopyTheGotoIsToldAsNotCheckedAndNothingElseIsLost) {
  writeFile(dir_ / "p.kvalt", heldProgram());
  const Reported reference = compileReported(path("p.kvalt"), listingOptions());
  copyTo(dir_ / "missing");
  PipedText pipe(heldProgram());
  const Reported r = compileReported(pipe.path(), listingOptions(), {.held = 512});
  EXPECT_TRUE(r.whole);
  EXPECT_EQ(r.count, reference.count);
  const std::string unchecked =
      "\"goto_FFFE\": whether address FFFE starts a command is not checked: the output held back for it grew too "
      "large, and the program cannot be read a second time (no copy in $TMPDIR)\n";
  const std::size_t firstLine = reference.warnings.find('\n') + 1;
  EXPECT_EQ(r.warnings, "p.kvalt:1:6: warning: " + unchecked + reference.warnings.substr(firstLine));
  const std::size_t listed = reference.listing.find('\n') + 1;
  EXPECT_EQ(r.listing, reference.listing.substr(0, listed) + "        warning: " + unchecked +
                           reference.listing.substr(reference.listing.find('\n', listed) + 1));
}

}  // namespace
