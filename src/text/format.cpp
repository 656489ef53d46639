#include "text/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

}  // namespace

std::string formatFixed(double value, int width, int decimals) {
  if (std::isnan(value)) return padLeft("NAN", width);
  if (std::isinf(value)) return padLeft(value < 0 ? "-INF" : "INF", width);
  if (decimals < 0) decimals = 0;
  if (std::fabs(value) >= 1e36) return padLeft(exponentForm(value, decimals), width);

  const bool negative = value < 0;
  // 18 significant digits, rounded to nearest: d.ddddddddddddddddde±x
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  std::string sci(buf, res.ptr);
  std::size_t ePos = sci.find('e');
  std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);  // 18 digits
  int exponent = std::atoi(sci.c_str() + ePos + 1);
  // value = 0.digits * 10^(exponent + 1); keep the digits up to the d-th decimal.
  int pointPos = exponent + 1;  // digits before the decimal point
  int keep = pointPos + decimals;
  std::string kept;
  if (keep <= 0) {
    // Everything is dropped; the first dropped digit is digits[0] only when keep == 0.
    kept = (keep == 0 && digits[0] >= '5') ? "1" : "0";
    pointPos = static_cast<int>(kept.size()) - decimals;
  } else if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(keep - digits.size(), '0');
  } else {
    kept = digits.substr(0, keep);
    if (digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0) {
        ++kept[i];
      } else {
        kept.insert(0, 1, '1');
        ++pointPos;
      }
    }
  }
  // kept holds the digits of value * 10^decimals as an integer.
  std::size_t intDigits = kept.size() > static_cast<std::size_t>(decimals) ? kept.size() - decimals : 0;
  std::string integerPart = intDigits ? kept.substr(0, intDigits) : "0";
  std::string fraction = kept.substr(intDigits);
  fraction.insert(0, decimals - fraction.size(), '0');
  std::size_t firstNonZero = integerPart.find_first_not_of('0');
  integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);

  std::string text = negative ? "-" : "";
  text += integerPart;
  if (decimals > 0) text += "." + fraction;
  return padLeft(text, width);
}

std::string formatInt(long long value, int width) { return padLeft(std::to_string(value), width); }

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
