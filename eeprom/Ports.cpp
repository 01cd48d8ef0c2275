/*
 * Turns a port name into an open bus or chip, and lists the port names this machine offers.
 * KindOfPort goes by the spelling alone and touches no device; OpenBus and OpenPort both follow
 * its answer. A port that cannot be opened comes back as a null pointer, with the reason in the
 * BusResult.
 */
#include "Ports.h"

#include "Ascii.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>
#include <string_view>

namespace kvalto::eeprom {

namespace {

// The entries of a folder whose names start with `prefix`, sorted.
std::vector<std::string> entries(const std::string& folder, std::string_view prefix) {
  // A folder that cannot be opened gives an empty list, the same as one without matches.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name.starts_with(prefix)) names.emplace_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

PortKind KindOfPort(const std::string& name) {
  if (kvalto::SameIgnoringAsciiCase(name, Ch341aPortName)) return PortKind::Ch341a;
  if (std::string_view(name).starts_with("/dev/i2c")) return PortKind::I2cDev;
  return PortKind::At24File;
}

std::unique_ptr<I2cBus> OpenBus(const std::string& name, BusResult& result) {
  switch (KindOfPort(name)) {
    case PortKind::I2cDev: return OpenI2cDev(name, result);
    case PortKind::Ch341a: return OpenCh341a(result);
    case PortKind::At24File: break;
  }
  result = {Failure::NotI2c, {}};
  return nullptr;
}

OpenedPort OpenPort(const std::string& name, const ChipType& type, std::uint8_t address, Clock& clock) {
  OpenedPort port;
  if (KindOfPort(name) == PortKind::At24File) {
    port.chip = OpenAt24File(name, type, port.result);
    return port;
  }
  port.bus = OpenBus(name, port.result);
  // The chip works through a reference to the bus. The bus is on the heap, so returning the
  // OpenedPort leaves that reference valid, and since bus is declared before chip, the chip is
  // destroyed first.
  if (port.bus) port.chip = std::make_unique<I2cChip>(*port.bus, type, address, clock);
  return port;
}

std::vector<std::string> FindPorts() {
  std::vector<std::string> ports;
  for (const std::string& name : entries("/dev", "i2c-")) ports.push_back("/dev/" + name);
  if (Ch341aPresent()) ports.emplace_back(Ch341aPortName);
  // The at24 driver's chips: N-00AA folders holding an eeprom file.
  const std::string devices = "/sys/bus/i2c/devices/";
  for (const std::string& name : entries(devices, "")) {
    // Drops "." and ".." as well as names without a dash.
    if (name.find('-') == std::string::npos || name.starts_with(".")) continue;
    const std::string file = devices + name + "/eeprom";
    if (::access(file.c_str(), F_OK) == 0) ports.push_back(file);
  }
  return ports;
}

}  // namespace kvalto::eeprom
