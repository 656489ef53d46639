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
// The same text appended to out, without temporary strings: the writers of
// large tables build each row in one reused buffer.
void appendFixed(std::string& out, double value, int width, int decimals);
// The rule worked out on the 18-digit decimal text itself. formatFixed gives
// the same bytes by a shorter way for all but a few values, which it hands to
// this one; kept apart as the reference the shorter way is checked against.
std::string formatFixedExact(double value, int width, int decimals);
// The shorter way alone: false, with nothing appended, for the values it
// leaves to the exact one (a product too near a half, large or not finite).
bool appendFixedFast(std::string& out, double value, int width, int decimals);

// An integer right-aligned in a field of the given width (never cut).
std::string formatInt(long long value, int width);
void appendInt(std::string& out, long long value, int width);

// The same texts written into a character buffer, which must have room for
// fixedRoom or intRoom characters at to; they return the end of the text and
// may have overwritten room beyond it. Magnitudes below 1E36 have at most 37
// integer digits, the exponent form and the words are shorter; short fields
// are copied in 32 characters at once.
constexpr std::size_t fixedRoom(int width, int decimals) {
  return static_cast<std::size_t>(width > 0 ? width : 0) + static_cast<std::size_t>(decimals > 0 ? decimals : 0) + 48;
}
constexpr std::size_t intRoom(int width) { return static_cast<std::size_t>(width > 0 ? width : 0) + 32; }
char* writeFixed(char* to, double value, int width, int decimals);
char* writeInt(char* to, long long value, int width);

// A whole text read as a number with exactly the result of std::from_chars
// (false where from_chars fails or stops early), faster for the plain
// decimals the program writes: "-12", "0.01234", "123.45679".
bool parseNumber(std::string_view text, int16_t& value);
bool parseNumber(std::string_view text, float& value);
bool parseNumber(std::string_view text, double& value);

std::string intToTextBlank(int16_t n);  // "12 "
std::string intToText(int16_t n);       // "12"
std::string trimBlanks(std::string_view s);
std::string realToTextBlank(float x, int16_t width, int16_t decimals);
std::string twoDigitText(uint16_t n);
std::string timeStampText(const LocalTime& now);  // "(09:05/3.7.1996)"

}  // namespace korvale
