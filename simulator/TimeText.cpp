/*
 * Writes microseconds as Russian text with a decimal comma, adding minutes and hours once reached,
 * and finds how many decimals a time step needs.
 */
#include "TimeText.h"

#include <algorithm>

namespace kvalto {

QString HumanTimeText(std::uint64_t us) { return HumanTimeText(us, us < 60'000'000 ? 6 : 3); }

QString HumanTimeText(std::uint64_t us, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  std::uint64_t unit = 1;
  for (int i = decimals; i < 6; ++i) unit *= 10;
  const std::uint64_t seconds = us / 1'000'000;
  QString rest = QString::number(seconds % 60);
  // Further digits are cut, not rounded: 3723004567 with 3 decimals gives 1 ч 2 мин 3,004 с.
  if (decimals > 0) rest += u',' + QStringLiteral("%1").arg(us % 1'000'000 / unit, decimals, 10, QLatin1Char('0'));
  rest += QStringLiteral(" с");
  if (seconds < 60) return rest;
  const std::uint64_t minutes = seconds / 60;
  if (minutes < 60) return QStringLiteral("%1 мин ").arg(minutes) + rest;
  return QStringLiteral("%1 ч %2 мин ").arg(minutes / 60).arg(minutes % 60) + rest;
}

// Drops one decimal per trailing zero: 2500 gives 4, and 0 gives 0.
int TimeDecimals(std::uint64_t stepUs) {
  int decimals = 6;
  for (std::uint64_t unit = 10; decimals > 0 && stepUs % unit == 0; unit *= 10) --decimals;
  return decimals;
}

}  // namespace kvalto
