// Writing, verifying and reading chips through each port's real code: the
// Linux bus through open and ioctl of /dev/i2c-N, the CH341A through its
// USB packets, the at24 driver's file as a plain file. The chip model sits
// behind the first two; the file stands in for the third.

#include "ChipModel.h"
#include "Ports.h"
#include "Programmer.h"
#include "Shims.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <tuple>

namespace {

namespace ee = kvalto::eeprom;
using kvalto::test::ChipModel;
using kvalto::test::I2cDevShim;
using kvalto::test::ShimBus;
using kvalto::test::UsbShim;

enum class Via { I2cDev, Ch341a, At24 };

std::string nameOf(Via via) {
  switch (via) {
    case Via::I2cDev: return "I2cDev";
    case Via::Ch341a: return "Ch341a";
    case Via::At24: return "At24";
  }
  return {};
}

// Bytes that are not the chip's old ones and that differ from page to page.
std::vector<std::uint8_t> imageOf(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
  return bytes;
}

// A chip behind one kind of port, the chip's old bytes a pattern of their own.
class Rig {
 public:
  Rig(Via via, const ee::ChipType& type, const std::filesystem::path& dir) : via_(via), type_(type), chip_(type) {
    for (std::size_t i = 0; i < chip_.memory.size(); ++i) chip_.memory[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    file_ = dir / "eeprom";
    I2cDevShim() = ShimBus{};
    UsbShim() = ShimBus{};
    bus().chip = &chip_;
  }
  ~Rig() {
    I2cDevShim() = ShimBus{};
    UsbShim() = ShimBus{};
  }
  ShimBus& bus() { return via_ == Via::Ch341a ? UsbShim() : I2cDevShim(); }
  ChipModel& chip() { return chip_; }

  ee::OpenedPort open(std::uint8_t address = 0x50) {
    if (via_ == Via::At24) testing_support::writeFile(file_, std::string(chip_.memory.begin(), chip_.memory.end()));
    const std::string name = via_ == Via::I2cDev ? "/dev/i2c-7" : via_ == Via::Ch341a ? "ch341a" : file_.string();
    return ee::OpenPort(name, type_, address, chip_);
  }
  // The chip's bytes now: the model's, or the file's.
  std::vector<std::uint8_t> memory() {
    if (via_ != Via::At24) return chip_.memory;
    const std::string bytes = testing_support::readFile(file_);
    return {bytes.begin(), bytes.end()};
  }
  void checkStream() {
    if (via_ == Via::Ch341a) {
      EXPECT_EQ(UsbShim().protocolError, "");
      EXPECT_LE(chip_.largestPageWrite, type_.pageSize);
    }
  }

 private:
  Via via_;
  ee::ChipType type_;
  ChipModel chip_;
  std::filesystem::path file_;
};

class EveryChip : public testing_support::ScratchDirTest,
                  public testing::WithParamInterface<std::tuple<Via, std::string>> {
 protected:
  Via via() const { return std::get<0>(GetParam()); }
  ee::ChipType type() const { return *ee::FindChipType(std::get<1>(GetParam())); }
};

// Every size that ends somewhere else in a page, from start 0 and from the
// middle of a page: the chip holds the image, the bytes around it are
// untouched, verify and read agree.
TEST_P(EveryChip, WritesVerifiesAndReadsBack) {
  const ee::ChipType t = type();
  const std::uint32_t p = t.pageSize;
  struct Case {
    std::uint32_t start;
    std::size_t size;
  };
  const Case cases[] = {{0, 0},      {0, 1},       {0, p - 1},     {0, p},          {0, p + 1},
                        {0, t.capacity}, {p / 2, p + 3}, {p + 1, 2 * p}, {t.capacity - 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + ", " + std::to_string(c.size) + " bytes");
    Rig rig(via(), t, dir_);
    const std::vector<std::uint8_t> before = rig.chip().memory;
    ee::OpenedPort port = rig.open();
    ASSERT_TRUE(port.chip) << static_cast<int>(port.result.failure) << port.result.detail;
    const std::vector<std::uint8_t> image = imageOf(c.size);
    const ee::Outcome written = ee::WriteImage(*port.chip, t, image, c.start);
    EXPECT_TRUE(written.ok()) << static_cast<int>(written.failure) << " at " << written.failedAt;
    EXPECT_EQ(written.verified, c.size);
    EXPECT_EQ(written.mismatches, 0u);
    std::vector<std::uint8_t> expected = before;
    std::copy(image.begin(), image.end(), expected.begin() + c.start);
    EXPECT_EQ(rig.memory(), expected);
    EXPECT_TRUE(ee::VerifyImage(*port.chip, t, image, c.start).ok());
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(ee::ReadChip(*port.chip, t, read).ok());
    EXPECT_EQ(read, expected);
    rig.checkStream();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, EveryChip,
    testing::Combine(testing::Values(Via::I2cDev, Via::Ch341a, Via::At24),
                     testing::Values("24C01", "24C02", "24C04", "24C08", "24C16", "24C32", "24C64", "24C128",
                                     "24C256", "24C512")),
    [](const auto& info) { return nameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param); });

class EveryPort : public testing_support::ScratchDirTest, public testing::WithParamInterface<Via> {};

// A cell that keeps its old byte is named with what it should hold and
// what it holds; the others are still written.
TEST_P(EveryPort, MismatchIsNamedAtItsAddress) {
  const ee::ChipType t = *ee::FindChipType("24C32");
  Rig rig(GetParam(), t, dir_);
  ee::OpenedPort port = rig.open();
  ASSERT_TRUE(port.chip);
  const std::vector<std::uint8_t> image = imageOf(300);
  ASSERT_TRUE(ee::WriteImage(*port.chip, t, image).ok());
  // One byte changed behind the image's back, then verified.
  std::vector<std::uint8_t> changed = image;
  changed[0x123] ^= 0xFF;
  changed[0x124] ^= 0x01;
  const ee::Outcome outcome = ee::VerifyImage(*port.chip, t, changed);
  EXPECT_EQ(outcome.failure, ee::Failure::Mismatch);
  ASSERT_TRUE(outcome.first);
  EXPECT_EQ(outcome.first->address, 0x123u);
  EXPECT_EQ(outcome.first->expected, changed[0x123]);
  EXPECT_EQ(outcome.first->found, image[0x123]);
  EXPECT_EQ(outcome.mismatches, 2u);
  EXPECT_EQ(outcome.verified, 298u);
}

// A rewrite of what the chip holds reads and writes nothing; a change of one
// byte writes that byte alone.
TEST_P(EveryPort, UnchangedPagesAreNotWrittenAgain) {
  const ee::ChipType t = *ee::FindChipType("24C64");
  Rig rig(GetParam(), t, dir_);
  ee::OpenedPort port = rig.open();
  ASSERT_TRUE(port.chip);
  std::vector<std::uint8_t> image = imageOf(1000);
  const ee::Outcome first = ee::WriteImage(*port.chip, t, image);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.pagesWritten, (1000 + t.pageSize - 1) / t.pageSize);
  const ee::Outcome again = ee::WriteImage(*port.chip, t, image);
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.pagesWritten, 0u);
  EXPECT_EQ(again.written, 0u);
  EXPECT_EQ(again.verified, 1000u);
  image[517] ^= 0x40;
  const ee::Outcome one = ee::WriteImage(*port.chip, t, image);
  EXPECT_TRUE(one.ok());
  EXPECT_EQ(one.pagesWritten, 1u);
  EXPECT_EQ(one.written, 1u);
  EXPECT_EQ(rig.memory()[517], image[517]);
}

