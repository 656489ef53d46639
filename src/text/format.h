// Numbers and texts as the program shows and writes them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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
inline char* writeFixed(char* to, double value, int width, int decimals);
char* writeInt(char* to, long long value, int width);
// The whole number |value| * 10^decimals whose digits writeFixed writes for
// value (after a '-' when value < 0), found the shorter way; false for the
// values that writeFixed hands to the exact rule.
inline bool fixedDigits(double value, int decimals, uint64_t& scaled);
// What writeFixed writes for a value with those digits ('-' in front when
// negative), as it writes it.
inline char* writeFixedDigits(char* to, bool negative, uint64_t scaled, int width, int decimals);

// A whole text read as a number with exactly the result of std::from_chars
// (false where from_chars fails or stops early), faster for the plain
// decimals the program writes: "-12", "0.01234", "123.45679". Inline, as the
// filter pass reads millions of them.
inline bool parseNumber(std::string_view text, int16_t& value);
inline bool parseNumber(std::string_view text, float& value);
inline bool parseNumber(std::string_view text, double& value);

std::string intToTextBlank(int16_t n);  // "12 "
std::string intToText(int16_t n);       // "12"
std::string trimBlanks(std::string_view s);
std::string realToTextBlank(float x, int16_t width, int16_t decimals);
std::string twoDigitText(uint16_t n);
std::string timeStampText(const LocalTime& now);  // "(09:05/3.7.1996)"

namespace number_text {

bool readByFromChars(std::string_view text, int16_t& value);
bool readByFromChars(std::string_view text, float& value);
bool readByFromChars(std::string_view text, double& value);

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A plain decimal "[-]digits[.digits]" of at most 15 digits as mantissa /
// 10^fractionDigits: both are exact doubles, so one division rounds the value
// correctly. Anything else is left to from_chars.
struct PlainDecimal {
  bool negative = false;
  uint64_t mantissa = 0;
  int fractionDigits = 0;
};

inline bool plainDecimal(std::string_view text, PlainDecimal& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') {
    out.negative = true;
    ++p;
  }
  if (end - p > 16) return false;  // more than 15 digits
  const char* const first = p;
  uint64_t mantissa = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  if (p == first) return false;
  if (p != end) {
    if (*p != '.') return false;
    const char* const fraction = ++p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (p == fraction || p != end) return false;
    out.fractionDigits = static_cast<int>(p - fraction);
  } else if (p - first > 15) {
    return false;
  }
  out.mantissa = mantissa;  // below 10^15 < 2^53
  return true;
}

inline double plainValue(const PlainDecimal& decimal) {
  const double magnitude = static_cast<double>(decimal.mantissa) / kExactPowersOfTen[decimal.fractionDigits];
  return decimal.negative ? -magnitude : magnitude;
}

}  // namespace number_text

inline bool parseNumber(std::string_view text, double& value) {
  number_text::PlainDecimal decimal;
  if (!number_text::plainDecimal(text, decimal)) return number_text::readByFromChars(text, value);
  value = number_text::plainValue(decimal);
  return true;
}

inline bool parseNumber(std::string_view text, float& value) {
  number_text::PlainDecimal decimal;
  if (!number_text::plainDecimal(text, decimal)) return number_text::readByFromChars(text, value);
  const double exact = number_text::plainValue(decimal);  // the decimal rounded once, to a double
  const double magnitude = exact < 0 ? -exact : exact;
  // Rounding that double to a float gives the float nearest the decimal unless
  // the double lies just on the midpoint of two floats (a float has 29 bits
  // fewer): the decimal may lie on either side of it. Those, and values
  // outside the normal float range, are left to from_chars.
  if (magnitude != 0) {
    if (!(magnitude >= 0x1p-126 && magnitude <= 0x1.fffffep127)) return number_text::readByFromChars(text, value);
    if ((std::bit_cast<uint64_t>(magnitude) & 0x1FFFFFFFu) == 0x10000000u)
      return number_text::readByFromChars(text, value);
  }
  value = static_cast<float>(exact);
  return true;
}

inline bool parseNumber(std::string_view text, int16_t& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const auto digits = end - p;
  if (digits == 0 || digits > 5) return number_text::readByFromChars(text, value);
  int magnitude = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return number_text::readByFromChars(text, value);
    magnitude = magnitude * 10 + (*p - '0');
  }
  const int result = negative ? -magnitude : magnitude;
  if (result < -32768 || result > 32767) return number_text::readByFromChars(text, value);
  value = static_cast<int16_t>(result);
  return true;
}

