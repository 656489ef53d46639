#include "text/format.h"

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korvale {

namespace {

std::string padLeft(std::string text, int width) {
  if (width > 0 && static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string exponentForm(double value, int decimals) {
  char buf[64];
  int precision = decimals < 1 ? 1 : (decimals > 17 ? 17 : decimals);
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  std::string text(buf, res.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// |value| * 10^decimals rounded to a whole number, halves up, the way the rule
// rounds the 18-digit text; false where one double product cannot decide it.
// The 18-digit text differs from |value| by at most 5e-18 of it and the
// product from the exact one by at most half an ulp (1.1e-16 of it), so only
// a product within 1.2e-16 of itself from a half can round otherwise than the
// text; those (2.5e-16 to be safe) and the large ones go the exact way.
bool scaledMagnitude(double value, int decimals, uint64_t& scaled) {
  if (decimals > 17) return false;
  const double t = std::fabs(value) * kPowersOfTen[decimals];
  if (!(t < 1e15)) return false;  // NaN and infinity too
  const uint64_t whole = static_cast<uint64_t>(t);           // t rounded down
  const double fraction = t - static_cast<double>(whole);  // exact below 2^53
  if (std::fabs(fraction - 0.5) <= t * 2.5e-16) return false;
  scaled = whole + (fraction > 0.5 ? 1 : 0);
  return true;
}

constexpr char kDigitPairs[] =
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

constexpr uint64_t kWholePowersOfTen[] = {1ull,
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

constexpr char kBlanks[] = "                                ";  // 32

// Sign, then the digits of scaled / 10^decimals with at least one integer
// digit, right-aligned in width. There is room for width and 48 characters
// more at to. The length is counted first and the digits are written straight
// into place, backwards: assembling them elsewhere and copying the field over
// made the copy wait on the single-byte stores it read. The blanks in front
// of a short field are written as one block of 32 before the digits.
[[gnu::always_inline]] inline char* writeDecimal(char* to, bool negative, uint64_t scaled, int width,
                                                 int decimals) {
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

// ------------------------------------------------------------ reading numbers

}  // namespace

namespace number_text {

template <typename Number>
bool fromChars(std::string_view text, Number& value) {
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), last, value);
  return ec == std::errc() && ptr == last;
}

bool readByFromChars(std::string_view text, int16_t& value) { return fromChars(text, value); }
bool readByFromChars(std::string_view text, float& value) { return fromChars(text, value); }
bool readByFromChars(std::string_view text, double& value) { return fromChars(text, value); }

}  // namespace number_text

char* writeFixed(char* to, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  uint64_t scaled;
  if (scaledMagnitude(value, decimals, scaled)) return writeDecimal(to, value < 0, scaled, width, decimals);
  const std::string text = formatFixedExact(value, width, decimals);
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

bool fixedDigits(double value, int decimals, uint64_t& scaled) {
  return scaledMagnitude(value, decimals < 0 ? 0 : decimals, scaled);
}

char* writeFixedDigits(char* to, bool negative, uint64_t scaled, int width, int decimals) {
  return writeDecimal(to, negative, scaled, width, decimals < 0 ? 0 : decimals);
}

bool appendFixedFast(std::string& out, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  uint64_t scaled;
  if (!scaledMagnitude(value, decimals, scaled)) return false;
  const std::size_t old = out.size();
  out.resize(old + fixedRoom(width, decimals));
  char* end = writeDecimal(out.data() + old, value < 0, scaled, width, decimals);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

void appendFixed(std::string& out, double value, int width, int decimals) {
  if (!appendFixedFast(out, value, width, decimals)) out += formatFixedExact(value, width, decimals);
}

std::string formatFixed(double value, int width, int decimals) {
  std::string text;
  appendFixed(text, value, width, decimals);
  return text;
}

std::string formatFixedExact(double value, int width, int decimals) {
  if (std::isnan(value)) return padLeft("NAN", width);
  if (std::isinf(value)) return padLeft(value < 0 ? "-INF" : "INF", width);
  if (decimals < 0) decimals = 0;
  if (std::fabs(value) >= 1e36) return padLeft(exponentForm(value, decimals), width);

  const bool negative = value < 0;
  // 18 significant digits, rounded to nearest: d.ddddddddddddddddde±x
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(value), std::chars_format::scientific, 17);
  *res.ptr = '\0';
  char digits[18];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 17);
  const int exponent = std::atoi(sci + 20);  // after "d.<17 digits>e"
  // value = 0.digits * 10^(exponent + 1); keep the digits up to the d-th
  // decimal, rounded up when the first dropped digit is 5 or more.
  const int keep = exponent + 1 + decimals;
  std::string kept;  // the digits of value * 10^decimals as a whole number
  if (keep <= 0) {
    // Everything is dropped; the first dropped digit is digits[0] only when keep == 0.
    kept = (keep == 0 && digits[0] >= '5') ? "1" : "0";
  } else if (keep >= 18) {
    kept.assign(digits, 18);
    kept.append(keep - 18, '0');
  } else {
    kept.assign(digits, keep);
    if (digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0)
        ++kept[i];
      else
        kept.insert(0, 1, '1');
    }
  }
  const std::size_t fractionDigits = kept.size() < static_cast<std::size_t>(decimals) ? kept.size() : decimals;
  const std::size_t intDigits = kept.size() - fractionDigits;
  std::size_t first = 0;  // leading zeros go, one digit stays
  while (first + 1 < intDigits && kept[first] == '0') ++first;

  std::string text;
  if (negative) text += '-';
  if (intDigits == 0)
    text += '0';
  else
    text.append(kept, first, intDigits - first);
  if (decimals > 0) {
    text += '.';
    text.append(decimals - fractionDigits, '0');
    text.append(kept, intDigits, fractionDigits);
  }
  return padLeft(std::move(text), width);
}

namespace {

// "-99" to "999" right-aligned in three characters, the index columns.
struct ThreeWide {
  char text[1099][4];
  constexpr ThreeWide() : text{} {
    for (int v = -99; v <= 999; ++v) {
      char* t = text[v + 99];
      t[0] = t[1] = t[2] = ' ';
      t[3] = '\0';
      int magnitude = v < 0 ? -v : v;
      int at = 2;
      do {
        t[at--] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (v < 0) t[at] = '-';
    }
  }
};
constexpr ThreeWide kThreeWide;

}  // namespace

char* writeInt(char* to, long long value, int width) {
  if (width == 3 && value >= -99 && value <= 999) {
    std::memcpy(to, kThreeWide.text[value + 99], 4);  // the fourth byte is overwritten next
    return to + 3;
  }
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return writeDecimal(to, value < 0, magnitude, width, 0);
}

void appendInt(std::string& out, long long value, int width) {
  const std::size_t old = out.size();
  out.resize(old + intRoom(width));
  char* end = writeInt(out.data() + old, value, width);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string formatInt(long long value, int width) {
  std::string text;
  appendInt(text, value, width);
  return text;
}

std::string intToText(int16_t n) { return std::to_string(n); }

std::string intToTextBlank(int16_t n) { return std::to_string(n) + " "; }

std::string trimBlanks(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string realToTextBlank(float x, int16_t width, int16_t decimals) {
  return trimBlanks(formatFixed(static_cast<double>(x), width, decimals)) + " ";
}

std::string twoDigitText(uint16_t n) {
  std::string text = std::to_string(n);
  return text.size() == 1 ? "0" + text : text;
}

std::string timeStampText(const LocalTime& now) {
  return "(" + twoDigitText(static_cast<uint16_t>(now.hour)) + ":" +
         twoDigitText(static_cast<uint16_t>(now.minute)) + "/" + intToText(static_cast<int16_t>(now.day)) +
         "." + intToText(static_cast<int16_t>(now.month)) + "." + intToText(static_cast<int16_t>(now.year)) +
         ")";
}

}  // namespace korvale
