// Arbitrary program text, compiled into an image in memory. Whatever the
// lines hold, the image is exactly the bytes the command table gives for
// them, and its length is the program size less the operand bytes that did
// not convert; compiled straight from the text, its lines found a block at
// a time, it is the same. The warnings of every line are found on the way.
#include "Compiler.h"
#include "Warnings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Each line in an allocation of its own size, so that reading past its end
// is caught.
class ExactLines : public kvalto::LineSource {
 public:
  void add(std::string_view line) {
    auto copy = std::make_unique<char[]>(line.size());
    std::copy(line.begin(), line.end(), copy.get());
    lines_.push_back({std::move(copy), line.size()});
  }
  bool nextLine(std::string_view& line) override {
    if (next_ == lines_.size()) return false;
    line = std::string_view(lines_[next_].first.get(), lines_[next_].second);
    ++next_;
    return true;
  }
  std::size_t size() const { return lines_.size(); }
  std::string_view at(std::size_t i) const { return {lines_[i].first.get(), lines_[i].second}; }

 private:
  std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> lines_;
  std::size_t next_ = 0;
};

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int image = ::memfd_create("kvalto-image", MFD_CLOEXEC);
  static const std::string imagePath = "/proc/self/fd/" + std::to_string(image);

  ExactLines lines;
  kvalto::TextLines split(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view line;
  while (split.nextLine(line)) {
    lines.add(line);
    std::vector<kvalto::Finding> found;
    kvalto::LineFindings(line, kvalto::ReadLine(line), found);
    for (const kvalto::Finding& finding : found) {
      std::string warning;
      kvalto::cli::AppendWarning(warning, "p.kvalt", lines.size(), finding, line, "24C01");
      check(warning.size() > line.size() && warning.back() == '\n');
    }
  }

  kvalto::CompileProgramTo(lines, imagePath);

  std::string expected;
  std::int64_t missing = 0;
  std::int32_t commands = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const kvalto::LineCommand read = kvalto::ReadLine(lines.at(i));
    if (!read) continue;
    ++commands;
    std::array<std::uint8_t, 3> bytes{};
    const int n = kvalto::CommandBytes(read, bytes);
    check(kvalto::FindCommandByOpcode(bytes[0]) != nullptr);
    expected.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
    missing += read.command->size() - n;
  }

  const auto imageBytes = [](int fd) {
    const off_t length = ::lseek(fd, 0, SEEK_END);
    std::string written(static_cast<std::size_t>(length), '\0');
    check(::pread(fd, written.data(), written.size(), 0) == length);
    return written;
  };
  const std::string written = imageBytes(image);
  check(written == expected);
  check(kvalto::CommandCount == commands);
  check(static_cast<std::int64_t>(written.size()) == kvalto::ProgramSize - missing);

  // The text compiled as it stands, its lines found a block at a time and
  // read in one load each, gives the same image and counts.
  static const int direct = ::memfd_create("kvalto-direct", MFD_CLOEXEC);
  static const std::string directPath = "/proc/self/fd/" + std::to_string(direct);
  kvalto::TextLines text(std::string_view(reinterpret_cast<const char*>(data), size));
  kvalto::CompileProgramTo(text, directPath);
  check(imageBytes(direct) == expected);
  check(kvalto::CommandCount == commands);
  return 0;
}
