// The CH341A USB programmer through libusb-1.0: each transfer is sent as
// packets of its I2C stream, and the acknowledge of every device address is
// read back.

#include "Ch341a.h"

#include "Ports.h"

#include <algorithm>
#include <libusb.h>
#include <vector>

namespace kvalto::eeprom {

namespace {

constexpr unsigned UsbTimeoutMillis = 1000;

BusResult usbFailure(int rc) {
  if (rc == LIBUSB_ERROR_NO_DEVICE) return {Failure::Unplugged, {}};
  if (rc == LIBUSB_ERROR_ACCESS) return {Failure::NoPermission, {}};
  if (rc == LIBUSB_ERROR_NOT_FOUND) return {Failure::NoSuchPort, {}};
  return {Failure::PortError, libusb_strerror(rc)};
}

// Owns the context and the handle, whose interface must already be claimed. Commands gather in
// packet_ and what they will bring back in answers_; result_ keeps the first failure of a
// transfer, after which add() and flush() do nothing.
class Ch341aBus final : public I2cBus {
 public:
  Ch341aBus(libusb_context* context, libusb_device_handle* handle) : context_(context), handle_(handle) {}
  ~Ch341aBus() override {
    // In this order: the interface belongs to the handle and the handle to the context.
    libusb_release_interface(handle_, ch341a::Interface);
    libusb_close(handle_);
    libusb_exit(context_);
  }

  BusResult setSpeed(std::uint8_t speed) {
    packet_ = {ch341a::Stream, static_cast<std::uint8_t>(ch341a::Set | speed), ch341a::End};
    return send(0);
  }

  BusResult transfer(std::span<I2cMessage> messages) override {
    begin();
    stopSent_ = false;
    for (const I2cMessage& m : messages) {
      // The address byte is the 7-bit address with the read bit below it: 0x50 gives 0xA0 to
      // write, 0xA1 to read. A lone Out makes its acknowledge come back, one answer byte.
      add({ch341a::Start, ch341a::Out, static_cast<std::uint8_t>(m.address << 1 | (m.read ? 1 : 0))}, 1);
      if (!m.read) {
        for (std::size_t at = 0; at < m.length && result_;) {
          if (room() < 2) flushAndBegin();
          if (!result_) break;
          // After the first address the packet holds 4 bytes and room() is 27, so 26 data bytes go
          // at once. Of a 34-byte message the other 8 follow in the next packet, still in the same
          // I2C transfer since no Stop came between.
          const std::size_t n = std::min<std::size_t>({m.length - at, room() - 1, ch341a::MaxLength});
          packet_.push_back(static_cast<std::uint8_t>(ch341a::Out | n));
          packet_.insert(packet_.end(), m.data + at, m.data + at + n);
          at += n;
        }
      } else if (m.length > 0) {
        // Every byte but the last acknowledged; the last ends the read.
        for (std::size_t at = 0; at + 1 < m.length && result_;) {
          if (room() < 1 || answerRoom() < 1) flushAndBegin();
          if (!result_) break;
          // Here the answer is the limit: a 256-byte read after a word address has two
          // acknowledges due, so 30 bytes come with this packet, 32 with each of seven more, then
          // one and the last.
          const std::size_t n =
              std::min<std::size_t>({m.length - 1 - at, answerRoom(), ch341a::MaxLength});
          add({static_cast<std::uint8_t>(ch341a::In | n)}, n, m.data + at);
          at += n;
        }
        add({ch341a::In}, 1, m.data + m.length - 1);
      }
      if (!result_) break;
    }
    if (result_) {
      add({ch341a::Stop}, 0);
      stopSent_ = true;
      flush();
    }
    // A transfer cut short leaves the bus released.
    if (!result_ && result_.failure == Failure::NoChip && !stopSent_) {
      packet_ = {ch341a::Stream, ch341a::Stop, ch341a::End};
      send(0);
    }
    return result_;
  }

 private:
  // Answers come back untagged, in the order of the commands; this list is what tells them apart.
  struct Answer {
    bool acknowledge;         // an acknowledge byte rather than data
    std::uint8_t* data;       // where the data goes
    std::size_t length;
  };

  void begin() {
    packet_ = {ch341a::Stream};
    answers_.clear();
    answerBytes_ = 0;
    result_ = {};
  }
  // Room for commands in the packet, its End kept.
  std::size_t room() const { return ch341a::PacketLength - 1 - packet_.size(); }
  std::size_t answerRoom() const { return ch341a::PacketLength - answerBytes_; }