// Stopping between pages leaves whole pages written and says how far.
TEST_P(EveryPort, InterruptStopsAfterTheCurrentPage) {
  const ee::ChipType t = *ee::FindChipType("24C02");
  Rig rig(GetParam(), t, dir_);
  ee::OpenedPort port = rig.open();
  ASSERT_TRUE(port.chip);
  const std::vector<std::uint8_t> image = imageOf(100);
  int pages = 0;
  const ee::Outcome outcome =
      ee::WriteImage(*port.chip, t, image, 0, [&](std::uint64_t, std::uint64_t) { return ++pages < 3; });
  EXPECT_EQ(outcome.failure, ee::Failure::Interrupted);
  EXPECT_EQ(outcome.done, 24u);
  EXPECT_EQ(outcome.verified, 24u);
  const std::vector<std::uint8_t> memory = rig.memory();
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 24, memory.begin()));
  EXPECT_NE(memory[24], image[24]);
}

TEST_P(EveryPort, ImageLargerThanTheChipIsRefusedUntouched) {
  const ee::ChipType t = *ee::FindChipType("24C01");
  Rig rig(GetParam(), t, dir_);
  const std::vector<std::uint8_t> before = rig.chip().memory;
  ee::OpenedPort port = rig.open();
  ASSERT_TRUE(port.chip);
  const std::uint64_t opened = rig.bus().transfers;
  EXPECT_EQ(ee::WriteImage(*port.chip, t, imageOf(129)).failure, ee::Failure::TooLarge);
  EXPECT_EQ(ee::WriteImage(*port.chip, t, imageOf(2), 127).failure, ee::Failure::TooLarge);
  EXPECT_EQ(rig.memory(), before);
  EXPECT_EQ(rig.bus().transfers, opened);
}

