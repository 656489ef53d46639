// The scratch-list rows handed to the filter pass in memory against the rows
// read back from the text: bit for bit, on millions of random rows and on the
// values where the two ways could part (halves at the last decimal, decimals
// next to the midpoint of two floats, the edges of the exact range, negative
// values that round to zero).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "generation/result_files.h"
#include "support/test_support.h"

namespace korvale {
namespace {

// The read-back row of r alone; false where only the text can say it.
bool readBackRow(int n, const Reflection& r, ScratchRow& row) {
  char text[kRowRoom];
  bool decided = false;
  writeScratchRow(text, n, r, row, decided);
  return decided;
}

class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}
  uint64_t bits() { return rng_(); }
  bool coin() { return (rng_() & 1) != 0; }
  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }
  // |v| up to most ulps away, either way.
  double nudge(double v, int most) {
    const int64_t steps = static_cast<int64_t>(rng_() % static_cast<uint64_t>(2 * most + 1)) - most;
    const int64_t b = std::bit_cast<int64_t>(std::fabs(v)) + steps;
    if (b < 0) return v;
    return std::copysign(std::bit_cast<double>(b), v);
  }
  double signed_(double v) { return coin() ? -v : v; }

 private:
  std::mt19937_64 rng_;
};

using Field = double (*)(Values&, int decimals);

// The value families; decimals is 4 (theta) or 5 (the others).
double typical(Values& v, int decimals) { return decimals == 4 ? v.uniform(0, 90) : v.signed_(v.uniform(0, 60)); }
double wide(Values& v, int /*decimals*/) { return v.signed_(std::pow(10.0, v.uniform(-9, 17))); }
double half(Values& v, int decimals) {
  const double k = static_cast<double>(v.bits() % 10'000'000);
  return v.signed_(v.nudge((2 * k + 1) / (2 * std::pow(10.0, decimals)), 3));
}
// A decimal next to the midpoint between two floats.
double floatMidpoint(Values& v, int decimals) {
  const float f = static_cast<float>(std::pow(10.0, v.uniform(-4, 4)));
  const double midpoint = (static_cast<double>(f) + std::nextafter(f, 2 * f)) / 2;
  const double power = std::pow(10.0, decimals);
  const double digits = std::round(midpoint * power) + static_cast<double>(v.bits() % 3) - 1;
  return v.signed_(v.nudge(digits / power, 2));
}
// Digits next to 2^24, where a float stops holding them, and next to 10^15,
// where the shorter way of writing them stops.
double exactEdge(Values& v, int decimals) {
  const double edge = v.coin() ? 16777216.0 : 1e15;
  const double digits = edge + static_cast<double>(v.bits() % 9) - 4;
  return v.signed_(v.nudge(digits / std::pow(10.0, decimals), 2));
}
double nearZero(Values& v, int decimals) {
  return -v.uniform(0, 0.6) * std::pow(10.0, -decimals) * (v.coin() ? 1 : 1e-6);
}

struct Family {
  const char* name;
  Field field;
  bool inRange;  // the read-back decides (nearly) every row without the text
};

constexpr Family kFamilies[] = {
    {"typical", typical, true},
    {"wide", wide, false},
    {"half", half, false},
    {"float midpoint", floatMidpoint, false},
    {"exact edge", exactEdge, false},
    {"near zero", nearZero, true},
};

