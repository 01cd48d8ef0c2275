// kvaltoc --disassemble -o over a program text, in the test's own process,
// where a full disk can be stood in for.
#include "Disassemble.h"
#include "support/DiskFull.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::writeFile;

class DisassemblyFileTest : public testing_support::ScratchDirTest {};

TEST_F(DisassemblyFileTest, AFullDiskLeavesTheOldTextWhole) {
  std::string image;
  for (int i = 0; i < 4096; ++i) image += "\x1B\x64";  // 40,960 bytes of text
  writeFile(dir_ / "chip.bin", image);
  std::string old;
  while (old.size() < 10'000) old += "incd\r\nstop\r\n";
  const struct {
    const char* what;
    bool linked;      // a second name: written in place, not replaced by a new file
    bool canReserve;  // the file system reserves space ahead
  } cases[] = {
      {"a file of its own", false, true},
      {"a file of its own, no reservation", false, false},
      {"a file with two names", true, true},
      {"a file with two names, no reservation", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "other.kvalt");
    writeFile(dir_ / "p.kvalt", old);
    if (c.linked) fs::create_hard_link(dir_ / "p.kvalt", dir_ / "other.kvalt");
    int status = 0;
    {
      const testing_support::DiskFull full(20'000, c.canReserve);
      kvalto::cli::DisassembleRequest request;
      request.image = (dir_ / "chip.bin").string();
      request.output = (dir_ / "p.kvalt").string();
      status = kvalto::cli::DisassembleImage(request);
    }
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(readFile(dir_ / "p.kvalt") == old) << readFile(dir_ / "p.kvalt").size() << " bytes";
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++names;
    EXPECT_EQ(names, c.linked ? 3u : 2u) << "no new file is left beside";
  }
}

}  // namespace
