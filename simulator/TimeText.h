// How the simulator's displays write a time for people to read: «Время»,
// the stopwatch, the reports and the strip's axis all write it so.
#pragma once

#include <QString>

#include <cstdint>

namespace kvalto {

/// A time as people read it: "45,678901 с" under a minute, then
/// "23 мин 45,678 с" and "1 ч 23 мин 45,678 с".
QString HumanTimeText(std::uint64_t us);
/// The same with the seconds to `decimals` places (0 to 6, the rest cut
/// off): "0,25 с", "1 ч 23 мин 45 с".
QString HumanTimeText(std::uint64_t us, int decimals);
/// The decimals that write every multiple of `stepUs` exactly: 6 for a
/// step of 1 us, 2 for 250 ms, 0 for a second or more.
int TimeDecimals(std::uint64_t stepUs);

}  // namespace kvalto
