// The shorter ways of writing and reading numbers against the plain ones, on
// millions of random values and on the values where they could part: halves at
// every digit position, the neighbours of powers of ten, negative values that
// round to zero, midpoints between floats.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/test_support.h"
#include "text/format.h"

namespace korvale {
namespace {

// The widths and decimals that the program writes with.
constexpr int kProgramFields[][2] = {{7, 4}, {8, 5}, {6, 3}, {4, 2}, {5, 2}, {4, 0}, {6, 4}};

class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}

  uint64_t bits() { return rng_(); }
  int upTo(int last) { return static_cast<int>(rng_() % static_cast<uint64_t>(last + 1)); }
  bool coin() { return (rng_() & 1) != 0; }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  // A whole number of up to the given number of digits.
  uint64_t digits(int count) {
    uint64_t limit = 1;
    for (int i = 0; i < count; ++i) limit *= 10;
    return rng_() % limit;
  }
  // A finite value some ulps away from v (or v itself), either way, same sign.
  double nudge(double v, int most) {
    const int64_t steps = upTo(2 * most) - most;
    if (!std::isfinite(v)) return v;
    const int64_t bits = std::bit_cast<int64_t>(std::fabs(v));
    if (bits + steps < 0 || bits + steps >= 0x7FF0000000000000) return v;
    const double moved = std::bit_cast<double>(bits + steps);
    return v < 0 ? -moved : moved;
  }

 private:
  std::mt19937_64 rng_;
};

