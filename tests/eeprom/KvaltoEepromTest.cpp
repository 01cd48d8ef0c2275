// kvalto-eeprom as a user runs it, the chip model preloaded behind the
// Linux bus or the CH341A: what it writes, what it says, its exit status.

#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

class KvaltoEeprom : public testing_support::ScratchDirTest {
 protected:
  // Runs kvalto-eeprom with the model behind `shim`, set by `model`
  // (KVALTO_MODEL_* without the prefix); the chip's bytes live in chip.img.
  testing_support::Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& model,
                               const char* shim = I2CDEV_SHIM_PATH, const char* stdoutTo = nullptr) {
    std::vector<std::string> set;
    for (const auto& [name, value] : model) {
      set.push_back("KVALTO_MODEL_" + name);
      ::setenv(set.back().c_str(), value.c_str(), 1);
    }
    ::setenv("KVALTO_MODEL_IMAGE", path("chip.img").c_str(), 1);
    ::setenv("LD_PRELOAD", shim, 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Copied before the variable is changed, because setenv may invalidate the text getenv points
    // to; asan itself then serves only as the sign that the variable was set.
    const std::string savedAsan = asan ? asan : "";
    // The stand-in comes before the sanitizers' runtime.
    ::setenv("ASAN_OPTIONS", (savedAsan + ":verify_asan_link_order=0").c_str(), 1);
    // LD_PRELOAD is read when a program starts, so it acts on the program launched here and not on
    // the test already running.
    const testing_support::Outcome outcome = testing_support::runProgram(dir_, KVALTO_EEPROM_PATH, args, stdoutTo);
    ::unsetenv("LD_PRELOAD");
    if (asan) ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    else ::unsetenv("ASAN_OPTIONS");
    ::unsetenv("KVALTO_MODEL_IMAGE");
    // One run's settings must not reach the next: an ABSENT left behind would keep the next chip
    // silent too.
    for (const std::string& name : set) ::unsetenv(name.c_str());
    return outcome;
  }
  void blankChip(std::size_t size, char fill = '\xFF') { writeFile(path("chip.img"), std::string(size, fill)); }
  std::string chip() { return readFile(path("chip.img")); }
};

constexpr const char* Program = "pause_64\nonpinb_05\ngoto_00\n";

// A program text is compiled as kvaltoc compiles it, written, verified; the
// chip then holds kvaltoc's image and the rest of it is untouched.
TEST_F(KvaltoEeprom, WritesAProgramTextAsKvaltocCompilesIt) {
  writeFile(path("blink.kvalt"), Program);
  ASSERT_EQ(testing_support::runProgram(dir_, KVALTOC_PATH, {"blink.kvalt"}).status, 0);
  const std::string image = readFile(path("blink.bin"));
  ASSERT_FALSE(image.empty());
  for (const char* shim : {I2CDEV_SHIM_PATH, USB_SHIM_PATH}) {
    SCOPED_TRACE(shim);
    blankChip(256, '\x33');
    const auto out = run({"write", "blink.kvalt", "--chip", "24C02", "--port",
                          shim == std::string(USB_SHIM_PATH) ? "ch341a" : "/dev/i2c-1"},
                         {{"CHIP", "24C02"}}, shim);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find(std::to_string(image.size()) + " bytes written and verified"), std::string::npos) << out.out;
    // Not a terminal: no progress bar.
    EXPECT_EQ(out.err, "");
    const std::string held = chip();
    EXPECT_EQ(held.substr(0, image.size()), image);
    EXPECT_EQ(held.substr(image.size()), std::string(256 - image.size(), '\x33'));
  }
}

