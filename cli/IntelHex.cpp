#include "IntelHex.h"

namespace kvaltoc {

namespace {

void appendRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t count) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::uint8_t sum = 0;
  const auto put = [&](std::uint8_t byte) {
    out.push_back(Digits[byte >> 4]);
    out.push_back(Digits[byte & 0x0F]);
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

}  // namespace kvaltoc
