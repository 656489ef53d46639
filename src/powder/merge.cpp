#include "powder/merge.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "generation/program.h"
#include "text/format.h"

namespace korvale {

namespace {

// Rows by their indices: open addressing in a power-of-two array of row
// numbers. Reused for one group of rows after another; a group small enough
// stays in the cache.
class RowIndex {
 public:
  // Indexes rows[0..count) (their indices in h); a repeated row: the first
  // keeps its place.
  void assign(const IndexVector* h, std::size_t count) {
    h_ = h;
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, kEmpty);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = hash(h[i].h) & mask_;
      while (slots_[at] != kEmpty && !same(h[slots_[at]].h, h[i].h)) at = (at + 1) & mask_;
      if (slots_[at] == kEmpty) slots_[at] = static_cast<uint32_t>(i);
    }
  }
  // The first of the rows with these indices, or SIZE_MAX.
  std::size_t find(const std::array<int16_t, 6>& h) const {
    std::size_t at = hash(h) & mask_;
    while (slots_[at] != kEmpty) {
      if (same(h_[slots_[at]].h, h)) return slots_[at];
      at = (at + 1) & mask_;
    }
    return SIZE_MAX;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;  // a table has fewer rows
  // Element by element: the library's comparison of the arrays calls memcmp.
  static bool same(const std::array<int16_t, 6>& x, const std::array<int16_t, 6>& y) {
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3] && x[4] == y[4] && x[5] == y[5];
  }
  static std::size_t hash(const std::array<int16_t, 6>& h) {
    uint64_t x = 0;
    for (int16_t v : h) x = (x << 10) ^ (x >> 54) ^ static_cast<uint16_t>(v);
    // A 64-bit finaliser, so that the low bits depend on every index.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
  const IndexVector* h_ = nullptr;
  std::size_t mask_ = 0;
  std::vector<uint32_t> slots_;
};

// An integer quadratic form that every operation keeps, so that all images
// of a row have the row's value: q(h) = h M h^T with M the sum of W W^T over
// the operations (h W is the image of the row h). M is kept when the
// operations form a group (the lattice's point group and its rotations do);
// then an orbit lies within the rows of one value, and its members can be
// looked for among those few rows instead of the whole table. Without that
// guarantee (a list that M does not prove closed, or images that would not
// fit the indices' 16 bits and wrap) every row gets the same value: one
// group, the whole table.
class OrbitInvariant {
 public:
  OrbitInvariant(const std::vector<SymmetryOperation>& operations, const std::vector<IndexVector>& table, int n)
      : n_(n) {
    for (const SymmetryOperation& op : operations)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) m_[i][j] += static_cast<int64_t>(op.w[i][k]) * op.w[j][k];
    // W M W^T = M for every operation.
    for (const SymmetryOperation& op : operations)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          int64_t sum = 0;
          for (int k = 0; k < n; ++k)
            for (int l = 0; l < n; ++l) sum += static_cast<int64_t>(op.w[i][k]) * m_[k][l] * op.w[j][l];
          if (sum != m_[i][j]) return;
        }
    // Every image exact in 16 bits: |image_c| <= max |h| x sum over r of |W[r][c]|.
    int64_t largest = 0;
    for (const IndexVector& row : table)
      for (int k = 0; k < n; ++k) largest = std::max<int64_t>(largest, std::abs(static_cast<int>(row.h[k])));
    for (const SymmetryOperation& op : operations)
      for (int c = 0; c < n; ++c) {
        int64_t column = 0;
        for (int r = 0; r < n; ++r) column += std::abs(static_cast<int64_t>(op.w[r][c]));
        if (column * largest > INT16_MAX) return;
      }
    kept_ = true;
  }
  // Modulo 2^64: equal values stay equal.
  uint64_t operator()(const IndexVector& row) const {
    if (!kept_) return 0;
    uint64_t sum = 0;
    for (int i = 0; i < n_; ++i) {
      uint64_t inner = 0;
      for (int j = 0; j < n_; ++j) inner += static_cast<uint64_t>(m_[i][j]) * static_cast<uint64_t>(int64_t{row.h[j]});
      sum += static_cast<uint64_t>(int64_t{row.h[i]}) * inner;
    }
    return sum;
  }

 private:
  int n_;
  std::array<std::array<int64_t, 6>, 6> m_{};
  bool kept_ = false;
};

