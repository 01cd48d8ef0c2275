#include "IntelHex.h"

#include "Ascii.h"
#include "Hex.h"
#include "Messages.h"
#include "Terminal.h"

namespace kvalto::cli {

namespace {

void appendRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t count) {
  std::uint8_t sum = 0;
  const auto put = [&](std::uint8_t byte) {
    kvalto::AppendHex(out, byte, 2);
    sum = static_cast<std::uint8_t>(sum + byte);
  };
  out.push_back(':');
  put(static_cast<std::uint8_t>(count));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address & 0xFF));
  put(type);
  for (std::size_t i = 0; i < count; ++i) put(data[i]);
  put(static_cast<std::uint8_t>(-sum));  // the checksum: all bytes of the record sum to zero
  out += "\r\n";
}

}  // namespace

void IntelHexWriter::flushRecord(std::string& out) {
  if (pendingCount_ == 0) return;
  const auto upper = static_cast<std::uint32_t>(address_ >> 16);
  if (upper != upper_) {
    const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)};
    appendRecord(out, 0x04, 0, base, 2);
    upper_ = upper;
  }
  appendRecord(out, 0x00, static_cast<std::uint16_t>(address_ & 0xFFFF), pending_, pendingCount_);
  address_ += pendingCount_;
  pendingCount_ = 0;
}

void IntelHexWriter::write(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    pending_[pendingCount_++] = bytes[i];
    // A record never crosses a 64 KiB boundary, nor holds more than 16 bytes.
    if (pendingCount_ == sizeof pending_ || ((address_ + pendingCount_) & 0xFFFF) == 0) flushRecord(out);
  }
}

void IntelHexWriter::finish(std::string& out) {
  flushRecord(out);
  appendRecord(out, 0x01, 0, nullptr, 0);
}

IntelHexImage ReadIntelHex(std::string_view text, std::size_t maxSize) {
  IntelHexImage image;
  std::uint32_t base = 0;
  std::size_t lineNumber = 0;
  bool ended = false;
  // The line that gave each byte, so that a second record for it is told.
  std::vector<std::uint32_t> givenBy;
  const auto fail = [&](const std::string& why) {
    image.bytes.clear();
    image.error = why;
    image.line = lineNumber;
    return image;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (ended) return fail("a record after the end-of-file record");
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return fail("not an Intel HEX record");
    std::vector<std::uint8_t> record;
    for (std::size_t i = 1; i < line.size(); i += 2) {
      const int high = kvalto::HexDigitValue(line[i]);
      const int low = kvalto::HexDigitValue(line[i + 1]);
      if (high < 0 || low < 0) return fail("not an Intel HEX record");
      record.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    const std::size_t count = record[0];
    if (record.size() != count + 5) return fail("the record's length does not match its byte count");
    std::uint8_t sum = 0;
    for (std::uint8_t byte : record) sum = static_cast<std::uint8_t>(sum + byte);
    if (sum != 0) return fail("bad checksum");
    const std::uint32_t offset = (std::uint32_t{record[1]} << 8) | record[2];
    const std::uint8_t* data = record.data() + 4;
    switch (record[3]) {
    case 0x00: {
      const std::uint64_t at = std::uint64_t{base} + offset;
      for (std::size_t i = 0; i < count; ++i) {
        // Erased bytes past the chip's end, as a padded image for a larger
        // chip holds, are no data.
        if (at + i >= maxSize) {
          if (data[i] == 0xFF) continue;
          return fail("data past the chip's " + std::to_string(maxSize) + " bytes");
        }
        const auto where = static_cast<std::size_t>(at + i);
        if (image.bytes.size() <= where) {
          image.bytes.resize(where + 1, 0xFF);
          givenBy.resize(where + 1, 0);
        }
        if (givenBy[where] != 0)
          return fail("address " + kvalto::HexText(static_cast<std::uint32_t>(where), 4) +
                      " is given already by line " + std::to_string(givenBy[where]));
        image.bytes[where] = data[i];
        givenBy[where] = static_cast<std::uint32_t>(lineNumber);
      }
      break;
    }
    case 0x01:
      if (count != 0) return fail("an end-of-file record holds no data");
      ended = true;
      break;
    case 0x02:
      if (count != 2) return fail("a segment address record holds two bytes");
      base = ((std::uint32_t{data[0]} << 8) | data[1]) << 4;
      break;
    case 0x04:
      if (count != 2) return fail("a linear address record holds two bytes");
      base = ((std::uint32_t{data[0]} << 8) | data[1]) << 16;
      break;
    case 0x03:
    case 0x05: break;
    default: return fail("unknown record type " + std::to_string(record[3]));
    }
  }
  if (!ended) {
    ++lineNumber;
    return fail("no end-of-file record");
  }
  return image;
}

bool IsIntelHexName(std::string_view path) {
  const std::string name = kvalto::AsciiLowered(path);
  return name.ends_with(".hex") || name.ends_with(".ihex");
}

std::string ImageErrorLine(std::string_view tool, std::string_view name, const IntelHexImage& image) {
  const std::string printable = PrintableName(name);
  if (image.line == 0) return std::string(tool) + ": " + printable + ": " + kvalto::ErrorBoxText(image.error) + "\n";
  return printable + ":" + std::to_string(image.line) + ": error: " + image.error + "\n";
}

IntelHexImage ImageFromFile(std::string_view bytes, bool intelHex, std::size_t maxSize) {
  if (intelHex) return ReadIntelHex(bytes, maxSize);
  return IntelHexImage{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
}

}  // namespace kvalto::cli
