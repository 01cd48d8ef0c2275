// kvaltoc's image output: raw or Intel HEX, to a file or a descriptor,
// padded up to the chip; and a disk that fills on the way.
#include "ImageOutput.h"
#include "IntelHex.h"
#include "IoError.h"
#include "support/DiskFull.h"
#include "support/ScratchDir.h"
#include "support/SyncCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kvalto::cli::Format;
using kvalto::cli::ImageSink;
using testing_support::readFile;
using testing_support::writeFile;

class ImageOutputTest : public testing_support::ScratchDirTest {};

// The commands of a program, as the compile hands them over one by one.
const std::vector<std::vector<std::uint8_t>> Commands = {{0x0C}, {0x03, 0x00, 0x01}, {0x1B, 0x64}, {0x02}};

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& commands) {
  std::vector<std::uint8_t> bytes;
  for (const auto& command : commands) bytes.insert(bytes.end(), command.begin(), command.end());
  return bytes;
}

TEST_F(ImageOutputTest, TheImageComesOutRawOrAsIntelHexPaddedWhereAsked) {
  const struct {
    Format format;
    bool toDescriptor;
    std::optional<std::uint8_t> pad;
    std::uint64_t padTo;
    std::size_t size;  // of the image written
  } cases[] = {
      {Format::Bin, false, std::nullopt, 128, 7},
      {Format::Bin, true, std::nullopt, 128, 7},
      {Format::Bin, false, 0xFF, 128, 128},
      // Past the buffer kept for a descriptor, and past 64 KiB for Intel HEX.
      {Format::Bin, true, 0x00, 65536, 65536},
      {Format::Ihex, false, 0xFF, 131072, 131072},
      {Format::Ihex, true, 0x5A, 131072, 131072},
      {Format::Ihex, true, std::nullopt, 0, 7},
      // An image already as large as the chip gets no padding.
      {Format::Bin, true, 0xFF, 4, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.format == Format::Ihex ? "ihex" : "bin") << (c.toDescriptor ? " fd" : " file")
                                    << " pad to " << c.padTo);
    const std::string image = path("image");
    std::filesystem::remove(image);
    {
      ImageSink sink(c.format);
      const int fd = c.toDescriptor ? ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
      if (c.toDescriptor) sink.toDescriptor(fd);
      else sink.toFile(image);
      for (const auto& command : Commands) sink.add(command.data(), command.size());
      sink.finish(c.pad, c.padTo);
      sink.commit();
      if (fd >= 0) ::close(fd);
    }
    std::vector<std::uint8_t> expected = joined(Commands);
    expected.resize(c.size, c.pad.value_or(0));
    const std::string written = readFile(image);
    if (c.format == Format::Bin) {
      EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected);
      continue;
    }
    const kvalto::cli::IntelHexImage read = kvalto::cli::ReadIntelHex(written, 1 << 20);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.bytes, expected);
    EXPECT_TRUE(written.ends_with(":00000001FF\r\n"));
  }
}

TEST_F(ImageOutputTest, AFullDiskIsAnErrorWhereverTheImageGoes) {
  const auto expectDiskFull = [](const auto& write) {
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const kvalto::IoError& e) {
      EXPECT_EQ(e.code(), kvalto::IoCode::DiskFull) << e.what();
    }
  };
  {
    SCOPED_TRACE("a descriptor");
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ImageSink sink(Format::Ihex);
    sink.toDescriptor(fd);
    expectDiskFull([&] {
      for (const auto& command : Commands) sink.add(command.data(), command.size());
      sink.finish(std::nullopt, 0);
    });
    ::close(fd);
  }
  for (const bool canReserve : {true, false}) {
    SCOPED_TRACE(canReserve ? "a file, padded" : "a file, padded, on a file system that reserves nothing");
    writeFile(dir_ / "image.bin", "\x0C\x02");
    {
      const testing_support::DiskFull full(100'000, canReserve);
      ImageSink sink(Format::Bin);
      sink.toFile(path("image.bin"));
      expectDiskFull([&] {
        for (const auto& command : Commands) sink.add(command.data(), command.size());
        sink.finish(0xFF, 200'000);
        sink.commit();
      });
    }
    EXPECT_EQ(readFile(dir_ / "image.bin"), "\x0C\x02") << "the old image is left whole";
  }
}

// An image is made again by a compile, so it replaces its file unsynced;
// a program text cannot be, so it is synced before it replaces its file.
// Either way the file holds the new bytes whole, beside or in place.
TEST_F(ImageOutputTest, AnImageIsNotSyncedAProgramTextIs) {
  const struct {
    const char* what;
    bool image;
    bool exists;
    bool linked;  // a second hard link: written in place
  } cases[] = {
      {"a new image", true, false, false},
      {"an image over the old one", true, true, false},
      {"an image over one with two links", true, true, true},
      {"a program text over the old one", false, true, false},
      {"a program text over one with two links", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("out");
    std::filesystem::remove(file);
    std::filesystem::remove(path("link"));
    if (c.exists) writeFile(file, "old");
    if (c.linked) std::filesystem::create_hard_link(file, path("link"));
    const testing_support::SyncCount count;
    if (c.image) {
      ImageSink sink(Format::Bin);
      sink.toFile(file);
      sink.add(Commands[1].data(), Commands[1].size());
      sink.finish(std::nullopt, 0);
      sink.commit();
    } else {
      kvalto::FileReplacement text(file);
      text.write("new");
      text.commit();
    }
    EXPECT_EQ(count.syncs() > 0, !c.image);
    EXPECT_EQ(readFile(file), c.image ? std::string("\x03\x00\x01", 3) : "new");
    if (c.linked) {
      EXPECT_EQ(readFile(path("link")), readFile(file));
    }
  }
}

// An image compiled again from an unchanged program is already there: it
// is kept as it stands, its time of change set, so that make sees it new.
// Any other old file, however near the new image, is replaced.
TEST_F(ImageOutputTest, AnImageAlreadyThereIsKeptWithItsTimeSetAnyOtherIsReplaced) {
  // Past the 16 KiB read back at a time, so that a difference in a later
  // block or past the end counts.
  std::string image(40'000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 256);
  const auto changedAt = [&](std::size_t at) {
    std::string old = image;
    old[at] = static_cast<char>(old[at] ^ 1);
    return old;
  };
  const struct {
    const char* what;
    std::string old;
    bool kept;
  } cases[] = {
      {"the same image", image, true},
      {"a byte changed in the first block", changedAt(10), false},
      {"a byte changed in the last block", changedAt(image.size() - 1), false},
      {"the new image and more", image + "\x0C", false},
      {"the new image cut short", image.substr(0, image.size() - 1), false},
      {"the new image cut short by a block", image.substr(0, 16 * 1024), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("image.bin");
    std::filesystem::remove(file);
    writeFile(file, c.old);
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
      ImageSink sink(Format::Bin);
      sink.toFile(file);
      sink.add(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
      sink.finish(std::nullopt, 0);
      sink.commit();
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_TRUE(readFile(file) == image);
    EXPECT_EQ(after.st_ino == before.st_ino, c.kept) << "kept as the same file";
    EXPECT_GT(after.st_mtim.tv_sec, old[1].tv_sec) << "the time of change is set either way";
  }
}

}  // namespace