TEST(ScratchReadBack, EqualsReadingTheTextBack) {
  constexpr int kBatch = 4096;
  const int64_t rowsPerFamily = korvale::testing::proofCases(1'000'000);
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    Values values(std::hash<std::string>{}(family.name));
    int64_t compared = 0, total = 0;
    for (int64_t done = 0; done < rowsPerFamily; done += kBatch) {
      const int n = (done / kBatch) % 2 == 0 ? 6 : 5;
      std::vector<Reflection> rows(kBatch);
      std::string text;
      for (Reflection& r : rows) {
        for (int k = 0; k < n; ++k) r.indices.h[k] = static_cast<int16_t>(values.bits());
        // One number of the row from the family, the others typical.
        double* numbers[] = {&r.theta, &r.d, &r.qi, &r.x, &r.y, &r.z};
        const std::size_t chosen = values.bits() % 6;
        for (std::size_t f = 0; f < 6; ++f) {
          const int decimals = f == 0 ? 4 : 5;
          const double value = f == chosen ? family.field(values, decimals) : typical(values, decimals);
          *numbers[f] = f < 3 ? std::fabs(value) : value;
        }
        text += scratchRow(n, r);
      }
      TextStreamReader file(std::move(text), "tmp");
      for (const Reflection& r : rows) {
        const ScratchRow read = readScratchRow(file, n);
        ScratchRow passed;
        ++total;
        if (!readBackRow(n, r, passed)) continue;
        ++compared;
        for (int k = 0; k < n; ++k) ASSERT_EQ(passed.h.h[k], read.h.h[k]);
        ASSERT_EQ(std::bit_cast<uint32_t>(passed.theta), std::bit_cast<uint32_t>(read.theta)) << r.theta;
        ASSERT_EQ(std::bit_cast<uint32_t>(passed.d), std::bit_cast<uint32_t>(read.d)) << r.d;
        ASSERT_EQ(std::bit_cast<uint32_t>(passed.qi), std::bit_cast<uint32_t>(read.qi)) << r.qi;
        ASSERT_EQ(std::bit_cast<uint64_t>(passed.x), std::bit_cast<uint64_t>(read.x)) << r.x;
        ASSERT_EQ(std::bit_cast<uint64_t>(passed.y), std::bit_cast<uint64_t>(read.y)) << r.y;
        ASSERT_EQ(std::bit_cast<uint64_t>(passed.z), std::bit_cast<uint64_t>(read.z)) << r.z;
      }
    }
    // Rows are left to the text only where a value is beyond the exact range
    // or within 2.5e-16 of itself from a half at its last decimal.
    if (family.inRange)
      EXPECT_GE(compared, total - total / 100000) << compared << " of " << total;
    else
      EXPECT_GT(compared, total / 4) << compared << " of " << total;
  }
}

TEST(ScratchReadBack, LeavesWhatOnlyTheTextSaysToTheText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // x beyond what the shorter way writes; d with 2^24 digits.
  for (double odd : {nan, inf, -inf, 1e36, -1e10}) {
    Reflection r;
    r.theta = 10;
    r.d = 1;
    r.x = odd;
    ScratchRow row;
    EXPECT_FALSE(readBackRow(6, r, row)) << odd;
  }
  Reflection beyond;
  beyond.d = 167.77216;
  ScratchRow row;
  EXPECT_FALSE(readBackRow(6, beyond, row));
  // Just below the edges both are decided.
  Reflection r;
  r.theta = 1677.7215;
  r.d = 167.77215;
  r.x = -9.99999e9;
  EXPECT_TRUE(readBackRow(6, r, row));
  EXPECT_EQ(row.theta, 1677.7215f);
  EXPECT_EQ(row.x, -9.99999e9);
}

TEST(ScratchReadBack, BatchesKeepRowsAndTextsInOrder) {
  RowBatch batch;
  Reflection plain;
  plain.indices.h = {1, -2, 3, 0, 0, 1};
  plain.theta = 12.5;
  plain.d = 2;
  Reflection odd = plain;
  odd.x = 1e40;
  for (const Reflection* r : {&plain, &odd, &plain}) {
    char text[kRowRoom];
    ScratchRow row;
    bool decided = false;
    const char* end = writeScratchRow(text, 6, *r, row, decided);
    ASSERT_EQ(std::string(text, static_cast<std::size_t>(end - text)), scratchRow(6, *r));
    batch.add(row, decided, std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  ASSERT_EQ(batch.rows.size(), 3u);
  EXPECT_EQ(batch.rows[0].text, -1);
  EXPECT_EQ(batch.rows[1].text, 0);
  EXPECT_EQ(batch.rows[2].text, -1);
  ASSERT_EQ(batch.texts.size(), 1u);
  EXPECT_EQ(batch.texts[0], scratchRow(6, odd));
  EXPECT_EQ(batch.rows[2].row.theta, 12.5f);
}

}  // namespace
}  // namespace korvale
