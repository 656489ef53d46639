// Numbers and texts as the program shows and writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace korvale {

// The fixed-point rule w:d used by every writer of the program: the value is
// taken to 18 significant digits, cut to d decimals with halves away from
// zero, right-aligned in w characters (never cut); a negative value that
// rounds to zero keeps its sign; magnitudes of 1E36 or more in exponent form;
// "NAN", "INF", "-INF".
std::string formatFixed(double value, int width, int decimals);

// An integer right-aligned in a field of the given width (never cut).
std::string formatInt(long long value, int width);

std::string intToTextBlank(int16_t n);  // "12 "
std::string intToText(int16_t n);       // "12"
std::string trimBlanks(std::string_view s);
std::string realToTextBlank(float x, int16_t width, int16_t decimals);
std::string twoDigitText(uint16_t n);
std::string timeStampText(const LocalTime& now);  // "(09:05/3.7.1996)"

}  // namespace korvale
