#include "Compiler.h"
#include "ImageFile.h"
#include "IoError.h"

#include "support/FileSizeLimit.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvalto::CommandCount;
using kvalto::ProgramSize;

using testing_support::readFile;

// Each test compiles in a folder of its own.
class CompilerTest : public testing_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    CommandCount = 0;
    ProgramSize = 0;
  }

  // Compiles and expects an I/O error with the given code and text.
  static void expectIoError(const std::vector<std::string>& lines, const std::string& program, int code,
                            const std::string& text) {
    try {
      kvalto::CompileProgram(lines, program);
      FAIL() << "no error for " << program;
    } catch (const kvalto::IoError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_FALSE(kvalto::OutFile.isOpen()) << "the image file must be released after an error";
  }

  static int openFileCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }
};

TEST(ImageFileNameTest, ReplacesTheExtensionAndNeverGivesTheProgramPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/work/blink.kvalt", "/work/blink.bin"},
      {"C:\\work\\blink.kvalt", "C:\\work\\blink.bin"},
      {"x.kvalt.kvalt", "x.kvalt.bin"},
      {"notes.txt", "notes.bin"},
      {"/home/u/notes.txt", "/home/u/notes.bin"},
      {"prog.bin", "prog.bin.bin"},
      {".hidden", ".hidden.bin"},
      {"/dir/.hidden", "/dir/.hidden.bin"},
      {"/dir.d/prog", "/dir.d/prog.bin"},
      {"prog", "prog.bin"},
      {"archive.tar.gz", "archive.tar.bin"},
      // a period that opens the name begins no extension, ".kvalt" included
      {".kvalt", ".kvalt.bin"},
      {"/a/.kvalt", "/a/.kvalt.bin"},
      {"/a/.hidden.kvalt", "/a/.hidden.bin"},
      {"", ".bin"},
  };
  for (const auto& [program, image] : cases) EXPECT_EQ(kvalto::ImageFileName(program), image) << program;
}

struct CompileCase {
  std::vector<std::string> lines;
  std::string image;  // as a literal: the length is given where it holds NUL bytes
  int commands;
  int size;
};

TEST_F(CompilerTest, WritesTheBytesAndCounts) {
  const CompileCase cases[] = {
      {{"incd", "goto_00F5", "pause_64", "stop"}, std::string("\x0C\x03\x00\xF5\x1B\x64\x02", 7), 4, 7},
      // an address that does not convert in full is a byte short, its size counts in full
      {{"goto_F5", "stop"}, "\x03\xF5\x02", 2, 4},
      {{"pause_G1"}, "\x1B", 1, 2},
      {{}, "", 0, 0},
      {{"", "; a remark", "INCD", " incd", "delay_64"}, "", 0, 0},
      // one letter off a mnemonic is no command; digits past the operand are no second byte
      {{"nap", "paause_64", "stp", "pause_64ff"}, "\x1B\x64", 1, 2},
      // control-character bytes are written as they are, nothing around them
      {{"10xpause_0D", "portdwrite_0A", "pause_00", "lcdout_1A"}, std::string("\x1A\x0D\x0A\x0A\x1B\x00\x22\x1A", 8), 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines.front());
    kvalto::CompileProgram(c.lines, path("prog.kvalt"));
    EXPECT_EQ(readFile(path("prog.bin")), c.image);
    EXPECT_EQ(CommandCount, c.commands);
    EXPECT_EQ(ProgramSize, c.size);
  }
}

TEST_F(CompilerTest, ReadsTextLinesNotJustAList) {
  kvalto::TextLines lines("incd\r\npause_64\rstop\n");
  kvalto::CompileProgram(lines, path("p.kvalt"));
  EXPECT_EQ(readFile(path("p.bin")), "\x0C\x1B\x64\x02");
}

TEST_F(CompilerTest, CompilingAgainReplacesTheImageAndTheCounts) {
  kvalto::CompileProgram({"incd", "incd", "incd"}, path("p.kvalt"));
  kvalto::CompileProgram({"stop"}, path("p.kvalt"));
  EXPECT_EQ(readFile(path("p.bin")), "\x02");
  EXPECT_EQ(CommandCount, 1);
  EXPECT_EQ(ProgramSize, 1);
}

TEST_F(CompilerTest, AnEmptyProgramEmptiesAnExistingImage) {
  std::ofstream(path("p.bin")) << "old bytes";
  kvalto::CompileProgram({}, path("p.kvalt"));
  EXPECT_TRUE(fs::exists(path("p.bin")));
  EXPECT_EQ(fs::file_size(path("p.bin")), 0U);
}

TEST_F(CompilerTest, ListenerSeesEachCommandWhereItStands) {
  struct Recorder : kvalto::CompileListener {
    std::string seen;
    void commandWritten(std::size_t lineNumber, std::string_view line, std::uint32_t offset, const std::uint8_t*,
                        int count) override {
      seen += std::to_string(lineNumber) + ":" + std::to_string(offset) + ":" + std::to_string(count) + ":" +
              std::string(line) + " ";
    }
  } recorder;
  kvalto::TextLines lines("; start\ngoto_F5\nincd\n\npause_64\n");
  kvalto::CompileProgram(lines, path("p.kvalt"), &recorder);
  EXPECT_EQ(recorder.seen, "2:0:2:goto_F5 3:2:1:incd 5:3:2:pause_64 ");
}

