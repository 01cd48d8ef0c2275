// The CH341A's I2C stream: what goes in its bulk packets. Shared by the
// driver and by whatever reads the stream back.
#pragma once

#include <cstdint>

namespace kvalto::eeprom::ch341a {

inline constexpr std::uint16_t VendorId = 0x1a86;
inline constexpr std::uint16_t ProductId = 0x5512;
inline constexpr unsigned char BulkOut = 0x02;
inline constexpr unsigned char BulkIn = 0x82;
inline constexpr int Interface = 0;
/// A bulk packet's size, both ways.
inline constexpr int PacketLength = 32;

/// A packet of the I2C stream starts with this byte and ends with End.
inline constexpr std::uint8_t Stream = 0xAA;
inline constexpr std::uint8_t Start = 0x74;
inline constexpr std::uint8_t Stop = 0x75;
/// Out | n: the n bytes that follow go on the bus. Out alone (n = 0): the
/// one byte that follows does, and its acknowledge comes back.
inline constexpr std::uint8_t Out = 0x80;
/// In | n: n bytes read, each acknowledged. In alone: one byte read and
/// not acknowledged, which ends a read.
inline constexpr std::uint8_t In = 0xC0;
/// Set | speed: 0 20 kHz, 1 100 kHz, 2 400 kHz, 3 750 kHz.
inline constexpr std::uint8_t Set = 0x60;
inline constexpr std::uint8_t End = 0x00;
/// The largest n of Out | n and In | n.
inline constexpr std::uint8_t MaxLength = 0x3F;
/// In the byte an Out alone gives back: set when not acknowledged.
inline constexpr std::uint8_t NotAcknowledged = 0x80;

}  // namespace kvalto::eeprom::ch341a
