/*
 * Turns a failure into what the user meets: an exit status and a sentence. Both switches name each
 * enumerator and have no default, so a compiler can warn of a new one left out; the returns after
 * them take a value outside the enum. For a port that may not be opened the sentence ends in
 * advice, chosen by the kind of port and by who owns its file.
 */
#include "Failures.h"

#include "Ports.h"

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>

namespace kvalto::eeprom {

namespace {

std::string hex(std::uint8_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", address);
  return text;
}

}  // namespace

int ExitStatusOf(Failure failure) {
  switch (failure) {
    case Failure::None: return 0;
    case Failure::Mismatch: return 1;
    // 2 is a command line that cannot be used.
    case Failure::NoSuchPort: return 3;
    case Failure::NoPermission: return 4;
    case Failure::NotI2c: return 5;
    case Failure::NoChip: return 6;
    case Failure::WriteProtected: return 7;
    case Failure::StoppedAnswering: return 8;
    case Failure::Unplugged: return 9;
    case Failure::PortError: return 10;
    case Failure::TooLarge: return 11;
    case Failure::BadImage: return 12;
    // 128 plus 2, the number of SIGINT, as shells report a program that Ctrl-C ended.
    case Failure::Interrupted: return 130;
  }
  return 10;
}

std::string PermissionHint(const std::string& port) {
  if (KindOfPort(port) == PortKind::Ch341a)
    return "install the udev rule 60-kvalto-ch341a.rules (the kvalto package does) and plug the programmer in again";
  struct stat st{};
  if (::stat(port.c_str(), &st) == 0) {
    // A bus owned by root:i2c with mode 0660 gives the group i2c. Group root is passed over, and
    // so is a group without write permission, which joining would not help.
    if (const group* g = ::getgrgid(st.st_gid); g && st.st_gid != 0 && (st.st_mode & S_IWGRP))
      return std::string("add yourself to the group ") + g->gr_name + " (sudo adduser $USER " + g->gr_name +
             ") and log in again";
  }
  // Reached when the owning group is of no use or the port cannot be looked up; i2c is the usual
  // group of such buses.
  if (KindOfPort(port) == PortKind::I2cDev)
    return "add yourself to the group i2c (sudo adduser $USER i2c) and log in again";
  return "the file is writable by root only (sudo chmod a+rw " + port + ", or a udev rule)";
}

std::string FailureText(Failure failure, const std::string& port, std::uint8_t address, const std::string& detail) {
  switch (failure) {
    case Failure::None: return "done";
    case Failure::NoSuchPort:
      return KindOfPort(port) == PortKind::Ch341a ? "no CH341A programmer is plugged in"
                                                   : "no such port: " + port;
    case Failure::NoPermission: return "no permission to use " + port + ": " + PermissionHint(port);
    case Failure::NotI2c: return port + " cannot run plain I2C transfers";
    case Failure::NoChip: return "no chip answers at " + hex(address) + " on " + port;
    case Failure::StoppedAnswering: return "the chip at " + hex(address) + " on " + port + " stopped answering";
    case Failure::Unplugged: return port + " was unplugged";
    case Failure::PortError: return port + ": " + detail;
    case Failure::WriteProtected:
      return "the chip is write-protected: every byte written reads back as it was (WP pin high?)";
    case Failure::Mismatch: return "the chip does not hold the image";
    case Failure::Interrupted: return "interrupted";
    case Failure::TooLarge: return "the image does not fit the chip";
    // The detail is the whole message here, as the port has no part in it.
    case Failure::BadImage: return detail;
  }
  return detail;
}

}  // namespace kvalto::eeprom