TEST_F(KvaltoEeprom, VerifyNamesTheFirstMismatchAndReadGivesTheImage) {
  std::string image(40, '\0');
  // Each byte is its address plus one, so a found value tells where it came from: address 0x21
  // holds 0x22.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i + 1);
  writeFile(path("p.bin"), image);
  blankChip(4096);
  ASSERT_EQ(run({"write", "p.bin", "--chip", "24C32"}, {{"CHIP", "24C32"}}).status, 0);
  EXPECT_EQ(run({"verify", "p.bin", "--chip", "24C32"}, {{"CHIP", "24C32"}}).status, 0);
  std::string other = image;
  other[0x21] = '\x7E';
  writeFile(path("other.bin"), other);
  const auto mismatch = run({"verify", "other.bin", "--chip", "24C32"}, {{"CHIP", "24C32"}});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.err.find("first mismatch at 0x0021: expected 0x7E, found 0x22; 1 byte differs"),
            std::string::npos)
      << mismatch.err;
  EXPECT_NE(mismatch.err.find("39 of 40 bytes verified"), std::string::npos) << mismatch.err;

  // The chip was written over the Linux bus and is read here through the CH341A; chip.img makes it
  // the same chip. The read covers all 4096 bytes, not only the 40 of the image.
  const auto read = run({"read", "-o", "back.bin", "--chip", "24C32", "--port", "ch341a"}, {{"CHIP", "24C32"}},
                        USB_SHIM_PATH);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(readFile(path("back.bin")), chip());
  const auto hex = run({"read", "-o", "back.hex", "--chip", "24C32"}, {{"CHIP", "24C32"}});
  EXPECT_EQ(hex.status, 0) << hex.err;
  // An Intel HEX record opens with its length, address and type: 10 for 16 bytes, 0000, 00 for
  // data, then 01, the first byte of the image.
  EXPECT_EQ(readFile(path("back.hex")).substr(0, 11), ":1000000001");
  // Written beside its name and renamed: nothing else is left.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Every failure its own words and status, and what was written so far.
TEST_F(KvaltoEeprom, EachFailureItsMessageAndStatus) {
  std::string image(100, '\x5A');
  writeFile(path("p.bin"), image);
  writeFile(path("big.bin"), std::string(257, '\x01'));
  // The first record's bytes 01, 00, 00, 00 and 02 add up to 3, so its checksum would have to be
  // FD; FC is one off and the record is refused.
  writeFile(path("bad.hex"), ":0100000002FC\n:00000001FF\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> model;
    int status;
    const char* says;
    bool outputFile = false;
  };
  const std::vector<std::string> write{"write", "p.bin", "--chip", "24C02"};
  // The counts follow from the 8-byte pages of the 24C02. With SILENT_AFTER 3, three pages or 24
  // bytes are sent, but the third is never confirmed, so 16 bytes are verified and the failure is
  // at 0x0010. With SIGINT_AFTER 2 the signal comes with the second page, which is still finished
  // and verified: again 16 bytes. Status 130 is the shell's 128 plus SIGINT's 2.
  const std::vector<Case> cases{
      {"absent", write, {{"CHIP", "24C02"}, {"ABSENT", "1"}}, 6, "no chip answers at 0x50 on /dev/i2c-1"},
      {"write-protected", write, {{"CHIP", "24C02"}, {"WP", "1"}}, 7, "write-protected"},
      {"stops answering", write, {{"CHIP", "24C02"}, {"SILENT_AFTER", "3"}}, 8,
       "stopped answering\nkvalto-eeprom: at 0x0010\nkvalto-eeprom: 16 of 100 bytes written and verified, 24 bytes sent "
       "in 3 page writes"},
      {"unplugged", write, {{"CHIP", "24C02"}, {"UNPLUG_AFTER", "2"}}, 9, "/dev/i2c-1 was unplugged"},
      {"no bus", write, {{"CHIP", "24C02"}, {"OPEN_ERROR", "ENOENT"}}, 3, "no such port: /dev/i2c-1"},
      {"no permission", write, {{"CHIP", "24C02"}, {"OPEN_ERROR", "EACCES"}}, 4, "adduser $USER i2c"},
      {"too large", {"write", "big.bin", "--chip", "24C02"}, {{"CHIP", "24C02"}}, 11,
       "the image (257 bytes) does not fit the 24C02 (256 bytes); nothing was written"},
      {"too large, refused before the port is opened", {"write", "big.bin", "--chip", "24C02"},
       {{"CHIP", "24C02"}, {"OPEN_ERROR", "ENOENT"}}, 11, "does not fit the 24C02"},
      {"interrupted", write, {{"CHIP", "24C02"}, {"SIGINT_AFTER", "2"}}, 130,
       "interrupted\nkvalto-eeprom: 16 of 100 bytes written and verified"},
      {"read of an absent chip", {"read", "-o", "out.bin", "--chip", "24C02"}, {{"CHIP", "24C02"}, {"ABSENT", "1"}},
       6, "0 of 256 bytes read; out.bin not written"},
      {"Intel HEX with a bad record", {"write", "bad.hex", "--chip", "24C02"}, {{"CHIP", "24C02"}}, 12,
       "bad.hex:1: error: bad checksum\n"},
      {"no chip", {"write", "p.bin"}, {}, 2, "--chip is required"},
      {"unknown chip", {"write", "p.bin", "--chip", "24C03"}, {}, 2, "unknown chip 24C03"},
      {"block bits", {"write", "p.bin", "--chip", "24C16", "--address", "0x51"}, {}, 2, "it answers at 0x50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh chip for each case, since pages left correct by an earlier one would be skipped and
    // the number of write cycles before the failure would change.
    blankChip(256);
    const auto out = run(c.args, c.model);
    EXPECT_EQ(out.status, c.status) << out.err;
    EXPECT_NE(out.err.find(c.says), std::string::npos) << out.err;
    // Only the read case names out.bin; a failed read must leave no file under that name.
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
  }
  // The CH341A's own: not plugged in.
  const auto unplugged = run({"write", "p.bin", "--chip", "24C02", "--port", "ch341a"},
                             {{"CHIP", "24C02"}, {"OPEN_ERROR", "ENOENT"}}, USB_SHIM_PATH);
  // ENOENT also clears plugged in the model, so the device list comes back empty and the failure
  // is found before any open.
  EXPECT_EQ(unplugged.status, 3);
  EXPECT_NE(unplugged.err.find("no CH341A programmer is plugged in"), std::string::npos) << unplugged.err;
}

// One byte is one byte, and a standard output that cannot be written says
// why.
TEST_F(KvaltoEeprom, CountsAgreeWithTheirNumbersAndAFullOutputSaysWhy) {
  writeFile(path("one.bin"), std::string(1, '\x02'));
  blankChip(256);
  const auto one = run({"write", "one.bin", "--chip", "24C02"}, {{"CHIP", "24C02"}});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("24C02: 1 byte written and verified in "), std::string::npos) << one.out;
  EXPECT_NE(one.out.find(" s (1 page written)\n"), std::string::npos) << one.out;
  // Writes to /dev/full fail with ENOSPC. The chip still holds the byte from the run before, so
  // the verification has nothing to complain of and the status comes from the output alone.
  const auto full = run({"verify", "one.bin", "--chip", "24C02"}, {{"CHIP", "24C02"}}, I2CDEV_SHIM_PATH, "/dev/full");
  EXPECT_EQ(full.status, 10);
  EXPECT_EQ(full.err, "kvalto-eeprom: standard output: Disk full.\n");
}

