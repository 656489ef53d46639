/*
 * Reads the system clock as local time, converting tm's zero-based month and years since 1900.
 */
#include "platform/clock.h"

#include <ctime>

namespace korvale {

LocalTime systemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_hour, tm.tm_min, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

}  // namespace korvale
