/*
 * Builds a chip model from the KVALTO_MODEL_ variables and hangs it on a bus, and later puts its
 * bytes back into the image file. Setup comes first: it leaves the bus as it was when no chip is
 * named or the type is unknown, and saving does nothing for a bus without a chip. Both reach the
 * model through the bus, so a run's writes end up in the file the next run loads.
 */
#include "Shims.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace kvalto::test {

namespace {

std::optional<std::uint64_t> number(const char* name) {
  if (const char* v = std::getenv(name)) return std::strtoull(v, nullptr, 10);
  return std::nullopt;
}

}  // namespace

void SetUpFromEnvironment(ShimBus& bus) {
  const char* chipName = std::getenv("KVALTO_MODEL_CHIP");
  if (!chipName) return;
  const auto type = kvalto::eeprom::FindChipType(chipName);
  if (!type) return;
  // Static because the bus keeps only a pointer to it beyond this call.
  static ChipModel chip(*type);
  chip.realTime = true;
  if (const char* image = std::getenv("KVALTO_MODEL_IMAGE")) {
    std::ifstream in(image, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < bytes.size() && i < chip.memory.size(); ++i)
      chip.memory[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  chip.writeProtected = std::getenv("KVALTO_MODEL_WP") != nullptr;
  chip.present = std::getenv("KVALTO_MODEL_ABSENT") == nullptr;
  chip.silentAfterCycles = number("KVALTO_MODEL_SILENT_AFTER");
  bus.unplugAfterCycles = number("KVALTO_MODEL_UNPLUG_AFTER");
  if (const auto after = number("KVALTO_MODEL_SIGINT_AFTER"))
    chip.onWriteCycle = [n = *after](std::uint64_t cycle) {
      if (cycle == n) std::raise(SIGINT);
    };
  if (const char* e = std::getenv("KVALTO_MODEL_OPEN_ERROR")) {
    const std::string err = e;
    bus.openError = err == "EACCES" ? EACCES : ENOENT;
    // A missing programmer shows as an empty device list, not as an errno, so ENOENT also unplugs
    // it.
    bus.plugged = err != "ENOENT";
  }
  bus.chip = &chip;
}

void SaveToEnvironment(const ShimBus& bus) {
  const char* image = std::getenv("KVALTO_MODEL_IMAGE");
  if (!image || !bus.chip) return;
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bus.chip->memory.data()), static_cast<std::streamsize>(bus.chip->memory.size()));
}

}  // namespace kvalto::test