INSTANTIATE_TEST_SUITE_P(Ports, EveryPort, testing::Values(Via::I2cDev, Via::Ch341a, Via::At24),
                         [](const auto& info) { return nameOf(info.param); });

// What only a bus shows: the chip's pins and its going away.
class EveryBus : public testing_support::ScratchDirTest, public testing::WithParamInterface<Via> {};

TEST_P(EveryBus, FailuresOfTheChipAndTheAdapter) {
  const ee::ChipType t = *ee::FindChipType("24C256");
  const std::vector<std::uint8_t> image = imageOf(64 * 6);
  struct Case {
    const char* name;
    void (*setUp)(Rig&);
    ee::Failure failure;
    std::uint64_t pagesWritten;  // before it stopped
    std::uint32_t failedAt;
  };
  const Case cases[] = {
      {"write-protected", [](Rig& r) { r.chip().writeProtected = true; }, ee::Failure::WriteProtected, 1, 0},
      {"absent", [](Rig& r) { r.chip().present = false; }, ee::Failure::NoChip, 0, 0},
      {"another address", [](Rig& r) { r.chip().base = 0x51; }, ee::Failure::NoChip, 0, 0},
      {"stops answering", [](Rig& r) { r.chip().silentAfterCycles = 2; }, ee::Failure::StoppedAnswering, 2, 64},
      {"unplugged", [](Rig& r) { r.bus().unplugAfterCycles = 3; }, ee::Failure::Unplugged, 3, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam(), t, dir_);
    c.setUp(rig);
    const std::vector<std::uint8_t> before = rig.chip().memory;
    ee::OpenedPort port = rig.open();
    ASSERT_TRUE(port.chip);
    const ee::Outcome outcome = ee::WriteImage(*port.chip, t, image);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.pagesWritten, c.pagesWritten);
    EXPECT_EQ(outcome.failedAt, c.failedAt);
    if (c.failure == ee::Failure::WriteProtected) {
      EXPECT_EQ(rig.chip().memory, before);
      EXPECT_EQ(outcome.done, 64u);
      EXPECT_EQ(outcome.verified + outcome.mismatches, 64u);
      EXPECT_GT(outcome.mismatches, 60u);
    }
    rig.checkStream();
  }
}

