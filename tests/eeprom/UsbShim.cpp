// Stands in for libusb-1.0 with one CH341A on the bus of UsbShim(): the
// packets sent to its bulk endpoint are read as the I2C stream they carry
// and played onto the chip; what the stream reads comes back from the bulk
// IN endpoint.

#include "Ch341a.h"
#include "Shims.h"

#include <cstring>
#include <deque>
#include <libusb.h>

namespace ch = kvalto::eeprom::ch341a;
using kvalto::test::UsbShim;

struct libusb_context {
  int unused = 0;
};
struct libusb_device {
  int unused = 0;
};
struct libusb_device_handle {
  bool claimed = false;
};

namespace kvalto::test {

// The environment is read once, on first use; without KVALTO_MODEL_CHIP the bus keeps its defaults
// until a test sets it.
ShimBus& UsbShim() {
  static ShimBus bus = [] {
    ShimBus b;
    SetUpFromEnvironment(b);
    return b;
  }();
  return bus;
}

}  // namespace kvalto::test

namespace {

libusb_device theDevice;
// Bytes read from the chip that the program has not yet fetched: play() adds them on a bulk OUT,
// and a bulk IN drains them.
std::deque<std::uint8_t> answers;

// Tested before each transfer, not within a packet: the packet whose write reaches the limit still
// plays to its end, and the next transfer finds the device gone.
bool unplugged() {
  auto& bus = UsbShim();
  return !bus.plugged ||
         (bus.chip && bus.unplugAfterCycles && bus.chip->writeCycles >= *bus.unplugAfterCycles);
}

void protocolError(const std::string& what) {
  if (UsbShim().protocolError.empty()) UsbShim().protocolError = what;
}

// Plays one packet of the stream onto the chip.
void play(const std::uint8_t* p, int length) {
  auto& bus = UsbShim();
  ++bus.transfers;
  if (length > ch::PacketLength) protocolError("a packet of " + std::to_string(length) + " bytes");
  if (length < 2 || p[0] != ch::Stream) return protocolError("a packet that is not of the I2C stream");
  if (p[length - 1] != ch::End) protocolError("a packet without its end");
  kvalto::test::ChipModel* chip = bus.chip;
  std::size_t answered = 0;
  auto answer = [&](std::uint8_t b) {
    answers.push_back(b);
    if (++answered > static_cast<std::size_t>(ch::PacketLength)) protocolError("more than a packet to answer");
  };
  // The index moves past the command byte at once, and the branches with data then consume their
  // own.
  for (int i = 1; i < length;) {
    const std::uint8_t c = p[i++];
    if (c == ch::End) break;
    if (c == ch::Start) {
      if (chip) chip->start();
    } else if (c == ch::Stop) {
      if (chip) chip->stop();
    } else if ((c & 0xFC) == ch::Set) {
      static constexpr std::uint32_t speeds[] = {20000, 100000, 400000, 750000};
      if (chip) chip->busHz = speeds[c & 3];
    } else if ((c & 0xC0) == ch::Out) {
      const int n = c & ch::MaxLength;
      // A length of 0 still carries one byte, so it counts as 1 here; the check comes before any
      // of the data is read.
      if (i + (n ? n : 1) > length) return protocolError("data past the packet's end");
      if (n == 0) {
        // Only this form reports whether the byte was acknowledged; the counted form below sends
        // its bytes without an answer.
        const bool ack = chip && chip->write(p[i++]);
        answer(ack ? 0x00 : ch::NotAcknowledged);
      } else {
        for (int k = 0; k < n; ++k)
          if (chip) chip->write(p[i++]);
          else ++i;
      }
    } else if ((c & 0xC0) == ch::In) {
      const int n = c & ch::MaxLength;
      // Without a chip the reads give 0xFF, as an I2C data line that nobody pulls low stays high.
      if (n == 0) answer(chip ? chip->read(false) : 0xFF);
      else
        for (int k = 0; k < n; ++k) answer(chip ? chip->read(true) : 0xFF);
    } else {
      return protocolError("an unknown command");
    }
  }
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
  *context = new libusb_context;
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* context) { delete context; }

// The array has two slots, so it ends in a null with or without the device. The device itself is
// static; only the array is freed later.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  const bool there = UsbShim().plugged;
  *list = new libusb_device*[2]{there ? &theDevice : nullptr, nullptr};
  return there ? 1 : 0;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) { delete[] list; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* d) {
  std::memset(d, 0, sizeof *d);
  d->idVendor = ch::VendorId;
  d->idProduct = ch::ProductId;
  return 0;
}

int LIBUSB_CALL libusb_open(libusb_device*, libusb_device_handle** handle) {
  // Any openError becomes an access error; a missing programmer already shows in the empty device
  // list.
  if (UsbShim().openError) return LIBUSB_ERROR_ACCESS;
  *handle = new libusb_device_handle;
  ++UsbShim().openCount;
  // Answers left from an earlier session must not be taken for those of the new one.
  answers.clear();
  return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  delete handle;
  --UsbShim().openCount;
  // The image file is brought up to date only here, so a program has to close its handle for its
  // writes to be seen.
  kvalto::test::SaveToEnvironment(UsbShim());
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return 0; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
  if (interface != ch::Interface) return LIBUSB_ERROR_NOT_FOUND;
  handle->claimed = true;
  return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int) {
  handle->claimed = false;
  return 0;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int) {
  *transferred = 0;
  if (unplugged()) return LIBUSB_ERROR_NO_DEVICE;
  if (!handle->claimed) return LIBUSB_ERROR_IO;
  if (endpoint == ch::BulkOut) {
    play(data, length);
    *transferred = length;
    // A packet that breaks the stream's rules still counts as sent; the breach is kept in
    // protocolError.
    return 0;
  }
  if (endpoint == ch::BulkIn) {
    // An empty queue times out at once, without waiting.
    if (answers.empty()) return LIBUSB_ERROR_TIMEOUT;
    // Gives at most what was asked for; the rest stays queued for the next transfer.
    while (!answers.empty() && *transferred < length) {
      data[(*transferred)++] = answers.front();
      answers.pop_front();
    }
    return 0;
  }
  return LIBUSB_ERROR_PIPE;
}

const char* LIBUSB_CALL libusb_strerror(int code) {
  switch (code) {
    case LIBUSB_ERROR_IO: return "Input/Output Error";
    case LIBUSB_ERROR_TIMEOUT: return "Operation timed out";
    case LIBUSB_ERROR_PIPE: return "Pipe error";
    default: return "Other error";
  }
}

}  // extern "C"
