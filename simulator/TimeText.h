// How the simulator's displays write a time for people to read.
#pragma once

#include <QString>

#include <cstdint>

namespace kvalto {

/// A time as people read it: "45,678901 с" under a minute, then
/// "23 мин 45,678 с" and "1 ч 23 мин 45,678 с".
QString HumanTimeText(std::uint64_t us);

}  // namespace kvalto
