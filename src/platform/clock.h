// Local time and date, replaceable so that tests can fix the clock.
#pragma once

#include <functional>

namespace korvale {

struct LocalTime {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int day = 1;     // 1..31
  int month = 1;   // 1..12
  int year = 1970; // four digits
};

using ClockSource = std::function<LocalTime()>;

LocalTime systemLocalTime();

}  // namespace korvale
