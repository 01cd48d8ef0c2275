#include "Terminal.h"

#include "Hex.h"
#include "IoError.h"
#include "Messages.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kvalto::cli {

void OpenClosedStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free descriptor, which is `fd`.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

namespace {

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

void appendEscape(std::string& out, unsigned char c) {
  out += "\\x";
  kvalto::AppendHex(out, c, 2);
}

// The length of the UTF-8 sequence at the front of `text`, 0 when it is not one.
std::size_t utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000;
  else return 0;
  if (text.size() < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Whether one of the eight bytes of `word` is below 20 or is 7F (a tab
// among them too: the caller looks at each byte then).
bool mayHoldControl(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
  const std::uint64_t below = (word - Ones * 0x20) & ~word;
  const std::uint64_t del = word ^ (Ones * 0x7F);
  return ((below | ((del - Ones) & ~del)) & Highs) != 0;
}

// Where the first control byte of `text` stands; its size when none does.
// A warning quotes its line and most lines hold none: eight bytes are
// looked at at a time.
std::size_t firstControl(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (!mayHoldControl(word)) continue;
    for (std::size_t i = at; i < at + 8; ++i)
      if (isControl(static_cast<unsigned char>(text[i]))) return i;
  }
  while (at < text.size() && !isControl(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

bool HoldsControl(std::string_view text) { return firstControl(text) != text.size(); }

void AppendQuotingControls(std::string& out, std::string_view utf8) {
  for (;;) {
    const std::size_t at = firstControl(utf8);
    out.append(utf8.substr(0, at));
    if (at == utf8.size()) return;
    appendEscape(out, static_cast<unsigned char>(utf8[at]));
    utf8.remove_prefix(at + 1);
  }
}

std::string QuoteControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendQuotingControls(out, utf8);
  return out;
}

std::string PrintableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = utf8Length(name);
    if (length == 0 || (length == 1 && isControl(static_cast<unsigned char>(name[0])))) {
      appendEscape(out, static_cast<unsigned char>(name[0]));
      name.remove_prefix(1);
      continue;
    }
    out.append(name.substr(0, length));
    name.remove_prefix(length);
  }
  return out;
}

std::optional<std::string> FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return std::nullopt;
  return kvalto::IoErrorFromErrno(errno ? errno : EIO, kvalto::FileOperation::Write).what();
}

void PrintError(std::string_view tool, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(),
               PrintableName(kvalto::ErrorBoxText(message)).c_str());
}

void PrintError(std::string_view tool, const std::string& file, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s: %s\n", static_cast<int>(tool.size()), tool.data(), PrintableName(file).c_str(),
               PrintableName(kvalto::ErrorBoxText(message)).c_str());
}

}  // namespace kvalto::cli