// Failures that hold for root too: permission bits would not stop CI.
TEST_F(CompilerTest, ImageThatCannotBeCreatedLeavesTheCountsOfTheCompileBefore) {
  kvalto::CompileProgram({"incd", "pause_64"}, path("good.kvalt"));
  ASSERT_EQ(CommandCount, 2);

  expectIoError({"stop"}, path("missing/p.kvalt"), kvalto::IoCode::InvalidFilename, "Invalid filename");
  EXPECT_FALSE(fs::exists(path("missing")));

  fs::create_directory(path("p.bin"));
  expectIoError({"stop"}, path("p.kvalt"), kvalto::IoCode::AccessDenied, "File access denied");

  std::ofstream(path("file")) << "x";
  expectIoError({"stop"}, path("file/p.kvalt"), kvalto::IoCode::InvalidFilename, "Invalid filename");

  EXPECT_EQ(CommandCount, 2);
  EXPECT_EQ(ProgramSize, 3);
}

TEST_F(CompilerTest, AnImageThatIsItsOwnProgramIsRefusedUntouched) {
  kvalto::CompileProgram({"incd", "pause_64"}, path("good.kvalt"));
  const struct {
    const char* program;
    const char* link;  // the image's name, a link to the program
    bool symbolic;
  } cases[] = {
      {"sl.kvalt", "sl.bin", true},
      {"hl.kvalt", "hl.bin", false},
      {"notes", "notes.bin", true},
      {".kvalt", ".kvalt.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::ofstream(path(c.program)) << "incd\r\nstop\r\n";
    if (c.symbolic) fs::create_symlink(c.program, path(c.link));
    else fs::create_hard_link(path(c.program), path(c.link));
    expectIoError({"stop"}, path(c.program), kvalto::IoCode::AccessDenied,
                  "The image \"" + path(c.link) + "\" would replace its own program");
    EXPECT_EQ(readFile(path(c.program)), "incd\r\nstop\r\n");
    EXPECT_EQ(fs::is_symlink(path(c.link)), c.symbolic);
    EXPECT_EQ(CommandCount, 2);
    EXPECT_EQ(ProgramSize, 3);
  }
  // Another file of the image's name is no obstacle, nor a missing program.
  std::ofstream(path("other.kvalt")) << "stop";
  std::ofstream(path("other.bin")) << "old image";
  kvalto::CompileProgram({"stop"}, path("other.kvalt"));
  EXPECT_EQ(readFile(path("other.bin")), "\x02");
  kvalto::CompileProgram({"incd"}, path("unsaved.kvalt"));
  EXPECT_EQ(readFile(path("unsaved.bin")), "\x0C");
}

TEST_F(CompilerTest, FullDiskAtTheCloseKeepsWhatWasCounted) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", path("p.bin"));
  const int before = openFileCount();
  expectIoError({"incd", "pause_64", "stop"}, path("p.kvalt"), kvalto::IoCode::DiskFull, "Disk full");
  EXPECT_EQ(CommandCount, 3);
  EXPECT_EQ(ProgramSize, 4);
  EXPECT_EQ(openFileCount(), before);
}

TEST_F(CompilerTest, FullDiskPartWayStopsAtTheFailingWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", path("p.bin"));
  // More one-byte commands than the writer's buffer holds: the write that
  // overflows it fails, and that command is not counted.
  const std::vector<std::string> lines(200000, "nop");
  expectIoError(lines, path("p.kvalt"), kvalto::IoCode::DiskFull, "Disk full");
  EXPECT_GT(CommandCount, 0);
  EXPECT_LT(CommandCount, 200000);
  EXPECT_EQ(ProgramSize, CommandCount);

  // The file was released: the next compile creates its image as usual.
  fs::remove(path("p.bin"));
  kvalto::CompileProgram({"stop"}, path("p.kvalt"));
  EXPECT_EQ(readFile(path("p.bin")), "\x02");
}

// An image is written over the old one where it stands; whatever happens,
// nothing of the old one is left after the new bytes.
TEST_F(CompilerTest, AFailedWriteLeavesOnlyTheNewBytes) {
  std::ofstream(path("p.bin")) << std::string(300000, 'o');
  {
    testing_support::FileSizeLimit limit(100000);
    try {
      kvalto::CompileProgram(std::vector<std::string>(200000, "nop"), path("p.kvalt"));
      FAIL() << "the write past the limit did not fail";
    } catch (const kvalto::IoError&) {
    }
  }
  EXPECT_EQ(readFile(path("p.bin")), std::string(100000, '\0'));
  kvalto::CompileProgram({"incd", "stop"}, path("p.kvalt"));
  EXPECT_EQ(readFile(path("p.bin")), "\x0C\x02");
}

// A device is written as a file is: the open that must not wait on a FIFO
// leaves no O_NONBLOCK behind, or a terminal that is busy would take part
// of the image and fail the rest.
TEST(ImageFileTest, ATerminalIsWrittenBlocking) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  kvalto::ImageFile image;
  image.create(::ptsname(master), kvalto::PipeImage::Refuse);
  const int flags = ::fcntl(image.descriptor(), F_GETFL);
  EXPECT_GE(flags, 0);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  image.writeByte(0x0C);
  image.close();
  ::close(master);
}

// The errors of a real create, past those above: a name longer than the
// file system allows, and no descriptor left.
TEST_F(CompilerTest, ACreateThatTheHostRefusesSaysWhy) {
  expectIoError({"stop"}, path(std::string(300, 'n') + ".kvalt"), kvalto::IoCode::InvalidFilename, "Invalid filename");

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit none = old;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  expectIoError({"stop"}, path("p.kvalt"), kvalto::IoCode::TooManyOpenFiles, "Too many open files");
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(fs::exists(path("p.bin")));
}

}  // namespace
