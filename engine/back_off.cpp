#include "back_off.h"

#include <algorithm>

namespace mirte {

unsigned BackOffPeriods(int failures, uint32_t period_ms) {
  if (failures <= 0) return 1;
  unsigned periods = 1u << std::min(failures - 1, 4);
  const uint32_t cap_ms = std::max<uint32_t>(period_ms, 3600000);
  while (periods > 1 && uint64_t(periods) * period_ms > cap_ms) periods /= 2;
  return periods;
}

}  // namespace mirte