// Numbers for 64-bit values, 0, 1, 2, ... in the order they are first
// seen: open addressing, grown to stay at most half full.
class ValueNumbers {
 public:
  // The value's number, and whether it is new.
  std::pair<uint32_t, bool> insert(uint64_t value) {
    if (2 * (count_ + 1) > numbers_.size()) grow();
    std::size_t at = slot(value);
    if (numbers_[at] != kEmpty) return {numbers_[at], false};
    values_[at] = value;
    numbers_[at] = count_;
    return {count_++, true};
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  std::size_t slot(uint64_t value) const {
    const std::size_t mask = numbers_.size() - 1;
    std::size_t at = static_cast<std::size_t>((value * 0x9e3779b97f4a7c15ULL) >> 20) & mask;
    while (numbers_[at] != kEmpty && values_[at] != value) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<uint64_t> values = std::move(values_);
    std::vector<uint32_t> numbers = std::move(numbers_);
    const std::size_t size = std::max<std::size_t>(1024, 2 * numbers.size());
    values_.assign(size, 0);
    numbers_.assign(size, kEmpty);
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] != kEmpty) {
        const std::size_t at = slot(values[i]);
        values_[at] = values[i];
        numbers_[at] = numbers[i];
      }
  }
  std::vector<uint64_t> values_;
  std::vector<uint32_t> numbers_;
  uint32_t count_ = 0;
};

std::vector<std::size_t> byValue(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
  return order;
}

}  // namespace

bool nearlyEqual(double x, double y) { return std::abs(x - y) <= 1e-9 * std::max(std::abs(x), std::abs(y)) + 1e-12; }

std::size_t countCutClasses(const MergedList& merged, const std::array<int16_t, 6>& maximumOrders) {
  if (!merged.equivalence.bySymmetry) return 0;
  std::size_t cut = 0;
  for (const PowderClass& pc : merged.classes) {
    bool inside = true;
    for (const SymmetryOperation& w : merged.equivalence.operations) {
      const IndexVector image = applyOperation(w, pc.indices, merged.n);
      for (int k = 0; k < merged.n && inside; ++k) inside = std::abs(image.h[k]) <= maximumOrders[k];
      if (!inside) break;
    }
    cut += inside ? 0 : 1;
  }
  return cut;
}

