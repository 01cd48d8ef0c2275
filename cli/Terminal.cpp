#include "Terminal.h"

#include "Hex.h"
#include "IoError.h"
#include "Messages.h"
#include "Utf8.h"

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

bool IsPlainText(std::string_view text) {
  // Asked once for each line with a warning, and nearly every line is short:
  // eight bytes at a time (a line's last eight, or its first and last four,
  // overlapping), each byte looked at only where the words may hold a tab
  // or a byte to quote.
  constexpr std::uint64_t Highs = 0x8080808080808080;
  const auto plainWord = [](std::uint64_t word) { return (word & Highs) == 0 && !mayHoldControl(word); };
  const auto plainBytes = [text] {
    for (const char c : text)
      if (static_cast<unsigned char>(c) >= 0x80 || isControl(static_cast<unsigned char>(c))) return false;
    return true;
  };
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size < 4) return plainBytes();
  if (size < 8) {
    std::uint32_t first, last;
    std::memcpy(&first, data, sizeof first);
    std::memcpy(&last, data + size - sizeof last, sizeof last);
    return plainWord(first | std::uint64_t{last} << 32) || plainBytes();
  }
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, sizeof word);
    if (!plainWord(word)) return plainBytes();
  }
  std::uint64_t last;
  std::memcpy(&last, data + size - sizeof last, sizeof last);
  return plainWord(last) || plainBytes();
}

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
    const std::size_t length = kvalto::WellFormedUtf8Length(name);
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

std::string MessageLine(std::string_view tool, Severity severity, std::string_view file, std::size_t line,
                        std::string_view text) {
  const std::string_view word = severity == Severity::Error     ? "error: "
                                : severity == Severity::Warning ? "warning: "
                                                                : "note: ";
  std::string out;
  if (line != 0 && !file.empty()) {
    out = PrintableName(file);
    out += ':';
    out += std::to_string(line);
    out += ": ";
    out += word;
  } else {
    out = tool;
    out += ": ";
    if (severity != Severity::Error) out += word;
    if (!file.empty()) {
      out += PrintableName(file);
      out += ": ";
    }
  }
  out += text;
  out += '\n';
  return out;
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view other) {
  std::string out = std::to_string(count);
  out += ' ';
  out += count == 1 ? one : other;
  return out;
}

}  // namespace kvalto::cli