// The double nearest to mantissa * 10^exponent.
double decimal(uint64_t mantissa, int exponent) {
  char text[48];
  char* end = std::to_chars(text, text + 24, mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double v = 0;
  std::from_chars(text, end, v);
  return v;
}

// The double nearest to k + 0.5 units of decimal p: "k5" times 10^-(p + 1).
double halfAt(uint64_t k, int p) { return decimal(10 * k + 5, -(p + 1)); }

struct FixedProof {
  int64_t checked = 0;
  int64_t fast = 0;
  int64_t mismatches = 0;
  std::string text;

  void check(double value, int width, int decimals) {
    ++checked;
    text.clear();
    if (appendFixedFast(text, value, width, decimals))
      ++fast;
    else
      appendFixed(text, value, width, decimals);
    const std::string exact = formatFixedExact(value, width, decimals);
    if (text != exact && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " (" << value << ") as " << width << ":"
                    << decimals << " gives \"" << text << "\", the exact rule \"" << exact << "\"";
  }
};

// A field the program writes with (two times in three) or any other.
void anyField(Values& rng, int& width, int& decimals) {
  if (rng.upTo(2) != 0) {
    const auto& f = kProgramFields[rng.upTo(6)];
    width = f[0];
    decimals = f[1];
  } else {
    width = rng.upTo(24);
    decimals = rng.upTo(19);
  }
}

TEST(FormatFastPath, GivesTheBytesOfTheExactRuleOnValuesAsRunsMeetThem) {
  const int64_t total = korvale::testing::proofCases(10'000'000);
  Values rng(20261216);
  FixedProof proof;
  FixedProof measured;  // the program's own fields, to show the short way carries them
  int width = 0;
  int decimals = 0;
  for (int64_t i = 0; i < total; ++i) {
    const int kind = static_cast<int>(i % 10);
    if (kind < 5) {
      // Measured quantities in the program's fields: any sign, magnitudes
      // from 1e-8 to 1e10.
      const auto& f = kProgramFields[rng.upTo(6)];
      const double magnitude = std::pow(10.0, -8 + 18 * rng.unit());
      measured.check(rng.coin() ? -magnitude : magnitude, f[0], f[1]);
    } else if (kind < 7) {
      // Floats, as the filter pass reads theta, d and qi back.
      anyField(rng, width, decimals);
      const float f = std::bit_cast<float>(static_cast<uint32_t>(rng.bits()));
      proof.check(static_cast<double>(f), width, decimals);
    } else if (kind < 8) {
      // Any double at all: NaN, infinities, huge and subnormal ones.
      anyField(rng, width, decimals);
      proof.check(std::bit_cast<double>(rng.bits()), width, decimals);
    } else {
      // Whole numbers, their halves and the neighbourhood of the short way's limit.
      anyField(rng, width, decimals);
      const double base = rng.coin() ? static_cast<double>(rng.digits(rng.upTo(16))) : decimal(1, 15 - decimals);
      const double v = rng.nudge(base + (rng.coin() ? 0.5 : 0.0), 3);
      proof.check(rng.coin() ? -v : v, width, decimals);
    }
  }
  EXPECT_EQ(proof.mismatches + measured.mismatches, 0);
  EXPECT_EQ(proof.checked + measured.checked, total);
  // The short way must carry the ordinary values, else the proof shows nothing.
  EXPECT_GT(measured.fast, measured.checked * 99 / 100);
  EXPECT_GT(proof.fast, proof.checked / 4);
}

TEST(FormatFastPath, GivesTheBytesOfTheExactRuleWhereTheWaysCouldPart) {
  const int64_t total = korvale::testing::proofCases(10'000'000);
  Values rng(19960703);
  FixedProof proof;
  int width = 0;
  int decimals = 0;
  for (int64_t i = 0; i < total; ++i) {
    const int kind = static_cast<int>(i % 20);
    if (kind < 8) {
      // A half at every digit position p (0.5, 0.05, ..., 12.345, ...), as the
      // nearest double and its neighbours, written with p decimals or near it.
      const int p = rng.upTo(17);
      const uint64_t k = rng.digits(rng.upTo(15 - (p < 15 ? p : 14)));
      const double v = rng.nudge(halfAt(k, p), 2);
      decimals = p + (rng.upTo(4) == 0 ? rng.upTo(2) - 1 : 0);
      proof.check(rng.coin() ? -v : v, rng.upTo(20), decimals < 0 ? 0 : decimals);
    } else if (kind < 12) {
      // Exact binary halves: (2k + 1) / 2^j has j decimals ending in 5.
      const int j = 1 + rng.upTo(45);
      const double v = std::ldexp(static_cast<double>(2 * rng.digits(rng.upTo(6)) + 1), -j);
      proof.check(rng.coin() ? -v : v, rng.upTo(12), j - 1 - (rng.coin() ? 0 : rng.upTo(3)));
    } else if (kind < 17) {
      // Around powers of ten, and around the roll-over 9.995 -> 10.00 below them.
      const int e = rng.upTo(30) - 15;
      anyField(rng, width, decimals);
      double v;
      if (rng.coin()) {
        v = decimal(1, e);
      } else {
        const int p = rng.upTo(16);
        v = decimal(1, e) - decimal(5, -(p + 1));
        decimals = p;
      }
      v = rng.nudge(v, 40);
      proof.check(rng.coin() ? -v : v, width, decimals);
    } else {
      // Negative values that round to zero, up to the half and just beyond it.
      anyField(rng, width, decimals);
      const double unit = decimal(1, -decimals);
      double v;
      switch (rng.upTo(3)) {
        case 0: v = -0.5 * unit * rng.unit(); break;
        case 1: v = -rng.nudge(halfAt(0, decimals), 3); break;
        case 2: v = -std::ldexp(rng.unit(), -rng.upTo(1070)); break;  // down to subnormals
        default: v = -0.0; break;
      }
      proof.check(v, width, decimals);
    }
  }
  EXPECT_EQ(proof.mismatches, 0);
  EXPECT_EQ(proof.checked, total);
  EXPECT_GT(proof.fast, proof.checked / 4);
}

TEST(FormatFastPath, ExactHalvesAndHopelessValuesGoTheExactWay) {
  std::string text;
  const double declined[] = {0.125, 0.03125, 2.5, 1e15, 1e300, std::nan("")};
  const int declinedDecimals[] = {2, 4, 0, 0, 2, 2};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(declined[i]);
    EXPECT_FALSE(appendFixedFast(text, declined[i], 8, declinedDecimals[i]));
    EXPECT_EQ(text, "");
  }
  EXPECT_FALSE(appendFixedFast(text, 1.5, 8, 18));  // more decimals than the short way carries
  EXPECT_TRUE(appendFixedFast(text, -0.000004, 8, 5));
  EXPECT_EQ(text, "-0.00000");
  EXPECT_EQ(formatFixed(0.125, 0, 2), "0.13");
  EXPECT_EQ(formatFixed(2.675, 0, 2), "2.67");
}

TEST(FormatFastPath, IntegersAsTheirDecimalTextRightAligned) {
  for (long long value = -40000; value <= 40000; ++value) {
    const std::string digits = std::to_string(value);
    for (int width : {0, 3, 5, 8}) {
      const std::string expected =
          std::string(width > static_cast<int>(digits.size()) ? width - digits.size() : 0, ' ') + digits;
      if (formatInt(value, width) != expected) {
        ADD_FAILURE() << value << " in " << width << ": \"" << formatInt(value, width) << "\"";
        return;
      }
    }
  }
  EXPECT_EQ(formatInt(std::numeric_limits<long long>::min(), 3), "-9223372036854775808");
  EXPECT_EQ(formatInt(123, 40), std::string(37, ' ') + "123");
}

// ------------------------------------------------------------------ reading

template <typename Number>
bool fromCharsWhole(const std::string& text, Number& value) {
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), last, value);
  return ec == std::errc() && ptr == last;
}

