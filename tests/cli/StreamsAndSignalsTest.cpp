// kvaltoc and kvaltosim among other processes: signals that end a compile,
// closed standard descriptors, pipes and devices on either side, programs
// over the input limit, users without the right to a folder, and
// names and lines that hold bytes a terminal must not get raw.
#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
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

class StreamsAndSignalsTest : public testing_support::ScratchDirTest {
 protected:
  // Runs a shell command line in the test's folder, KVALTOC and KVALTOSIM
  // standing for the programs.
  Outcome shell(const std::string& command) const {
    std::string line = command;
    const std::pair<std::string, std::string> names[] = {
        {"KVALTOC", KVALTOC_PATH}, {"KVALTOSIM", KVALTOSIM_PATH}};
    for (const auto& [name, path] : names)
      for (std::size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), "'" + path + "'");
    return testing_support::runShell(dir_, line);
  }

  // The image kvaltoc writes of `program` in the usual way.
  std::string imageOf(const std::string& program, const std::vector<std::string>& options = {}) const {
    writeFile(dir_ / ".reference.kvalt", program);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", ".reference.out", ".reference.kvalt"});
    const Outcome r = testing_support::runProgram(dir_, KVALTOC_PATH, args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string image = readFile(dir_ / ".reference.out");
    fs::remove(dir_ / ".reference.kvalt");
    fs::remove(dir_ / ".reference.out");
    return image;
  }

  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string repeated(const std::string& line, std::size_t times) {
  std::string text;
  text.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += line;
  return text;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// ---- A compile ended by a signal ----

// The old image is longer than what is flushed before the signal: an
// image cut short by the signal would be the new bytes and then the old.
// The program is read whole before the image is touched: a signal while
// the program still comes leaves the old image as it was.
TEST_F(StreamsAndSignalsTest, ASignalWhileTheProgramIsReadLeavesTheOldImage) {
  const struct {
    int signal;
    const char* format;
  } cases[] = {
      {SIGTERM, "bin"}, {SIGINT, "bin"}, {SIGHUP, "bin"}, {SIGPIPE, "bin"}, {SIGTERM, "ihex"},
  };
  const std::string old(1'000'000, 'A');
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + ", " + c.format);
    const fs::path image = dir_ / "p.img";
    writeFile(image, old);
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(feed[0], 0);
      ::close(feed[0]);
      ::close(feed[1]);
      std::signal(SIGPIPE, SIG_DFL);
      if (::chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        ::_exit(127);
      ::execl(KVALTOC_PATH, KVALTOC_PATH, "--format", c.format, "-o", "p.img", "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(feed[0]);
    // More than a pipe holds, so that the compile has read some of it and
    // waits for the rest.
    const std::string program = repeated("incd\n", 100'000);
    for (std::size_t done = 0; done < program.size();) {
      const ssize_t n = ::write(feed[1], program.data() + done, program.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    ::kill(pid, c.signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(feed[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_EQ(readFile(image), old);
    EXPECT_EQ(folder(), std::vector<std::string>{"p.img"}) << "no scratch file is left behind";
  }
}

// ---- Standard descriptors and standard output as the image ----

TEST_F(StreamsAndSignalsTest, AClosedStandardDescriptorIsTakenByNoFile) {
  writeFile(dir_ / "p.kvalt", "incd\npuase_64\nstop\n");
  const std::string image = imageOf("incd\npuase_64\nstop\n");
  for (const char* line : {"KVALTOC --listing -o cl.bin - < p.kvalt >&-", "KVALTOC -o cl.bin p.kvalt 2>&-",
                           "KVALTOC --listing -o cl.bin p.kvalt <&- >&- 2>&-"}) {
    SCOPED_TRACE(line);
    const Outcome r = shell(line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ / "cl.bin"), image);
  }
  const Outcome sim = shell("KVALTOSIM --vcd w.vcd p.kvalt >&-");
  EXPECT_EQ(sim.status, 0) << sim.err;
  EXPECT_EQ(readFile(dir_ / "w.vcd").find("end:"), std::string::npos) << "the end state went into the waveform";
}

TEST_F(StreamsAndSignalsTest, DashAsTheImageIsStandardOutput) {
  const std::string program = "incd\npause_64\npuase_64\nstop\n";
  writeFile(dir_ / "p.kvalt", program);
  const std::string raw = imageOf(program), hex = imageOf(program, {"--format", "ihex"});
  const std::string padded = imageOf(program, {"--eeprom", "24c01", "--pad=00"});
  const std::string messages =
      "Компиляция завершена! Количество команд 3\n"
      "Количество откомпилированых команд 3 шт. Размер программы составляет 4 байт\n";
  const std::string warning = "p.kvalt:3:1: warning: \"puase_64\"";
  const struct {
    std::string line;
    std::string image;
  } cases[] = {
      {"KVALTOC -o - p.kvalt > out", raw},
      {"KVALTOC -o - p.kvalt | cat > out", raw},
      {"KVALTOC --format ihex -o - p.kvalt | cat > out", hex},
      {"KVALTOC --eeprom 24c01 --pad=00 -o - p.kvalt > out", padded},
      {"KVALTOC -o /dev/stdout p.kvalt > out", raw},
      {"KVALTOC --format ihex -o /dev/stdout p.kvalt | cat > out", hex},
      {"KVALTOC --listing -o - p.kvalt > out", raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = shell(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ / "out"), c.image);
    EXPECT_NE(r.err.find(messages), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_EQ(c.line.find("--listing") != std::string::npos, r.err.find("  0001  1B 64     pause_64\n") != std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "-"));
  }
  // Read back, the program text goes to standard output with -o - as without -o.
  ASSERT_EQ(shell("KVALTOC -o p.bin p.kvalt").status, 0);
  const Outcome back = shell("KVALTOC --disassemble p.bin -o -");
  EXPECT_EQ(back.out, shell("KVALTOC --disassemble p.bin").out);
  EXPECT_NE(back.out.find("pause_64"), std::string::npos) << back.out;
  EXPECT_FALSE(fs::exists(dir_ / "-"));
  const Outcome full = shell("KVALTOC -o - p.kvalt > /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("kvaltoc: standard output: Disk full.\n"), std::string::npos) << full.err;
}

// Intel HEX is written as the lines compile: nothing is made beside the
// image, so an image that may be written in a folder that may not is
// written all the same. Run as a user other than root, who may write anywhere.
TEST_F(StreamsAndSignalsTest, IntelHexNeedsNoRoomBesideItsImage) {
  writeFile(dir_ / "p.kvalt", "incd\npause_64\nstop\n");
  const std::string hex = imageOf("incd\npause_64\nstop\n", {"--format", "ihex"});
  fs::create_directory(dir_ / "ro");
  writeFile(dir_ / "ro" / "p.hex", std::string(5000, 'x'));
  fs::permissions(dir_ / "ro" / "p.hex", fs::perms(0666));
  fs::permissions(dir_ / "ro", fs::perms(0555));
  fs::permissions(dir_, fs::perms(0755));
  const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const Outcome r = shell(user + "KVALTOC --format ihex -o ro/p.hex p.kvalt");
  fs::permissions(dir_ / "ro", fs::perms(0755));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / "ro" / "p.hex"), hex);
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(dir_ / "ro")) inside.push_back(entry.path().filename().string());
  EXPECT_EQ(inside, std::vector<std::string>{"p.hex"});
}

TEST_F(StreamsAndSignalsTest, AProgramThatIsNotARegularFileNeedsAnImageName) {
  writeFile(dir_ / "p.kvalt", "incd\nstop\n");
  ASSERT_EQ(::mkfifo((dir_ / "f.kvalt").c_str(), 0600), 0);
  const struct {
    const char* line;
    const char* said;  // empty: compiled
  } cases[] = {
      {"cat p.kvalt | KVALTOC /dev/fd/0", "kvaltoc: a program that is not a regular file (/dev/fd/0) needs -o IMAGE\n"},
      {"KVALTOC f.kvalt", "kvaltoc: a program that is not a regular file (f.kvalt) needs -o IMAGE\n"},
      {"cat p.kvalt | KVALTOC -o x.bin /dev/stdin", ""},
      {"cat p.kvalt > f.kvalt & KVALTOC -o y.bin f.kvalt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = shell(c.line);
    if (*c.said) {
      ASSERT_EQ(r.status, 2);
      EXPECT_EQ(r.err.substr(0, r.err.find("usage:")), c.said);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
  EXPECT_EQ(folder(), (std::vector<std::string>{"f.kvalt", "p.kvalt", "x.bin", "y.bin"}));
  EXPECT_EQ(readFile(dir_ / "x.bin"), "\x0C\x02");
}

// ---- Piped programs and the input limit ----

// A piped program is read whole as a file is: a goto far ahead is judged
// once the image is known, with its warnings in line order, and nothing is
// copied anywhere.
TEST_F(StreamsAndSignalsTest, APipedProgramIsJudgedWhole) {
  const std::size_t lines = 60'000;
  writeFile(dir_ / "p.kvalt", "goto_FFFE\n" + repeated("puase_64\n", lines));
  const Outcome r = shell("cat p.kvalt | TMPDIR=/nonexistent KVALTOC -o p.bin -");
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
  EXPECT_EQ(r.err.rfind("<stdin>:1:6: warning: \"goto_FFFE\": address FFFE is past the end", 0), 0U)
      << r.err.substr(0, 300);
  EXPECT_EQ(countOf(r.err, ": warning: "), lines + 1);
  EXPECT_NE(r.err.find("<stdin>:" + std::to_string(lines + 1) + ":1: warning: \"puase_64\""), std::string::npos);
  EXPECT_EQ(readFile(dir_ / "p.bin"), "\x03\xFF\xFE");
}

// A text over the limit is refused whole, from a file or a pipe, and no
// image is made; one at the limit compiles.
TEST_F(StreamsAndSignalsTest, AProgramOverTheInputLimitIsRefused) {
  const std::size_t limit = 16 * 1024 * 1024;
  // Lines of 100 bytes, each a command and a blank rest.
  const std::string line = "incd" + std::string(95, ' ') + "\n";
  std::string text = repeated(line, limit / line.size() + 1).substr(0, limit);
  writeFile(dir_ / "at.kvalt", text);
  writeFile(dir_ / "over.kvalt", text + "\n");
  for (const char* command : {"KVALTOC over.kvalt", "cat over.kvalt | KVALTOC -o over.bin -"}) {
    SCOPED_TRACE(command);
    const Outcome r = shell(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string name = std::string(command).starts_with("cat") ? "<stdin>" : "over.kvalt";
    EXPECT_EQ(r.err, "kvaltoc: " + name + ": more than " + std::to_string(limit) +
                         " bytes of program text, more than any chip holds\n");
    EXPECT_FALSE(fs::exists(dir_ / "over.bin"));
  }
  const Outcome atLimit = shell("cat at.kvalt | KVALTOC -o at.bin -");
  EXPECT_EQ(atLimit.status, 0) << atLimit.err;
  EXPECT_EQ(fs::file_size(dir_ / "at.bin"), limit / line.size() + 1) << "the last line is a command cut short";
}

// ---- What is printed ----

TEST_F(StreamsAndSignalsTest, ControlBytesOfALineAreQuoted) {
  writeFile(dir_ / "p.kvalt", "pause_\x1B]0;title\x07\npause_64\x1B[2J\npause_6\x7F\tx\nstop\n");
  const Outcome r = shell("KVALTOC --listing p.kvalt");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string* text : {&r.out, &r.err})
    EXPECT_EQ(std::count_if(text->begin(), text->end(),
                            [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }),
              0)
        << *text;
  EXPECT_NE(r.err.find("p.kvalt:1:7: warning: \"pause_\\x1B]0;title\\x07\": columns 7-8 hold \"\\x1B]\""), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("  1B 64     pause_64\\x1B[2J\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("p.kvalt:3:7: warning: \"pause_6\\x7F\tx\": columns 7-8 hold \"6\\x7F\""), std::string::npos) << r.err;
  // kvaltosim tells the same warnings, quoted alike.
  const Outcome sim = shell("KVALTOSIM p.kvalt");
  EXPECT_NE(sim.err.find("p.kvalt:1:7: warning: \"pause_\\x1B]0;title\\x07\""), std::string::npos) << sim.err;
  EXPECT_EQ(sim.err.find('\x1B'), std::string::npos) << sim.err;
}

TEST_F(StreamsAndSignalsTest, FailuresAreToldWithEveryNameAsItCanBePrinted) {
  writeFile(dir_ / "p.kvalt", "incd\nstop\n");
  writeFile(dir_ / "bad\xFF.kvalt", "puase_64\noffpinb_08\nstop\n");
  writeFile(dir_ / "unknown.bin", "\x0C\x1C");
  const struct {
    std::string line;
    int status;
    std::string err;  // a part of standard error
  } cases[] = {
      {"KVALTOSIM p.kvalt > /dev/full", 1, "kvaltosim: standard output: Disk full.\n"},
      {"KVALTOC --help > /dev/full", 1, "kvaltoc: standard output: Disk full.\n"},
      {"KVALTOC --version > /dev/full", 1, "kvaltoc: standard output: Disk full.\n"},
      {"KVALTOSIM -h > /dev/full", 1, "kvaltosim: standard output: Disk full.\n"},
      {"KVALTOC -o x.bin - < .", 1, "kvaltoc: <stdin>: Cannot open file \"<stdin>\". Is a directory.\n"},
      {"KVALTOC 'miss\xC3.kvalt'", 1,
       "kvaltoc: miss\\xC3.kvalt: Cannot open file \"" + dir_.string() + "/miss\\xC3.kvalt\". No such file or directory.\n"},
      {"KVALTOC 'bad\xFF.kvalt'", 0, "bad\\xFF.kvalt:1:1: warning: \"puase_64\""},
      {"KVALTOSIM 'bad\xFF.kvalt'", 0, "bad\\xFF.kvalt:2: note: at 0000: offpinb"},
      {"KVALTOSIM 'miss\xFF.bin'", 1,
       "kvaltosim: miss\\xFF.bin: Cannot open file \"" + dir_.string() + "/miss\\xFF.bin\""},
      {"KVALTOC 'bad\x1B.kvalt'", 1, "kvaltoc: bad\\x1B.kvalt: "},
      {"KVALTOC --disassemble unknown.bin -o 'out\x1B.kvalt'", 3, "out\\x1B.kvalt:2:1: warning: \"byte_1C at 0001\""},
      {"KVALTOC --disassemble 'miss\x1B.bin'", 1, "kvaltoc: miss\\x1B.bin: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome r = shell(c.line);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// ---- kvaltosim ----

TEST_F(StreamsAndSignalsTest, TheWaveformNeverReplacesItsProgram) {
  const std::string program = "incd\nstop\n";
  writeFile(dir_ / "p.kvalt", program);
  fs::create_symlink("p.kvalt", dir_ / "link.vcd");
  fs::create_hard_link(dir_ / "p.kvalt", dir_ / "hard.vcd");
  for (const char* vcd : {"p.kvalt", "link.vcd", "hard.vcd", "./p.kvalt"}) {
    SCOPED_TRACE(vcd);
    const Outcome r = shell(std::string("KVALTOSIM --vcd ") + vcd + " p.kvalt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvaltosim: " + std::string(vcd) + ": The waveform \"" + (dir_ / vcd).lexically_normal().string() +
                         "\" would replace its own program.\n");
    EXPECT_EQ(readFile(dir_ / "p.kvalt"), program);
  }
}

TEST_F(StreamsAndSignalsTest, CommandTimeIsAtMostAnHour) {
  writeFile(dir_ / "p.kvalt", "incd\nincd\nstop\n");
  const struct {
    const char* time;
    const char* timeUs;  // nullptr: refused
  } cases[] = {
      {"3600s", "10800000000"},
      {"3600000ms", "10800000000"},
      {"3600000000", "10800000000"},
      {"3600000001", nullptr},
      {"3601s", nullptr},
      {"9223372036854775808", nullptr},
      {"18446744073709551116", nullptr},
      {"18446744073709551615", nullptr},
      {"18446744073709551616", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    const Outcome r = shell(std::string("KVALTOSIM --json --command-time ") + c.time + " p.kvalt");
    if (!c.timeUs) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("usage: kvaltosim"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("{\"time_us\": ") + c.timeUs + ",", 0), 0U) << r.out;
  }
}

}  // namespace
