#include "TimeText.h"

namespace kvalto {

QString HumanTimeText(std::uint64_t us) {
  const std::uint64_t seconds = us / 1'000'000;
  if (seconds < 60) return QStringLiteral("%1,%2 с").arg(seconds).arg(us % 1'000'000, 6, 10, QLatin1Char('0'));
  const QString rest = QStringLiteral("%1,%2 с").arg(seconds % 60).arg(us / 1000 % 1000, 3, 10, QLatin1Char('0'));
  const std::uint64_t minutes = seconds / 60;
  if (minutes < 60) return QStringLiteral("%1 мин ").arg(minutes) + rest;
  return QStringLiteral("%1 ч %2 мин ").arg(minutes / 60).arg(minutes % 60) + rest;
}

}  // namespace kvalto