struct ParseProof {
  int64_t checked = 0;
  int64_t mismatches = 0;

  template <typename Number>
  void same(const std::string& text) {
    Number expected{};
    Number got{};
    const bool expectedOk = fromCharsWhole(text, expected);
    const bool gotOk = parseNumber(text, got);
    ++checked;
    // Compared bit for bit: -0 and +0 differ, so do NaNs of other payloads.
    if (gotOk != expectedOk || (gotOk && std::memcmp(&got, &expected, sizeof got) != 0)) {
      if (++mismatches <= 10)
        ADD_FAILURE() << "\"" << text << "\" as " << sizeof(Number) << "-byte number: " << (gotOk ? "" : "no ")
                      << "value " << +got << ", from_chars " << (expectedOk ? "" : "no ") << "value " << +expected;
    }
  }

  void all(const std::string& text) {
    same<float>(text);
    same<double>(text);
    same<int16_t>(text);
  }
};

TEST(ParseNumberFastPath, ReadsExactlyWhatFromCharsReads) {
  const int64_t total = korvale::testing::proofCases(10'000'000);
  Values rng(19960703);
  ParseProof proof;
  std::string text;
  for (int64_t i = 0; i < total; ++i) {
    const int kind = static_cast<int>(i % 10);
    text.clear();
    if (kind < 4) {
      // Numbers as the scratch list holds them.
      const auto& f = kProgramFields[rng.upTo(2) == 0 ? 0 : 1];
      const double magnitude = std::pow(10.0, -6 + 12 * rng.unit());
      appendFixed(text, rng.coin() ? -magnitude : magnitude, 0, f[1]);
    } else if (kind < 5) {
      appendInt(text, static_cast<int>(rng.bits() % 80000) - 40000, 0);
    } else if (kind < 8) {
      // Decimals at and around the midpoint of two neighbouring floats, with
      // few or many digits.
      const float f = std::bit_cast<float>(static_cast<uint32_t>(0x2E000000u + rng.bits() % 0x23000000u));
      const double low = f;
      const double high = std::nextafter(f, std::numeric_limits<float>::infinity());
      const double mid = rng.nudge(low + (high - low) / 2, 1);
      char buf[400];
      auto res = rng.coin() ? std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::fixed, rng.upTo(24))
                            : std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::fixed);
      text.assign(buf, res.ptr);
      if (rng.coin()) text.insert(0, 1, '-');
    } else if (kind < 9) {
      // Random digits: up to 18 before the point, up to 25 after it.
      if (rng.coin()) text += '-';
      const int whole = 1 + rng.upTo(17);
      for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + rng.upTo(9));
      if (rng.coin()) {
        text += '.';
        const int fraction = 1 + rng.upTo(24);
        for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + rng.upTo(9));
      }
    } else {
      // Anything made of the characters of a number.
      static constexpr char kAlphabet[] = "0123456789.-+eEinfa";
      const int length = 1 + rng.upTo(8);
      for (int k = 0; k < length; ++k) text += kAlphabet[rng.upTo(static_cast<int>(sizeof kAlphabet) - 2)];
    }
    proof.all(text);
  }
  for (const char* edge : {"", "-", ".", "5.", ".5", "-0", "-0.00000", "0.00000", "32767", "32768", "-32768",
                           "-32769", "00012", "000012", "1e5", "1E-3", "inf", "-nan", "1..2", "--1", "1-", "0x10",
                           "3.4028235e38", "340282356779733661637539395458142568448", "1.17549435e-38",
                           "0.0000000000000000000000001", "123456789012345.6", "9007199254740993"})
    proof.all(edge);
  EXPECT_EQ(proof.mismatches, 0);
  EXPECT_GT(proof.checked, 3 * total);
}

}  // namespace
}  // namespace korvale