// The shorter way of writing numbers, inline: the writers of large tables
// call it with constant widths and decimals, which the compiler then folds in.
namespace fixed_text {

inline constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                          1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// |value| * 10^decimals rounded to a whole number, halves up, the way the rule
// rounds the 18-digit text; false where one double product cannot decide it.
// The 18-digit text differs from |value| by at most 5e-18 of it and the
// product from the exact one by at most half an ulp (1.1e-16 of it), so only
// a product within 1.2e-16 of itself from a half can round otherwise than the
// text; those (2.5e-16 to be safe) and the large ones go the exact way.
[[gnu::always_inline]] inline bool scaledMagnitude(double value, int decimals, uint64_t& scaled) {
  if (decimals > 17) return false;
  const double t = std::fabs(value) * kPowersOfTen[decimals];
  if (!(t < 1e15)) return false;                                      // NaN and infinity too
  const auto whole = static_cast<uint64_t>(static_cast<int64_t>(t));  // t rounded down
  const double fraction = t - static_cast<double>(whole);             // exact below 2^53
  if (std::fabs(fraction - 0.5) <= t * 2.5e-16) return false;
  scaled = whole + (fraction > 0.5 ? 1 : 0);
  return true;
}

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The lowest count digits of v, written backwards from end; returns the rest of v.
[[gnu::always_inline]] inline uint64_t putDigits(char* end, uint64_t v, int count) {
  for (; count >= 2; count -= 2) {
    const uint64_t rest = v / 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v - rest * 100), 2);
    v = rest;
  }
  if (count > 0) {
    const uint64_t rest = v / 10;
    end[-1] = static_cast<char>('0' + (v - rest * 10));
    v = rest;
  }
  return v;
}

inline constexpr uint64_t kWholePowersOfTen[] = {1ull,
                                                 10ull,
                                                 100ull,
                                                 1000ull,
                                                 10000ull,
                                                 100000ull,
                                                 1000000ull,
                                                 10000000ull,
                                                 100000000ull,
                                                 1000000000ull,
                                                 10000000000ull,
                                                 100000000000ull,
                                                 1000000000000ull,
                                                 10000000000000ull,
                                                 100000000000000ull,
                                                 1000000000000000ull,
                                                 10000000000000000ull,
                                                 100000000000000000ull,
                                                 1000000000000000000ull,
                                                 10000000000000000000ull};

// The number of decimal digits of v, 1 for 0: bit length times log10(2)
// gives it or one less.
[[gnu::always_inline]] inline int decimalDigits(uint64_t v) {
  const int guess = (std::bit_width(v | 1) * 1233) >> 12;  // 1233 / 4096 just above log10(2)
  return guess + ((v | 1) >= kWholePowersOfTen[guess] ? 1 : 0);
}

inline constexpr char kBlanks[] = "                                ";  // 32

// Sign, then the digits of scaled / 10^decimals with at least one integer
// digit, right-aligned in width. There is room for width and 48 characters
// more at to. The length is counted first and the digits are written straight
// into place, backwards: assembling them elsewhere and copying the field over
// made the copy wait on the single-byte stores it read. The blanks in front
// of a short field are written as one block of 32 before the digits.
[[gnu::always_inline]] inline char* writeDecimal(char* to, bool negative, uint64_t scaled, int width, int decimals) {
  const int digits = decimalDigits(scaled);
  const int wholeDigits = digits > decimals ? digits - decimals : 1;
  const int length = (negative ? 1 : 0) + wholeDigits + (decimals > 0 ? decimals + 1 : 0);
  const int field = width > length ? width : length;
  if (field - length <= 32)
    std::memcpy(to, kBlanks, 32);
  else
    std::memset(to, ' ', static_cast<std::size_t>(field - length));
  char* const end = to + field;
  char* p = end;
  if (decimals > 0) {
    scaled = putDigits(p, scaled, decimals);
    p -= decimals;
    *--p = '.';
  }
  p -= wholeDigits;
  scaled = putDigits(p + wholeDigits, scaled, wholeDigits);
  if (negative) p[-1] = '-';
  return end;
}

// The exact rule written into a buffer.
char* writeExact(char* to, double value, int width, int decimals);

}  // namespace fixed_text

[[gnu::always_inline]] inline bool fixedDigits(double value, int decimals, uint64_t& scaled) {
  return fixed_text::scaledMagnitude(value, decimals < 0 ? 0 : decimals, scaled);
}

[[gnu::always_inline]] inline char* writeFixedDigits(char* to, bool negative, uint64_t scaled, int width,
                                                     int decimals) {
  return fixed_text::writeDecimal(to, negative, scaled, width, decimals < 0 ? 0 : decimals);
}

[[gnu::always_inline]] inline char* writeFixed(char* to, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  uint64_t scaled;
  if (fixed_text::scaledMagnitude(value, decimals, scaled))
    return fixed_text::writeDecimal(to, value < 0, scaled, width, decimals);
  return fixed_text::writeExact(to, value, width, decimals);
}

}  // namespace korvale
