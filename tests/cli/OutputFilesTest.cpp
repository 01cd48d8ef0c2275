// The files kvaltoc and kvaltosim write, attacked as a hostile user would:
// signals at random moments, a file size limit, and outputs that lead back
// to an input under another name.
#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::readFile;
using testing_support::writeFile;

class OutputFilesTest : public testing_support::ScratchDirTest {
 protected:
  Outcome shell(const std::string& command) const {
    std::string line = command;
    const std::pair<std::string, std::string> names[] = {{"KVALTOC", KVALTOC_PATH}, {"KVALTOSIM", KVALTOSIM_PATH}};
    for (const auto& [name, path] : names)
      for (std::size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), "'" + path + "'");
    return testing_support::runShell(dir_, line);
  }

  // The names in the folder other than `kept`.
  std::vector<std::string> strays(const std::vector<std::string>& kept) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
    }
    return names;
  }
};

struct timespec modified(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

bool operator==(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// An image of 32,768 pause_64: its text, 327,680 bytes, takes the
// disassembly long enough to be hit while it writes.
const std::string LongImage = [] {
  std::string image;
  for (int i = 0; i < 32768; ++i) image += "\x1B\x64";
  return image;
}();

// The old program: longer than the new text, so that a new text written
// over it where it stands would show the old one behind it.
const std::string OldProgram = [] {
  std::string text;
  while (text.size() < 1'000'000) text += "incd\r\nstop\r\n";
  return text;
}();

// ---- kvaltoc --disassemble -o over a program text ----

// Lets run `run` of a program go for a moment picked over 1.5 times `span`
// (its whole run here, and past its end) before it is ended; the first run
// of each signal is ended as it starts, so that however slowly a loaded
// machine runs the others, some runs always end before the output is put
// in place.
void waitBeforeEnding(int run, std::mt19937& random, std::chrono::microseconds span) {
  const long wait = static_cast<long>(random() % (span.count() * 3 / 2 + 1));
  if (run > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

TEST_F(OutputFilesTest, ADisassemblyEndedAtAnyMomentLeavesTheOldTextOrTheNewOneWhole) {
  writeFile(dir_ / "chip.bin", LongImage);
  const std::string newText = shell("KVALTOC --disassemble chip.bin").out;
  ASSERT_EQ(newText.size(), 327'680u);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(shell("KVALTOC --disassemble chip.bin -o p.kvalt").status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
  std::mt19937 random(30);
  int olds = 0, news = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGKILL}) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", run " + std::to_string(run));
      writeFile(dir_ / "p.kvalt", OldProgram);
      // An old time stamp, so that a rewrite would show in it.
      struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "p.kvalt").c_str(), times, 0), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
            !std::freopen("/dev/null", "w", stderr))
          ::_exit(127);
        ::execl(KVALTOC_PATH, KVALTOC_PATH, "--disassemble", "chip.bin", "-o", "p.kvalt", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      waitBeforeEnding(run, random, span);
      ::kill(pid, signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      const std::string text = readFile(dir_ / "p.kvalt");
      if (text == OldProgram) {
        ++olds;
        EXPECT_TRUE(modified(dir_ / "p.kvalt") == times[1]) << "the old text keeps its time stamp";
      } else {
        ++news;
        ASSERT_TRUE(text == newText) << "neither the old text nor the new one whole: " << text.size() << " bytes";
      }
      // SIGKILL may leave the new file's beginning beside, under a hidden
      // name; no other signal does.
      if (signal != SIGKILL) {
        EXPECT_EQ(strays({"chip.bin", "p.kvalt"}), std::vector<std::string>{});
      }
      for (const std::string& stray : strays({"chip.bin", "p.kvalt"})) fs::remove(dir_ / stray);
    }
  }
  EXPECT_GT(olds, 0);
  RecordProperty("new texts", news);
}

TEST_F(OutputFilesTest, ADisassemblyPastTheFileSizeLimitSaysWhyAndKeepsTheOldText) {
  writeFile(dir_ / "chip.bin", LongImage);
  writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
  // 100 blocks of 512 bytes: less than the new text, more than the old one.
  const Outcome r = shell("ulimit -f 100 && KVALTOC --disassemble chip.bin -o p.kvalt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvaltoc: p.kvalt: File too large.\n");
  EXPECT_EQ(readFile(dir_ / "p.kvalt"), "incd\r\nstop\r\n");
  EXPECT_EQ(strays({"chip.bin", "p.kvalt"}), std::vector<std::string>{});
}