// The wait for a write cycle is bounded: a chip busy for longer than 25 ms
// has stopped answering, one busy for 9 ms has not.
TEST_P(EveryBus, WriteCycleIsWaitedForWithinItsLimit) {
  const ee::ChipType t = *ee::FindChipType("24C512");
  for (const auto& [cycle, ok] : {std::pair{9000u, true}, std::pair{30000u, false}}) {
    SCOPED_TRACE(cycle);
    Rig rig(GetParam(), t, dir_);
    rig.chip().writeCycleMicros = cycle;
    ee::OpenedPort port = rig.open();
    ASSERT_TRUE(port.chip);
    const ee::Outcome outcome = ee::WriteImage(*port.chip, t, imageOf(300));
    EXPECT_EQ(outcome.ok(), ok);
    if (!ok) {
      EXPECT_EQ(outcome.failure, ee::Failure::StoppedAnswering);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, EveryBus, testing::Values(Via::I2cDev, Via::Ch341a),
                         [](const auto& info) { return nameOf(info.param); });

// Opening: what is missing, what may not be used, what is no I2C bus.
TEST(OpenPort, EachReasonItFails) {
  const ee::ChipType t = *ee::FindChipType("24C02");
  struct Case {
    const char* port;
    void (*setUp)();
    ee::Failure failure;
  };
  const Case cases[] = {
      {"/dev/i2c-9", [] { I2cDevShim().openError = ENOENT; }, ee::Failure::NoSuchPort},
      {"/dev/i2c-9", [] { I2cDevShim().openError = EACCES; }, ee::Failure::NoPermission},
      {"/dev/i2c-9", [] { I2cDevShim().functions = 0; }, ee::Failure::NotI2c},
      {"ch341a", [] { UsbShim().plugged = false; }, ee::Failure::NoSuchPort},
      {"CH341A", [] { UsbShim().openError = 1; }, ee::Failure::NoPermission},
      {"/nonexistent/eeprom", [] {}, ee::Failure::NoSuchPort},
      {"/dev/null", [] {}, ee::Failure::PortError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    I2cDevShim() = ShimBus{};
    UsbShim() = ShimBus{};
    c.setUp();
    const ee::OpenedPort port = ee::OpenPort(c.port, t, 0x50);
    EXPECT_FALSE(port.chip);
    EXPECT_EQ(port.result.failure, c.failure);
    EXPECT_EQ(I2cDevShim().openCount + UsbShim().openCount, 0);
  }
  I2cDevShim() = ShimBus{};
  UsbShim() = ShimBus{};
}

class At24Size : public testing_support::ScratchDirTest {};

// A file bound as another chip is refused: its size is not the chip's.
TEST_F(At24Size, FileOfAnotherChipIsRefused) {
  testing_support::writeFile(dir_ / "eeprom", std::string(2048, '\xFF'));
  const ee::OpenedPort port = ee::OpenPort((dir_ / "eeprom").string(), *ee::FindChipType("24C32"), 0x50);
  EXPECT_FALSE(port.chip);
  EXPECT_EQ(port.result.failure, ee::Failure::PortError);
  EXPECT_NE(port.result.detail.find("2048"), std::string::npos);
}

TEST(ChipTypes, DeviceAddressesAChipAnswersAt) {
  EXPECT_TRUE(ee::DeviceAddressFits(*ee::FindChipType("24C02"), 0x57));
  EXPECT_TRUE(ee::DeviceAddressFits(*ee::FindChipType("24C08"), 0x54));
  EXPECT_FALSE(ee::DeviceAddressFits(*ee::FindChipType("24C08"), 0x52));
  EXPECT_FALSE(ee::DeviceAddressFits(*ee::FindChipType("24C16"), 0x51));
  EXPECT_FALSE(ee::DeviceAddressFits(*ee::FindChipType("24C512"), 0x58));
}

}  // namespace