TEST_F(KvaltoEeprom, DetectTellsWhatAnswers) {
  // The size of a 24C64; detect gets no --chip, so the type is known to the model alone.
  blankChip(8192);
  const auto bus = run({"detect", "--port", "/dev/i2c-1"}, {{"CHIP", "24C64"}});
  EXPECT_EQ(bus.status, 0) << bus.err;
  EXPECT_EQ(bus.out, "/dev/i2c-1: chips answer at 0x50\n");
  const auto programmer = run({"detect", "--port", "ch341a"}, {{"CHIP", "24C64"}}, USB_SHIM_PATH);
  EXPECT_EQ(programmer.out, "ch341a: CH341A plugged in, chips answer at 0x50\n");
  const auto none = run({"detect", "--port", "/dev/i2c-1"}, {{"CHIP", "24C64"}, {"ABSENT", "1"}});
  EXPECT_EQ(none.out, "/dev/i2c-1: no chip answers at 0x50-0x57\n");
}

// The at24 driver's file: written, read back, refused when bound as
// another chip.
TEST_F(KvaltoEeprom, At24File) {
  writeFile(path("p.bin"), "\x01\x02\x03");
  writeFile(path("eeprom"), std::string(512, '\xFF'));
  const auto ok = testing_support::runProgram(dir_, KVALTO_EEPROM_PATH, {"write", "p.bin", "--chip", "24C04", "--port", "eeprom"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(readFile(path("eeprom")).substr(0, 4), std::string("\x01\x02\x03\xFF"));
  const auto other = testing_support::runProgram(dir_, KVALTO_EEPROM_PATH, {"write", "p.bin", "--chip", "24C08", "--port", "eeprom"});
  EXPECT_EQ(other.status, 10);
  EXPECT_NE(other.err.find("the file holds 512 bytes, a 24C08 1024"), std::string::npos) << other.err;
}

}  // namespace