TEST_F(OutputFilesTest, ADisassemblyKeepsTheLinksAndTheModeOfTheTextItReplaces) {
  writeFile(dir_ / "chip.bin", std::string("\x0C\x02", 2));
  writeFile(dir_ / "p.kvalt", OldProgram);
  fs::create_hard_link(dir_ / "p.kvalt", dir_ / "linked.kvalt");
  writeFile(dir_ / "alone.kvalt", OldProgram);
  fs::permissions(dir_ / "alone.kvalt", fs::perms(0640));
  fs::create_symlink("alone.kvalt", dir_ / "link.kvalt");
  for (const char* output : {"p.kvalt", "link.kvalt"}) {
    SCOPED_TRACE(output);
    const Outcome r = shell(std::string("KVALTOC --disassemble chip.bin -o ") + output);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(readFile(dir_ / "linked.kvalt"), "incd\r\nstop\r\n") << "both names of the file hold the new text";
  EXPECT_EQ(readFile(dir_ / "alone.kvalt"), "incd\r\nstop\r\n") << "the file a link leads to gets it";
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.kvalt"));
  EXPECT_EQ(fs::status(dir_ / "alone.kvalt").permissions(), fs::perms(0640));
}

// ---- kvaltoc's image ----

TEST_F(OutputFilesTest, MakeBuildsAgainAfterACompileThatFailed) {
  std::ofstream(dir_ / "Makefile") << "p.bin: p.kvalt\n\t'" KVALTOC_PATH "' --werror -q -o p.bin p.kvalt\n";
  const auto at = [&](const char* name, int minutes) {
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::minutes(60 - minutes));
  };
  writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
  at("p.kvalt", 0);
  Outcome r = shell("make");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x0C\x02");
  at("p.bin", 1);

  // A warning, and --werror: the build fails and the image stays as it was,
  // older than its program, so that the next make builds it again.
  writeFile(dir_ / "p.kvalt", "incd\r\nSTOP\r\n");
  at("p.kvalt", 2);
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again ? "the second make" : "the first make");
    r = shell("make");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("--werror"), std::string::npos) << "the compile is run: " << r.out;
    EXPECT_NE(r.err.find("p.kvalt:2:1: warning:"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir_ / "p.bin"), "\x0C\x02");
  }
  writeFile(dir_ / "p.kvalt", "incd\r\nincd\r\nstop\r\n");
  at("p.kvalt", 3);
  r = shell("make");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x0C\x0C\x02");
  EXPECT_NE(shell("make").out.find("up to date"), std::string::npos);
}

TEST_F(OutputFilesTest, ACompileEndedAtAnyMomentLeavesTheOldImageOrTheNewOneWhole) {
  std::string program;
  for (int i = 0; i < 150'000; ++i) program += "pause_64\r\n";
  writeFile(dir_ / "long.kvalt", program);
  std::string newImage;
  for (int i = 0; i < 150'000; ++i) newImage += "\x1B\x64";
  const std::string oldImage(1'000'000, 'A');
  // Moments over the whole run as long as it takes here, and past its end.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(shell("KVALTOC -o long.img long.kvalt").status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
  std::mt19937 random(29);
  int olds = 0, news = 0;
  for (const char* format : {"bin", "ihex"}) {
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(std::string(format) + ", " + strsignal(signal) + ", run " + std::to_string(run));
        writeFile(dir_ / "long.img", oldImage);
        struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "long.img").c_str(), times, 0), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
          if (::chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
              !std::freopen("/dev/null", "w", stderr))
            ::_exit(127);
          ::execl(KVALTOC_PATH, KVALTOC_PATH, "--format", format, "-o", "long.img", "long.kvalt",
                  static_cast<char*>(nullptr));
          ::_exit(127);
        }
        waitBeforeEnding(run, random, span);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string image = readFile(dir_ / "long.img");
        if (image == oldImage) {
          ++olds;
          EXPECT_TRUE(modified(dir_ / "long.img") == times[1]) << "the old image keeps its time stamp";
        } else {
          ++news;
          const bool whole = std::string(format) == "bin" ? image == newImage
                                                          : image.starts_with(":") && image.ends_with(":00000001FF\r\n");
          ASSERT_TRUE(whole) << "neither the old image nor the new one whole: " << image.size() << " bytes";
        }
        if (signal != SIGKILL) {
          EXPECT_EQ(strays({"long.kvalt", "long.img"}), std::vector<std::string>{});
        }
        for (const std::string& stray : strays({"long.kvalt", "long.img"})) fs::remove(dir_ / stray);
      }
    }
  }
  EXPECT_GT(olds, 0);
  RecordProperty("new images", news);
}

// ---- kvaltosim's waveform ----

