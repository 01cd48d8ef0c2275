// The VCD export's file logic without its window: the name offered, the
// choices of its lists, and the replayed run as written to the file.
#include "VcdExport.h"

#include "ProgramAnalysis.h"
#include "support/DiskFull.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

// 100 ms with PORTD at one pattern, then inverted, for ever.
const char* const Blink =
    "configd_FF\r\n"
    "portdwrite_55\r\n"
    "pause_64\r\n"
    "invertd\r\n"
    "goto_0004\r\n";

// The size the export expects, against the file it writes: within 5 % for
// the whole run and its last seconds, in both formats, on a run long enough
// that its timestamps grow from one digit to nine.
class VcdSizeMeterTest : public testing_support::ScratchDirTest {};

TEST_F(VcdSizeMeterTest, TheEstimateIsWithinFivePercentOfTheFile) {
  const kvalto::ProgramImage program = kvalto::ImageOfText(
      "configd_FF\r\nportdwrite_55\r\npause_01\r\ninvertd\r\nincb\r\nconfigb_0f\r\ngoto_0004\r\n");
  kvalto::SimOptions options;
  options.stepLimit = 0;
  options.timeLimitUs = kvalto::NoTimeLimit;
  kvalto::Simulator sim(options);
  kvalto::VcdSizeMeter meter;
  sim.addObserver(&meter);
  sim.load(program.bytes, program.lines);
  const std::uint64_t steps = 400'000;
  sim.run(steps);
  const kvalto::VcdRun run{options, &program, sim.steps(), sim.timeUs()};
  for (int format = 0; format < 2; ++format)
    for (int window = 0; window < 4; ++window) {
      SCOPED_TRACE(format * 10 + window);
      const kvalto::VcdOptions vcd = kvalto::VcdExportOptions(format, window, sim.timeUs());
      const QString path = QString::fromStdString((dir_ / "size.vcd").string());
      ASSERT_TRUE(kvalto::WriteRunAsVcd(path, run, vcd, [](std::uint64_t) { return true; }));
      const auto written = static_cast<double>(std::filesystem::file_size(dir_ / "size.vcd"));
      const auto estimate = static_cast<double>(meter.estimate(sim.timeUs(), vcd));
      EXPECT_NEAR(estimate / written, 1.0, 0.05) << estimate << " against " << written;
    }
  sim.removeObserver(&meter);
}

class VcdExportTest : public testing_support::ScratchDirTest {
 protected:
  VcdExportTest() : program_(kvalto::ImageOfText(Blink)) {
    run_.options.stepLimit = 0;
    run_.options.timeLimitUs = kvalto::NoTimeLimit;
    run_.program = &program_;
  }

  /// The run of `steps` commands as a VCD written while it ran, and its end.
  std::string directRun(std::uint64_t steps) {
    kvalto::Simulator sim(run_.options);
    sim.load(program_.bytes, program_.lines);
    std::ostringstream text;
    kvalto::VcdWriter vcd(text);
    vcd.start(sim.ports(), 0);
    sim.addObserver(&vcd);
    sim.run(steps);
    run_.steps = sim.steps();
    run_.endUs = sim.timeUs();
    vcd.finish(sim.timeUs());
    sim.removeObserver(&vcd);
    return text.str();
  }

  std::size_t filesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  kvalto::ProgramImage program_;
  kvalto::VcdRun run_;
};

TEST(VcdExportChoicesTest, SizesInTheCaption) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {1'200, "1,2 КБ"}, {999'000, "999,0 КБ"}, {1'000'000, "1,0 МБ"}, {3'460'000, "3,5 МБ"}, {1'100'000'000, "1,1 ГБ"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvalto::VcdSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(VcdExportChoicesTest, TheNameOfferedIsTheProgramsBesideIt) {
  const struct {
    const char* program;
    const char* offered;
  } cases[] = {
      {"", "program.vcd"},
      {"/home/user/lamp.kvalt", "/home/user/lamp.vcd"},
      // Only the last suffix gives way.
      {"/home/user/lamp.v2.kvalt", "/home/user/lamp.v2.vcd"},
      {"/home/user/lamp", "/home/user/lamp.vcd"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvalto::DefaultVcdPath(QString::fromUtf8(c.program)), QString::fromUtf8(c.offered)) << c.program;
}

TEST(VcdExportChoicesTest, TheWindowEndsNowAndNeverBeforeTheRun) {
  const struct {
    int format, window;
    std::uint64_t nowUs;
    kvalto::VcdFormat wantFormat;
    std::uint64_t wantFromUs;
  } cases[] = {
      {0, 0, 5'000'000, kvalto::VcdFormat::Standard, 0},
      {1, 0, 5'000'000, kvalto::VcdFormat::Sigrok, 0},
      {0, 1, 5'000'000, kvalto::VcdFormat::Standard, 4'000'000},
      {0, 2, 15'500'000, kvalto::VcdFormat::Standard, 5'500'000},
      // A run shorter than the window is written whole.
      {0, 3, 5'000'000, kvalto::VcdFormat::Standard, 0},
      {0, 1, 0, kvalto::VcdFormat::Standard, 0},
      // Past either end of the list, its nearest choice.
      {0, 9, 70'000'000, kvalto::VcdFormat::Standard, 10'000'000},
      {0, -1, 70'000'000, kvalto::VcdFormat::Standard, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.window << " " << c.nowUs);
    const kvalto::VcdOptions options = kvalto::VcdExportOptions(c.format, c.window, c.nowUs);
    EXPECT_EQ(options.format, c.wantFormat);
    EXPECT_EQ(options.fromUs, c.wantFromUs);
    EXPECT_EQ(options.toUs, c.nowUs);
  }
}

// A replay longer than one piece of the file writes what the run itself
// wrote, telling its progress up to the last command.
TEST_F(VcdExportTest, TheReplayWritesWhatTheRunWrote) {
  const std::string expected = directRun(450'000);
  std::vector<std::uint64_t> told;
  ASSERT_TRUE(kvalto::WriteRunAsVcd(QString::fromStdString(path("blink.vcd")), run_, {}, [&](std::uint64_t done) {
    told.push_back(done);
    return true;
  }));
  EXPECT_EQ(readFile(path("blink.vcd")), expected);
  ASSERT_GT(told.size(), 1U);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 450'000U);
}

TEST_F(VcdExportTest, ACancelledExportLeavesTheFileAsItWas) {
  directRun(450'000);
  writeFile(path("blink.vcd"), "kept");
  int told = 0;
  EXPECT_FALSE(kvalto::WriteRunAsVcd(QString::fromStdString(path("blink.vcd")), run_, {}, [&](std::uint64_t) {
    return ++told < 2;
  }));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(readFile(path("blink.vcd")), "kept");
  EXPECT_EQ(filesInDir(), 1U);
}

TEST_F(VcdExportTest, AFileThatCannotBeWrittenIsAnErrorAndKeepsTheOldOne) {
  directRun(1'000);
  const auto keepGoing = [](std::uint64_t) { return true; };
  EXPECT_THROW(kvalto::WriteRunAsVcd(QString::fromStdString(path("no-such-folder/blink.vcd")), run_, {}, keepGoing),
               std::runtime_error);

  // The disk fills while the last of the file is written.
  writeFile(path("blink.vcd"), "kept");
  std::string error = "(no error)";
  {
    testing_support::DiskFull full(100);
    try {
      kvalto::WriteRunAsVcd(QString::fromStdString(path("blink.vcd")), run_, {}, keepGoing);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  }
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(readFile(path("blink.vcd")), "kept");
  EXPECT_EQ(filesInDir(), 1U);
}

}  // namespace
