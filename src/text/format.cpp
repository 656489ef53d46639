/*
 * Turns numbers and clock times into text. A fixed-point value first takes the short route:
 * scaledMagnitude makes one whole number of it and writeDecimal lays the digits into a resized
 * buffer. When that route declines, formatFixedExact works on the 18-digit decimal text, and
 * appendFixed and writeExact both fall back to it. Integers share writeDecimal, except for small
 * ones in three-character fields, which are copied from a table built at compile time.
 */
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
  // A width of zero or less, or one the text already fills, leaves the text as it is; the test
  // also keeps the unsigned difference from wrapping.
  if (width > 0 && static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string exponentForm(double value, int decimals) {
  char buf[64];
  // At least one decimal stays even when none is asked for, so 1e36 with 0 decimals gives 1.0E+36.
  int precision = decimals < 1 ? 1 : (decimals > 17 ? 17 : decimals);
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  std::string text(buf, res.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// ------------------------------------------------------------ reading numbers

}  // namespace

namespace number_text {

template <typename Number>
bool fromChars(std::string_view text, Number& value) {
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), last, value);
  // Both tests are needed: for "12x" from_chars succeeds and sets value to 12 but stops at the x,
  // so the result is false although value has changed.
  return ec == std::errc() && ptr == last;
}

bool readByFromChars(std::string_view text, int16_t& value) { return fromChars(text, value); }
bool readByFromChars(std::string_view text, float& value) { return fromChars(text, value); }
bool readByFromChars(std::string_view text, double& value) { return fromChars(text, value); }

}  // namespace number_text

namespace fixed_text {

char* writeExact(char* to, double value, int width, int decimals) {
  const std::string text = formatFixedExact(value, width, decimals);
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace fixed_text

bool appendFixedFast(std::string& out, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  uint64_t scaled;
  // Tested before out is touched, so a false return leaves it unchanged and the caller can append
  // the exact text.
  if (!fixed_text::scaledMagnitude(value, decimals, scaled)) return false;
  const std::size_t old = out.size();
  out.resize(old + fixedRoom(width, decimals));
  // The sign comes from value, not from scaled: -0.001 with 2 decimals has scaled 0 and becomes
  // -0.00, while a negative zero gets no sign.
  char* end = fixed_text::writeDecimal(out.data() + old, value < 0, scaled, width, decimals);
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
  // The magnitude is converted, not the value, because the fixed offsets below count on no minus
  // sign in front. One byte is held back for the terminator that atoi needs.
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
  // 0.05 with 1 decimal has exponent -2, so keep is 0 and the 5 rounds up to 0.1. With keep below
  // 0 the value is under a tenth of the last place and becomes 0.
  if (keep <= 0) {
    // Everything is dropped; the first dropped digit is digits[0] only when keep == 0.
    kept = (keep == 0 && digits[0] >= '5') ? "1" : "0";
  } else if (keep >= 18) {
    kept.assign(digits, 18);
    kept.append(keep - 18, '0');
  } else {
    kept.assign(digits, keep);
    // The carry runs leftwards through nines: 9.996 with 2 decimals keeps 999, turns them into 000
    // and gets a 1 in front, which reads 10.00.
    if (digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0)
        ++kept[i];
      else
        kept.insert(0, 1, '1');
    }
  }
  // kept can be shorter than the decimals: 0.004 with 3 decimals keeps only "4", so there are no
  // integer digits and two zeros go in after the point.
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
  // One row for each value from -99 to 999, which makes 1099; the row of v is v + 99.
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
      // at now stands just left of the highest digit. Two digits at most follow a minus sign, so
      // it is still inside the row; for 999 it is -1 and not used.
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
  // Negated as unsigned, since the lowest long long has no positive counterpart; this way it gives
  // 2^63.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return fixed_text::writeDecimal(to, value < 0, magnitude, width, 0);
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
  // A text of blanks only ends here; substr would throw for a start at npos.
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
