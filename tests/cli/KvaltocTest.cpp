// kvaltoc run as a process, as build scripts run it.
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using testing_support::readFile;
using testing_support::writeFile;

class KvaltocTest : public testing_support::ScratchDirTest {
 protected:
  // Runs kvaltoc in the test's folder with standard output and error caught.
  Outcome run(const std::vector<std::string>& args) const {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
          !std::freopen(err.c_str(), "w", stderr))
        ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(KVALTOC_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KVALTOC_PATH, argv.data());
      ::_exit(127);
    }
    Outcome result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }
};

TEST_F(KvaltocTest, CompilesNextToTheProgramAndPrintsTheTwoMessages) {
  writeFile(dir_ / "blink.kvalt", "incd\r\ngoto_00F5\npause_64\rstop\r\n");
  const Outcome r = run({"blink.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Компиляция завершена! Количество команд 4\n"
            "Количество откомпилированых команд 4 шт. Размер программы составляет 7 байт\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir_ / "blink.bin"), std::string("\x0C\x03\x00\xF5\x1B\x64\x02", 7));
}

TEST_F(KvaltocTest, OutputOptionAndTheTextEndingAtNul) {
  writeFile(dir_ / "p.kvalt", std::string("stop\n\0incd\n", 11));
  const Outcome r = run({"-o", "out/../image.bin", "p.kvalt"});
  ASSERT_EQ(r.status, 1) << "the folder out does not exist";
  fs::create_directory(dir_ / "out");
  const Outcome ok = run({"-o", "out/../image.bin", "p.kvalt"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(readFile(dir_ / "image.bin"), "\x02");
  EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
}

TEST_F(KvaltocTest, ListingShowsLineOffsetBytesAndText) {
  writeFile(dir_ / "p.kvalt", "; blink\r\nconfigd_FF\r\ngoto_F5\r\npause\xC6" "64\r\n");
  const Outcome r = run({"--listing", "p.kvalt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "     2  0000  04 FF     configd_FF\n"
            "     3  0002  03 F5     goto_F5\n"
            "     4  0004  1B 64     pause\u0416" "64\n"
            "Компиляция завершена! Количество команд 3\n"
            "Количество откомпилированых команд 3 шт. Размер программы составляет 7 байт\n");
}

TEST_F(KvaltocTest, FailuresPrintTheErrorBoxTextAndExitOne) {
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  fs::create_directory(dir_ / "p.bin");
  fs::create_directory(dir_ / "folder.kvalt");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"missing.kvalt"}, "Cannot open file \"" + (dir_ / "missing.kvalt").string() + "\". No such file or directory.\n"},
      {{"folder.kvalt"}, "Cannot open file \"" + (dir_ / "folder.kvalt").string() + "\". Is a directory.\n"},
      {{"p.kvalt"}, "File access denied.\n"},
      {{"-o", "no/such/dir/p.bin", "p.kvalt"}, "Invalid filename.\n"},
      {{"-o", "/dev/full", "p.kvalt"}, "Disk full.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "folder.bin")) << "no image is made for a program that cannot be read";
}

TEST_F(KvaltocTest, NeverWritesTheImageOverItsOwnProgram) {
  writeFile(dir_ / "p.kvalt", "stop\r\n");
  fs::create_symlink("p.kvalt", dir_ / "link.bin");
  for (const auto& image : {"p.kvalt", "link.bin"}) {
    const Outcome r = run({"-o", image, "p.kvalt"});
    EXPECT_EQ(r.status, 1) << image;
    EXPECT_EQ(readFile(dir_ / "p.kvalt"), "stop\r\n");
  }
}

TEST_F(KvaltocTest, Usage) {
  const std::vector<std::string> bad[] = {{}, {"--frobnicate", "p"}, {"a", "b"}, {"-o"}, {"-o", "x"}};
  for (const auto& args : bad) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: kvaltoc"), std::string::npos);
  }
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--listing"), std::string::npos);
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kvaltoc (KVALTO) 1.01\n");
}

}  // namespace