MergedList mergeReflections(const std::vector<IndexVector>& table, const BasisMatrix& R, int n, double a, double c,
                            double wavelength, const std::string& symbol, const Equivalence& equivalence,
                            const StopToken& stop) {
  constexpr std::size_t kRowsBetweenPolls = 1024;
  auto pollAt = [&stop](std::size_t row) {
    if (row % kRowsBetweenPolls == 0 && stop.stopRequested()) throw EscapeDuringRun{};
  };
  MergedList merged;
  merged.equivalence = equivalence;
  merged.n = n;
  {
    std::size_t b = symbol.find_first_not_of(' ');
    std::size_t e = symbol.find_last_not_of(' ');
    merged.symbol = b == std::string::npos ? "" : symbol.substr(b, e - b + 1);
  }
  merged.a = a;
  merged.c = c;
  merged.wavelength = wavelength;
  merged.csg = csgSigns(R);
  merged.faceCentred = merged.csg && !merged.symbol.empty() && merged.symbol[0] == 'F';
  merged.hypercubicEdge = hypercubicEdge(R);

  // classOf[i]: the class of row i.
  constexpr uint32_t kNoClass = UINT32_MAX;  // a table has fewer rows
  std::vector<uint32_t> classOf(table.size(), kNoClass);
  std::vector<PowderClass> classes;
  auto open = [&](std::size_t row, const ReflectionParts& parts) {
    PowderClass pc;
    pc.indices = table[row];
    pc.first = row;
    pc.parts = parts;
    classes.push_back(pc);
    return static_cast<uint32_t>(classes.size() - 1);
  };

  if (equivalence.bySymmetry) {
    // The rows of each value of the invariant, linked in table order.
    const OrbitInvariant invariant(equivalence.operations, table, n);
    constexpr uint32_t kEnd = UINT32_MAX;
    std::vector<uint32_t> nextRow(table.size(), kEnd);
    struct Group {
      uint32_t first, last;
    };
    std::vector<Group> groups;
    {
      ValueNumbers groupOfValue;
      for (std::size_t i = 0; i < table.size(); ++i) {
        pollAt(i);
        const uint32_t row = static_cast<uint32_t>(i);
        const auto [group, added] = groupOfValue.insert(invariant(table[i]));
        if (added) {
          groups.push_back({row, row});
        } else {
          Group& g = groups[group];
          nextRow[g.last] = row;
          g.last = row;
        }
      }
    }
    // Within a group, as over the whole table: the first row not yet in a
    // class opens one with every row its images find. A group's rows are
    // copied together, so that its lookups stay in the cache.
    RowIndex rowOf;
    std::vector<IndexVector> members;
    std::vector<uint32_t> rowOfMember, classIn;
    std::size_t done = 0;
    for (const Group& g : groups) {
      members.clear();
      rowOfMember.clear();
      for (uint32_t row = g.first; row != kEnd; row = nextRow[row]) {
        members.push_back(table[row]);
        rowOfMember.push_back(row);
      }
      rowOf.assign(members.data(), members.size());
      classIn.assign(members.size(), kNoClass);
      for (std::size_t i = 0; i < members.size(); ++i) {
        pollAt(done++);
        if (classIn[i] != kNoClass) continue;
        const IndexVector& h = members[i];
        const uint32_t k = open(rowOfMember[i], reflectionParts(R, n, h));
        for (const SymmetryOperation& w : equivalence.operations) {
          const std::size_t found = rowOf.find(applyOperation(w, h, n).h);
          if (found == SIZE_MAX || classIn[found] != kNoClass) continue;
          classIn[found] = k;
          ++classes[k].multiplicity;
        }
        // The first member belongs to its class even if an operation list lacked the identity.
        if (classIn[i] == kNoClass) {
          classIn[i] = k;
          ++classes[k].multiplicity;
        }
      }
      for (std::size_t i = 0; i < members.size(); ++i) classOf[rowOfMember[i]] = classIn[i];
    }
  } else {
    std::vector<ReflectionParts> parts(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      pollAt(i);
      parts[i] = reflectionParts(R, n, table[i]);
    }
    // Rows with d and then qi equal to 1e-9 relative, found by sorting.
    std::vector<double> d(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) d[i] = latticeSpacing(parts[i], a, c);
    std::vector<std::size_t> order = byValue(d);
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t pos = 0; pos < order.size();) {
      std::size_t end = pos + 1;
      while (end < order.size() && nearlyEqual(d[order[end - 1]], d[order[end]])) ++end;
      std::vector<std::size_t> run(order.begin() + pos, order.begin() + end);
      std::stable_sort(run.begin(), run.end(), [&](std::size_t x, std::size_t y) { return parts[x].qi < parts[y].qi; });
      for (std::size_t q = 0; q < run.size();) {
        std::size_t qEnd = q + 1;
        while (qEnd < run.size() && nearlyEqual(parts[run[qEnd - 1]].qi, parts[run[qEnd]].qi)) ++qEnd;
        groups.emplace_back(run.begin() + q, run.begin() + qEnd);
        q = qEnd;
      }
      pos = end;
    }
    for (auto& g : groups) std::sort(g.begin(), g.end());
    std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
    for (const auto& g : groups) {
      const uint32_t k = open(g.front(), parts[g.front()]);
      classes[k].multiplicity = static_cast<int>(g.size());
      for (std::size_t row : g) classOf[row] = k;
    }
  }

  for (PowderClass& pc : classes) {
    pc.d = latticeSpacing(pc.parts, a, c);
    pc.theta = braggTheta(pc.d, wavelength);
  }

  // By theta, then qi, then first position; values that differ by rounding
  // only count as equal, so the order does not hang on the last bit.
  std::vector<double> theta(classes.size());
  for (std::size_t k = 0; k < classes.size(); ++k) theta[k] = classes[k].theta;
  std::vector<std::size_t> order = byValue(theta);
  std::vector<std::size_t> thetaRank(classes.size()), qiRank(classes.size());
  for (std::size_t pos = 0, rank = 0; pos < order.size(); ++pos) {
    if (pos > 0 && !nearlyEqual(theta[order[pos - 1]], theta[order[pos]])) ++rank;
    thetaRank[order[pos]] = rank;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (thetaRank[x] != thetaRank[y]) return thetaRank[x] < thetaRank[y];
    return classes[x].parts.qi < classes[y].parts.qi;
  });
  for (std::size_t pos = 0, rank = 0; pos < order.size(); ++pos) {
    if (pos > 0 && (thetaRank[order[pos - 1]] != thetaRank[order[pos]] ||
                    !nearlyEqual(classes[order[pos - 1]].parts.qi, classes[order[pos]].parts.qi)))
      ++rank;
    qiRank[order[pos]] = rank;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (qiRank[x] != qiRank[y]) return qiRank[x] < qiRank[y];
    return classes[x].first < classes[y].first;
  });
  merged.classes.reserve(classes.size());
  for (std::size_t k : order) merged.classes.push_back(classes[k]);
  std::vector<std::size_t> positionOf(classes.size());
  for (std::size_t pos = 0; pos < order.size(); ++pos) positionOf[order[pos]] = pos;
  merged.rowClass.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) merged.rowClass[i] = positionOf[classOf[i]];
  return merged;
}