TEST_F(OutputFilesTest, TheWaveformGoesToStandardOutputAndTheRestToStandardError) {
  writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
  const Outcome text = shell("KVALTOSIM --vcd - p.kvalt");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(text.out.starts_with("$version")) << text.out;
  EXPECT_NE(text.out.find("$enddefinitions $end"), std::string::npos);
  EXPECT_NE(text.err.find("end:    stop"), std::string::npos) << text.err;
  EXPECT_FALSE(fs::exists(dir_ / "-")) << "no file named -";

  const Outcome json = shell("KVALTOSIM --json --vcd - p.kvalt | head -c 8");
  EXPECT_EQ(json.out, "$version");
  EXPECT_TRUE(json.err.starts_with("{\"")) << json.err;
}

TEST_F(OutputFilesTest, AWaveformThatCannotBeWrittenSaysWhy) {
  writeFile(dir_ / "p.kvalt", "incd\r\nstop\r\n");
  const struct {
    std::string line;
    std::string err;
  } cases[] = {
      {"KVALTOSIM --vcd /dev/full p.kvalt",
       "kvaltosim: /dev/full: Cannot write file \"/dev/full\". No space left on device.\n"},
      {"KVALTOSIM --vcd - p.kvalt > /dev/full",
       "kvaltosim: standard output: Cannot write file \"standard output\". No space left on device.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = shell(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// ---- kvaltosim's input ----

TEST_F(OutputFilesTest, AnImageOnStandardInputIsRunAsAnImage) {
  writeFile(dir_ / "p.kvalt", "incd\r\nconfigd_00\r\nstop\r\n");  // 0C 04 00 02: a NUL
  writeFile(dir_ / "pause.kvalt", "pause_64\r\nincd\r\nstop\r\n");  // 1B 64 0C 02: no NUL, controls
  const std::string note = "kvaltosim: note: <stdin> holds no program text; it is run as an image (--image says so)\n";
  const struct {
    std::string line;
    std::string err;  // all of standard error
    const char* part;  // of standard output
    bool image;        // run as an image, without lines
  } cases[] = {
      {"KVALTOC -q -o - p.kvalt | KVALTOSIM --json -", note, "\"portd\": 1,", true},
      {"KVALTOC -q -o - pause.kvalt | KVALTOSIM --json -", note, "\"end\": \"stop\"", true},
      {"KVALTOC -q -o - p.kvalt | KVALTOSIM --image --json -", "", "\"portd\": 1,", true},
      {"KVALTOSIM --json - < pause.kvalt", "", "\"end\": \"stop\"", false},  // a text stays a text
      {"KVALTOC -q -o p.img pause.kvalt && KVALTOSIM --image --json p.img", "", "\"end\": \"stop\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = shell(c.line);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find(c.part), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"line\": null") != std::string::npos, c.image) << "an image has no lines: " << r.out;
  }
}

// ---- Outputs that lead back to the input under another name ----

TEST_F(OutputFilesTest, NoOutputReplacesItsInputWhateverNameLeadsThere) {
  const std::string program = "incd\r\nstop\r\n";
  writeFile(dir_ / "chip.bin", std::string("\x0C\x02", 2));
  struct Case {
    std::string command;
    const char* kept;  // the input that must stay as it was
    std::string err;
  };
  const auto waveform = [](const std::string& name) {
    return "kvaltosim: " + name + ": The waveform \"" + name + "\" would replace its own program.\n";
  };
  const Case cases[] = {
      {"KVALTOSIM --until 1s --vcd /dev/stdin - < p.kvalt", "p.kvalt", waveform("/dev/stdin")},
      {"KVALTOSIM --until 1s --vcd /proc/self/fd/0 - < p.kvalt", "p.kvalt", waveform("/proc/self/fd/0")},
      {"KVALTOSIM --until 1s --vcd /dev/fd/0 - < p.kvalt", "p.kvalt", waveform("/dev/fd/0")},
      {"KVALTOC p.kvalt -o - 1<>p.kvalt", "p.kvalt",
       "kvaltoc: standard output: The image on standard output would replace its own program.\n"},
      {"KVALTOC - -o - < p.kvalt 1<>p.kvalt", "p.kvalt",
       "kvaltoc: standard output: The image on standard output would replace its own program.\n"},
      {"KVALTOC --disassemble - -o /dev/stdin < chip.bin", "chip.bin",
       "kvaltoc: /dev/stdin: The program text \"/dev/stdin\" would replace its own image.\n"},
      {"KVALTOC --disassemble - -o /dev/fd/0 < chip.bin", "chip.bin",
       "kvaltoc: /dev/fd/0: The program text \"/dev/fd/0\" would replace its own image.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    writeFile(dir_ / "p.kvalt", program);
    const std::string before = readFile(dir_ / c.kept);
    const Outcome r = shell(c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(readFile(dir_ / c.kept) == before) << "the input is written over";
  }
  // A device named twice loses nothing: it is no regular file to keep.
  const Outcome null = shell("KVALTOC - -o - < /dev/null > /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
}

}  // namespace
