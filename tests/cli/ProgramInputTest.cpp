// What the command-line programs read: a file, a pipe or a device, opened
// and read whole; and kvaltoc's program read once, then again from a line
// on, out of the file itself or out of the copy a pipe needs.
#include "ProgramInput.h"
#include "support/DiskFull.h"
#include "support/PipedText.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kvalto::cli::InputFile;
using kvalto::cli::ProgramInput;
using testing_support::PipedText;
using testing_support::writeFile;

std::vector<std::string> allLines(kvalto::TextLines lines) {
  std::vector<std::string> all;
  std::string_view line;
  while (lines.next(line)) all.emplace_back(line);
  return all;
}

// Numbered lines with every kind of line end in turn: "line_00001\n",
// "line_00002\r", "line_00003\r\n", ...
std::string numberedLines(int count) {
  static const char* const ends[] = {"\r\n", "\n", "\r"};
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line_%05d", i);
    text += line;
    text += ends[i % 3];
  }
  return text;
}

class ProgramInputTest : public testing_support::ScratchDirTest {
 protected:
  void TearDown() override {
    unsetenv("TMPDIR");
    ScratchDirTest::TearDown();
  }
};

TEST_F(ProgramInputTest, OpensFilesPipesAndDevicesAndRefusesAFolder) {
  writeFile(dir_ / "p.kvalt", "stop\n");
  fs::create_directory(dir_ / "folder");
  PipedText pipe("stop\n");
  const struct {
    std::string path;
    int error;
    bool regular;
  } cases[] = {
      {path("p.kvalt"), 0, true},
      {pipe.path(), 0, false},
      {"/dev/null", 0, false},
      {path("missing.kvalt"), ENOENT, false},
      {path("folder"), EISDIR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    InputFile file;
    EXPECT_EQ(file.open(c.path), c.error);
    if (c.error == 0) {
      EXPECT_EQ(file.regular(), c.regular);
    }
    ProgramInput program;
    EXPECT_EQ(program.open(c.path) == 0, c.error == 0);
  }
}

TEST_F(ProgramInputTest, ReadingWholeStopsOncePastTheLimit) {
  constexpr std::size_t Limit = 100'000;
  const struct {
    std::size_t size;
    bool whole;  // read to its end; otherwise cut, past the limit
  } cases[] = {{0, true}, {Limit, true}, {Limit + 1, true}, {3 * Limit, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text(c.size, 'x');
    for (const bool piped : {false, true}) {
      writeFile(dir_ / "image.bin", text);
      std::optional<PipedText> pipe;
      if (piped) pipe.emplace(text);
      InputFile file;
      ASSERT_EQ(file.open(piped ? pipe->path() : path("image.bin")), 0);
      std::string bytes;
      ASSERT_EQ(file.readAll(Limit, bytes), 0);
      if (c.whole) {
        EXPECT_EQ(bytes, text);
      } else {
        EXPECT_GT(bytes.size(), Limit);
        EXPECT_LT(bytes.size(), c.size);
      }
    }
  }
}

// The program is read once as the compile reads it, told on the way from
// which line on it is wanted again and, at another line, to make ready for
// that; then read again from there.
TEST_F(ProgramInputTest, ReadsAgainFromTheLineItWasToldToKeep) {
  // Larger than a read, so that the bytes no longer wanted are let go on
  // the way.
  const std::string text = numberedLines(30'000);
  writeFile(dir_ / "p.kvalt", text);
  setenv("TMPDIR", dir_.c_str(), 1);
  const struct {
    const char* name;
    bool piped;
    std::size_t kept;      // bytes kept in memory before a copy is made
    std::size_t keepLine;  // from this line on the lines are wanted again
    std::size_t readyAt;   // the line at which prepareReread is called
  } cases[] = {
      {"file", false, ProgramInput::DefaultMaxKeptBytes, 15'000, 20'000},
      {"pipe, copied when made ready", true, ProgramInput::DefaultMaxKeptBytes, 15'000, 20'000},
      {"pipe, copied before", true, 100 * 1024, 15'000, 20'000},
      {"pipe, from its first line", true, 1000, 1, 2},
      {"pipe, made ready at the last line", true, ProgramInput::DefaultMaxKeptBytes, 29'999, 30'000},
  };
  const std::vector<std::string> expected = allLines(kvalto::TextLines(text));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PipedText> pipe;
    if (c.piped) pipe.emplace(text);
    ProgramInput input(c.kept);
    ASSERT_EQ(input.open(c.piped ? pipe->path() : path("p.kvalt")), 0);
    EXPECT_EQ(input.seekable(), !c.piped);
    kvalto::TextLines lines = input.lines();
    std::string_view line;
    std::uint64_t keepFrom = 0;
    while (lines.next(line)) {
      if (lines.lineNumber() <= c.keepLine) keepFrom = lines.lineOffset();
      input.keepFrom(keepFrom);
      if (lines.lineNumber() == c.readyAt) {
        EXPECT_TRUE(input.prepareReread());
      }
    }
    const std::vector<std::string> again = allLines(input.linesFrom(keepFrom));
    EXPECT_EQ(again, std::vector<std::string>(expected.begin() + static_cast<long>(c.keepLine) - 1, expected.end()));
    EXPECT_EQ(input.copyError(), 0);
    EXPECT_FALSE(input.readFailed());
  }
}

TEST_F(ProgramInputTest, WithoutRoomForACopyAPipeCannotBeReadAgain) {
  const std::string text = numberedLines(10);
  writeFile(dir_ / "p.kvalt", text);
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "pipe" : "file");
    std::optional<PipedText> pipe;
    if (piped) pipe.emplace(text);
    ProgramInput input;
    ASSERT_EQ(input.open(piped ? pipe->path() : path("p.kvalt")), 0);
    allLines(input.lines());
    EXPECT_EQ(input.prepareReread(), !piped) << "a file needs no copy";
    EXPECT_EQ(input.copyError(), 0) << "no copy was begun";
  }
}

TEST_F(ProgramInputTest, ACopyCutShortIsReadAgainUpToItsLastWholeLine) {
  // The copy has room for the first four lines and most of the fifth:
  // "line_00001\n" "line_00002\r" "line_00003\r\n" "line_00004\n" are 45
  // bytes, "line_00005\r" ends at 56.
  const std::string text = numberedLines(30);
  setenv("TMPDIR", dir_.c_str(), 1);
  PipedText pipe(text);
  ProgramInput input(20);
  ASSERT_EQ(input.open(pipe.path()), 0);
  {
    const testing_support::DiskFull full(50);
    kvalto::TextLines lines = input.lines();
    std::string_view line;
    while (lines.next(line)) {
      input.keepFrom(0);
      if (lines.lineNumber() == 1) input.prepareReread();
    }
  }
  EXPECT_EQ(input.copyError(), ENOSPC);
  const std::vector<std::string> again = allLines(input.linesFrom(0));
  const std::vector<std::string> all = allLines(kvalto::TextLines(text));
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(again.size())));
  EXPECT_EQ(again.size(), 4U);
}

}  // namespace