std::string settingComment(double wavelength, const std::optional<MergedList::Limits>& limits, double a, double c) {
  auto real = [](double x) { return formatFixed(x, 0, 5); };
  std::string out = "# wavelength " + real(wavelength) + " Angstrom";
  if (limits)
    out += ", theta " + real(limits->thetaMin) + " to " + real(limits->thetaMax) + " degrees, qi limit " +
           real(limits->qiMax);
  return out + ", a " + real(a) + " Angstrom, c " + real(c) + " Angstrom\r\n";
}

std::optional<CsgIndex> classCsgIndex(const MergedList& merged, const PowderClass& pc) {
  if (!merged.csg) return std::nullopt;
  return csgIndex(*merged.csg, pc.indices.h, merged.faceCentred);
}

namespace {

// The comment lines that say what the numbers were computed at and in.
std::string describingLines(const MergedList& merged, bool intensities) {
  auto real = [](double x) { return formatFixed(x, 0, 5); };
  std::string out = settingComment(merged.wavelength, merged.limits, merged.a, merged.c);
  out += "# units: theta and two_theta in degrees, d in Angstrom, qi in units of 1/a";
  if (intensities)
    out += ", abs_F from the model (form factors in electrons), intensity relative to the strongest class (100)";
  out += "\r\n";
  if (merged.hypercubicEdge) {
    const double a6d = merged.a * *merged.hypercubicEdge;
    if (merged.faceCentred)
      out += "# a is the doubled F cell's: a6D " + real(a6d) + " Angstrom (a / sqrt(2)), of the P subcell " +
             real(a6d / 2) +
             " Angstrom (a / (2 sqrt(2))); quasilattice edge a_R = a/4 = " + real(a6d / 2 / std::sqrt(2.0)) +
             " Angstrom\r\n";
    else
      out += "# a6D " + real(a6d) +
             " Angstrom (a / sqrt(2)); quasilattice edge a_R = a/2 = " + real(a6d / std::sqrt(2.0)) + " Angstrom\r\n";
  }
  if (merged.csg)
    out += merged.faceCentred ? "# N, M: Cahn-Shechtman-Gratias indices, (2 + tau) |g_par|^2 a^2 = 4 (N + M tau)\r\n"
                              : "# N, M: Cahn-Shechtman-Gratias indices, (2 + tau) |g_par|^2 a^2 = N + M tau\r\n";
  return out;
}

}  // namespace

std::string mergedCsv(const MergedList& merged, const std::vector<ClassIntensity>* intensities) {
  const Equivalence& eq = merged.equivalence;
  std::string out = "# space group " + merged.symbol + "\r\n";
  if (eq.bySymmetry) {
    out += "# equivalence: Laue class " + eq.laue.name + ", " + std::to_string(eq.operations.size()) +
           " operations of the lattice's point group\r\n";
  } else {
    out += "# equivalence: d and qi agree to 1e-9 relative; ";
    out += eq.laue.kind == LaueKind::none ? std::string("the space group symbol names no Laue class")
                                          : missingSymmetryText(eq);
    out += "\r\n";
  }
  if (merged.cutClasses > 0) out += "# cut classes: " + std::to_string(merged.cutClasses) + "\r\n";
  out += describingLines(merged, intensities != nullptr);
  for (int k = 1; k <= merged.n; ++k) out += "h" + std::to_string(k) + ",";
  out += "multiplicity,theta,two_theta,d,qi";
  if (merged.csg) out += ",N,M";
  out += intensities ? ",abs_F,intensity\r\n" : "\r\n";
  for (std::size_t c = 0; c < merged.classes.size(); ++c) {
    const PowderClass& pc = merged.classes[c];
    for (int k = 0; k < merged.n; ++k) out += std::to_string(pc.indices.h[k]) + ",";
    out += std::to_string(pc.multiplicity) + "," + formatFixed(pc.theta, 0, 4) + "," + formatFixed(2 * pc.theta, 0, 4) +
           "," + formatFixed(pc.d, 0, 5) + "," + formatFixed(pc.parts.qi, 0, 5);
    if (merged.csg) {
      const std::optional<CsgIndex> pair = classCsgIndex(merged, pc);
      out += pair ? "," + std::to_string(pair->n) + "," + std::to_string(pair->m) : std::string(",,");
    }
    if (intensities)
      out += "," + formatFixed((*intensities)[c].absF, 0, 5) + "," + formatFixed((*intensities)[c].intensity, 0, 4);
    out += "\r\n";
  }
  return out;
}

}  // namespace korvale