  // Appends the commands whole to this packet or the next; `answer` bytes
  // come back for them, data into `data` or else one acknowledge.
  void add(std::initializer_list<std::uint8_t> bytes, std::size_t answer, std::uint8_t* data = nullptr) {
    if (!result_) return;
    // Both limits are tested before anything is appended, so a command and its answer share one
    // packet.
    if (room() < bytes.size() || answerRoom() < answer) flushAndBegin();
    if (!result_) return;
    packet_.insert(packet_.end(), bytes);
    if (answer) {
      answers_.push_back({data == nullptr, data, answer});
      answerBytes_ += answer;
    }
  }
  void flushAndBegin() {
    flush();
    if (result_) {
      packet_ = {ch341a::Stream};
      answers_.clear();
      answerBytes_ = 0;
    }
  }
  void flush() {
    if (!result_ || packet_.size() <= 1) return;
    packet_.push_back(ch341a::End);
    result_ = send(answerBytes_);
  }
  // Sends packet_ and, when answers are due, shares them out by answers_. It returns its outcome
  // and leaves result_ alone, so a Stop sent after a failure does not cover that failure.
  BusResult send(std::size_t answerBytes) {
    int done = 0;
    int rc = libusb_bulk_transfer(handle_, ch341a::BulkOut, packet_.data(), static_cast<int>(packet_.size()), &done,
                                  UsbTimeoutMillis);
    if (rc != 0) return usbFailure(rc);
    if (done != static_cast<int>(packet_.size())) return {Failure::PortError, "short USB transfer"};
    if (answerBytes == 0) return {};
    std::uint8_t in[ch341a::PacketLength];
    rc = libusb_bulk_transfer(handle_, ch341a::BulkIn, in, sizeof in, &done, UsbTimeoutMillis);
    if (rc != 0) return usbFailure(rc);
    if (done < static_cast<int>(answerBytes)) return {Failure::PortError, "short USB answer"};
    const std::uint8_t* at = in;
    BusResult result;
    // A read of 4 bytes after a word address brings 6: two acknowledges, then 3 data bytes and 1.
    // Data is copied even after a missing acknowledge, so the buffer counts only when the result
    // is good.
    for (const Answer& a : answers_) {
      if (a.acknowledge) {
        if ((*at & ch341a::NotAcknowledged) && result) result = {Failure::NoChip, {}};
      } else {
        std::copy(at, at + a.length, a.data);
      }
      at += a.length;
    }
    return result;
  }

  libusb_context* context_;
  libusb_device_handle* handle_;
  std::vector<std::uint8_t> packet_;
  std::vector<Answer> answers_;
  std::size_t answerBytes_ = 0;
  BusResult result_;
  bool stopSent_ = false;
};

// The first CH341A in the device list, or the error finding it gave.
libusb_device* findCh341a(libusb_device** list, ssize_t count) {
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == ch341a::VendorId &&
        d.idProduct == ch341a::ProductId)
      return list[i];
  }
  return nullptr;
}

}  // namespace

// Reads descriptors without opening the device, so a programmer the user may not open is still
// found.
bool Ch341aPresent() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return false;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  const bool found = count > 0 && findCh341a(list, count) != nullptr;
  // A negative count is an error and leaves no list; the 1 also drops the list's references to the
  // devices.
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return found;
}

std::unique_ptr<I2cBus> OpenCh341a(BusResult& result) {
  libusb_context* context = nullptr;
  if (const int rc = libusb_init(&context); rc != 0) {
    result = usbFailure(rc);
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device* device = count > 0 ? findCh341a(list, count) : nullptr;
  libusb_device_handle* handle = nullptr;
  int rc = device ? libusb_open(device, &handle) : LIBUSB_ERROR_NOT_FOUND;
  // After the open, since the handle then holds its own reference to the device.
  if (count >= 0) libusb_free_device_list(list, 1);
  if (rc == 0) {
    // Before the claim, which a kernel driver bound to the interface would make fail.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, ch341a::Interface);
    if (rc != 0) libusb_close(handle);
  }
  if (rc != 0) {
    result = usbFailure(rc);
    libusb_exit(context);
    return nullptr;
  }
  // From here the bus owns context and handle: after a failed setSpeed() its destructor closes
  // both.
  auto bus = std::make_unique<Ch341aBus>(context, handle);
  result = bus->setSpeed(1);
  if (!result) return nullptr;
  return bus;
}

}  // namespace kvalto::eeprom
