// What the command-line programs read: a file, a pipe or a device, opened
// and read whole up to a limit.
#include "ProgramInput.h"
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
using testing_support::PipedText;
using testing_support::writeFile;

class ProgramInputTest : public testing_support::ScratchDirTest {};

TEST_F(ProgramInputTest, OpensFilesPipesAndDevicesAndRefusesAFolder) {
  writeFile(dir_ / "p.kvalt", "stop\n");
  fs::create_directory(dir_ / "folder");
  PipedText pipe("stop\n");
  const struct {
    std::string path;
    // What open() must return: 0, or the errno value that tells why it failed.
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
    // The kind of file is asked only after an open that succeeded, so `regular` is not checked in
    // the rows with an error.
    if (c.error == 0) {
      EXPECT_EQ(file.regular(), c.regular);
    }
  }
}

TEST_F(ProgramInputTest, ReadingWholeStopsOncePastTheLimit) {
  constexpr std::size_t Limit = 100'000;
  // A size of 100,001 must still come back whole, so that a result longer than Limit shows the
  // input was too long; 300,000 must come back cut, with 100,001 to 299,999 bytes.
  const struct {
    std::size_t size;
    bool whole;  // read to its end; otherwise cut, past the limit
  } cases[] = {{0, true}, {Limit, true}, {Limit + 1, true}, {3 * Limit, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text(c.size, 'x');
    for (const bool piped : {false, true}) {
      writeFile(dir_ / "image.bin", text);
      // Made anew for each piped pass, since a pipe's bytes can be read only once, and kept until
      // the read is done.
      std::optional<PipedText> pipe;
      if (piped) pipe.emplace(text);
      InputFile file;
      ASSERT_EQ(file.open(piped ? pipe->path() : path("image.bin")), 0);
      std::string bytes;
      // Input past the limit is no error here: the result is 0 for a cut read too, and only the
      // length tells.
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

}  // namespace
