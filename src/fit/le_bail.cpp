/*
 * Refines lattice constants, zero shift, profile and background of a powder scan while taking the
 * line intensities from the counts themselves. leBailFit lays the values out in one vector, and
 * Model turns that vector into lines, a peak curve and a background. The fit alternates two moves:
 * partition shares the observed counts among groups of overlapping lines, then a damped
 * least-squares step changes the other values with those intensities held. Model keeps the placed
 * lines as state, so place has to run before peaks, and peaks before partition. The last functions
 * write the finished result as text.
 */
#include "fit/le_bail.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "generation/program.h"

namespace korvale {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180;
constexpr double kLn2 = 0.69314718055994530942;
// A line is drawn point by point this many FWHM either side of its centre.
// Its tails beyond, smooth there, are drawn at every kStride-th point and
// interpolated in between: cut off, the Lorentzian tails (some 1/(kWindow pi)
// of the area) would be taken up by the widths and the background.
constexpr double kWindow = 20;
constexpr std::size_t kStride = 32;
// Widths of the first stages, as multiples of the start profile's: start
// constants off by a few tenths of a percent put high-angle lines several
// FWHM from their peaks, where a sharp profile feels no pull towards them.
constexpr double kBroadening[] = {8, 4, 2};

// One line drawn: a class (at one wavelength) at the current values.
struct Line {
  std::size_t group = 0;
  double share = 0;  // of the group's intensity: multiplicity share, times ratio2 for the second line
  double centre = 0;
  double fwhm = 0;
  double eta = 0;
  double tanTheta = 0;
  // Half-open, and widened by place to whole coarse intervals, so that near part and tails meet
  // without a gap or an overlap.
  std::size_t from = 0, to = 0;          // points drawn one by one
  std::size_t nearFrom = 0, nearTo = 0;  // the coarse intervals among them
  double farArea = 0;                    // of the tails beyond, per unit intensity
};

// Where each value sits in the parameter vector.
struct Layout {
  std::vector<std::string> names;
  // -1 marks a value this fit does not refine; it is taken from the setup or left out of the
  // model.
  int a = -1, c = -1, zero = -1;
  int U = -1, V = -1, W = -1, eta = -1, P = -1, X = -1, Y = -1;
  int P1 = -1, P2 = -1, qPerp = -1;
  int background = -1;  // first of backgroundOrder + 1
  int profileEnd = 0;   // values before this one are the non-linear ones
};

// The order of the add calls is the order of the parameter vector and of the report. With n 5, a
// pseudo-Voigt shape, no width by qi and no asymmetry the names are a, c, zero, U, V, W, eta, so
// profileEnd is 7 and b0 sits at index 7.
Layout makeLayout(const FitSetup& s) {
  Layout l;
  auto add = [&](int& index, const std::string& name) {
    index = static_cast<int>(l.names.size());
    l.names.push_back(name);
  };
  add(l.a, "a");
  if (s.n == 5) add(l.c, "c");
  add(l.zero, "zero");
  add(l.U, "U");
  add(l.V, "V");
  add(l.W, "W");
  if (s.shape == ProfileShape::PseudoVoigt) {
    add(l.eta, "eta");
  } else {
    if (s.refineP) add(l.P, "P");
    add(l.X, "X");
    add(l.Y, "Y");
  }
  if (s.qiWidth) add(l.qPerp, "Q_perp");
  if (s.asymmetry == Asymmetry::BerarBaldinozzi) {
    add(l.P1, "P1");
    add(l.P2, "P2");
  }
  l.profileEnd = static_cast<int>(l.names.size());
  l.background = l.profileEnd;
  for (int k = 0; k <= s.backgroundOrder; ++k) l.names.push_back("b" + std::to_string(k));
  return l;
}

// FWHM and mixing of the TCH profile from its two widths.
void thompsonCoxHastings(double hg, double hl, double& h, double& eta) {
  const double g2 = hg * hg, l2 = hl * hl;
  // With hl 0 the sum is hg^5, so h is hg and eta 0; with hg 0, h is hl and eta 1.36603 - 0.47719
  // + 0.11116 = 1. Two widths of 1 give h about 1.63 and eta about 0.68.
  const double h5 = g2 * g2 * hg + 2.69269 * g2 * g2 * hl + 2.42843 * g2 * hg * l2 + 4.47163 * g2 * l2 * hl +
                    0.07842 * hg * l2 * l2 + l2 * l2 * hl;
  h = std::pow(h5, 0.2);
  const double q = h > 0 ? hl / h : 0;
  eta = 1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q;
}

// The profile of unit area (per degree 2theta) at dx from its centre.
inline double pseudoVoigt(double dx, double h, double eta) {
  // h must not be zero, which the floor in width ensures. At dx = h/2 x2 is 1/4 and both parts are
  // at half their height: exp(-ln 2) and 1/(1 + 1).
  const double x2 = dx * dx / (h * h);
  const double e = 4 * kLn2 * x2;
  const double gauss = e > 60 ? 0 : 2 * std::sqrt(kLn2 / kPi) / h * std::exp(-e);
  const double lorentz = 2 / (kPi * h) / (1 + 4 * x2);
  return eta * lorentz + (1 - eta) * gauss;
}

// Holds the lines for one set of values at a time: place fills lines_, and peaks, partition and
// groupColumns read it. Scan, setup and layout are kept by reference and must outlive the model;
// the scan needs at least one point, ascending in 2theta.
class Model {
 public:
  Model(const FitScan& scan, const FitSetup& setup, const Layout& layout)
      : scan_(scan), setup_(setup), layout_(layout) {
    const std::size_t n = scan.twoTheta.size();
    lo_ = scan.twoTheta.front();
    // Rounded up: 100 points have 99 steps, (99 + 31) / 32 = 4 intervals, with coarse points at 0,
    // 32, 64, 96 and 99. A single point has none.
    intervals_ = n > 1 ? (n - 1 + kStride - 1) / kStride : 0;
    farLeft_.assign(intervals_, 0.0);
    farRight_.assign(intervals_, 0.0);
    // The width each point stands for: the partition sums counts into areas.
    spacing_.resize(n);
    // An inner point gets half the distance between its neighbours, an end point the full step to
    // its one neighbour: 10, 10.02 and 10.06 give 0.02, 0.03 and 0.04.
    for (std::size_t i = 0; i < n; ++i)
      spacing_[i] =
          (scan.twoTheta[std::min(i + 1, n - 1)] - scan.twoTheta[i > 0 ? i - 1 : 0]) / (i > 0 && i + 1 < n ? 2 : 1);
    hi_ = scan.twoTheta.back();
    const int terms = setup.backgroundOrder + 1;
    chebyshev_.resize(static_cast<Eigen::Index>(n), terms);
    for (std::size_t i = 0; i < n; ++i) {
      // Maps the scan onto -1 to 1, the range in which Chebyshev polynomials stay bounded by 1; a
      // scan of one point gets 0 instead of a division by zero.
      const double x = hi_ > lo_ ? (2 * scan.twoTheta[i] - (hi_ + lo_)) / (hi_ - lo_) : 0;
      double previous = 1, current = x;
      for (int k = 0; k < terms; ++k) {
        double t = k == 0 ? 1 : current;
        if (k >= 2) {
          // T_k = 2x T_(k-1) - T_(k-2), with current and previous holding the last two: x = 0.5
          // gives 1, 0.5, -0.5, -1.
          t = 2 * x * current - previous;
          previous = current;
          current = t;
        }
        chebyshev_(static_cast<Eigen::Index>(i), k) = t;
      }
    }
  }

  double lo() const { return lo_; }
  double hi() const { return hi_; }
  double broadening = 1;
  // Set when width had to raise FWHM^2 to its floor, and kept until the caller clears it.
  bool clippedWidth = false;

  // 2theta (degrees, without zero) of a class at the wavelength; NaN off the scale.
  double classTwoTheta(const FitClass& k, double a, double c, double wavelength) const {
    const double d = latticeSpacing(k.parts, a, c);
    const double s = wavelength / (2 * d);
    // The negation catches a NaN spacing as well as a sine of 1 or more. A wavelength of 1.5 with
    // d 1.5 gives s 0.5 and 2theta 60.
    if (!(s < 1)) return std::numeric_limits<double>::quiet_NaN();
    return 2 * std::asin(s) / kRadians;
  }

  void width(const Eigen::VectorXd& p, double tanTheta, double qi, double& h, double& eta) {
    const double cosTheta = 1 / std::sqrt(1 + tanTheta * tanTheta);
    // A negative V can pull the sum below zero: U 0.01, V -0.02 and W 0.005 at tanTheta 1 give
    // -0.005. The floor of 1e-10 then leaves a width of 1e-5 and spares the square root a NaN.
    double h2 = p[layout_.U] * tanTheta * tanTheta + p[layout_.V] * tanTheta + p[layout_.W];
    if (layout_.qPerp >= 0) h2 += p[layout_.qPerp] * p[layout_.qPerp] * qi * qi;
    if (setup_.shape == ProfileShape::PseudoVoigt) {
      if (h2 < 1e-10) {
        h2 = 1e-10;
        clippedWidth = true;
      }
      h = std::sqrt(h2);
      eta = p[layout_.eta];
    } else {
      const double P = layout_.P >= 0 ? p[layout_.P] : setup_.profile.P;
      h2 += P / (cosTheta * cosTheta);
      if (h2 < 1e-10) {
        h2 = 1e-10;
        clippedWidth = true;
      }
      // A negative Lorentzian width counts as none, which leaves a purely Gaussian line with eta
      // 0.
      const double hl = std::max(0.0, p[layout_.X] * tanTheta + p[layout_.Y] / cosTheta);
      thompsonCoxHastings(std::sqrt(h2), hl, h, eta);
    }
    h *= broadening;
  }

  // The lines of the listed classes at the values p.
  void place(const Eigen::VectorXd& p, const std::vector<std::size_t>& classes, const std::vector<std::size_t>& groupOf,
             const std::vector<double>& share) {
    lines_.clear();
    const double a = p[layout_.a];
    const double c = layout_.c >= 0 ? p[layout_.c] : setup_.c;
    const double zero = p[layout_.zero];
    for (std::size_t j = 0; j < classes.size(); ++j) {
      for (int second = 0; second < (setup_.wavelength2 > 0 ? 2 : 1); ++second) {
        const double wavelength = second ? setup_.wavelength2 : setup_.wavelength;
        const double t = classTwoTheta(setup_.classes[classes[j]], a, c, wavelength);
        if (!std::isfinite(t)) continue;
        Line line;
        line.group = groupOf[j];
        line.share = share[j] * (second ? setup_.ratio2 : 1);
        line.centre = t + zero;
        line.tanTheta = std::tan(t / 2 * kRadians);
        width(p, line.tanTheta, setup_.classes[classes[j]].parts.qi, line.fwhm, line.eta);
        const auto& x = scan_.twoTheta;
        line.from = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), line.centre - kWindow * line.fwhm) -
                                             x.begin());
        line.to = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), line.centre + kWindow * line.fwhm) -
                                           x.begin());
        // No scan point lies within the window, so the line is dropped together with its tails.
        if (line.from >= line.to) continue;
        // The whole coarse intervals the near part covers.
        line.nearFrom = std::min(line.from / kStride, intervals_ > 0 ? intervals_ - 1 : 0);
        // Rounded up where nearFrom is rounded down: points 100 to 199 of a scan of 1000 give
        // nearFrom 3 and nearTo 7, so from becomes 96 and to 224.
        line.nearTo = std::min((line.to - 1 + kStride - 1) / kStride, intervals_);
        if (line.nearTo <= line.nearFrom) line.nearTo = line.nearFrom + 1;
        line.from = line.nearFrom * kStride;
        line.to = line.nearTo >= intervals_ ? x.size() : line.nearTo * kStride;
        lines_.push_back(line);
      }
    }
  }

  // The profile value of a line at point i.
  double shape(const Eigen::VectorXd& p, const Line& line, std::size_t i) const {
    const double dx = scan_.twoTheta[i] - line.centre;
    double v = pseudoVoigt(dx, line.fwhm, line.eta);
    const double z = dx / line.fwhm;
    // P1 and P2 are laid out together, so one test covers both. Fa and Fb are odd in z: the
    // correction moves area from one side of the centre to the other and keeps the line's
    // intensity. Dividing by tanTheta makes it strongest at low angles.
    if (layout_.P1 >= 0 && z * z < 40) {  // Fa and Fb vanish further out
      const double fa = 2 * z * std::exp(-z * z);
      const double fb = 2 * (2 * z * z - 3) * fa;
      v *= 1 + (p[layout_.P1] * fa + p[layout_.P2] * fb) / line.tanTheta;
    }
    return v;
  }

  // The coarse point m (0 .. intervals_).
  std::size_t coarse(std::size_t m) const { return std::min(m * kStride, scan_.twoTheta.size() - 1); }

  // The lines' sum (background left out) with the groups' intensities.
  void peaks(const Eigen::VectorXd& p, const std::vector<double>& intensity, std::vector<double>& out) {
    // Near points are summed line by line. Tails are first gathered per coarse interval over the
    // lines and then interpolated once, so a line costs about one evaluation per 32 points outside
    // its near part.
    const std::size_t n = scan_.twoTheta.size();
    out.assign(n, 0.0);
    std::fill(farLeft_.begin(), farLeft_.end(), 0.0);
    std::fill(farRight_.begin(), farRight_.end(), 0.0);
    for (Line& line : lines_) {
      const double scale = intensity[line.group] * line.share;
      for (std::size_t i = line.from; i < line.to; ++i) out[i] += scale * shape(p, line, i);
      // The tails on the coarse points of the intervals outside.
      line.farArea = 0;
      // Covers intervals m0 up to but not including m1. farLeft_ and farRight_ are kept apart
      // because a tail ends where the near part begins: one value per coarse point would leak into
      // the neighbouring near interval and count the line twice there.
      auto tail = [&](std::size_t m0, std::size_t m1) {
        if (m0 >= m1) return;
        double left = shape(p, line, coarse(m0));
        for (std::size_t m = m0; m < m1; ++m) {
          const double right = shape(p, line, coarse(m + 1));
          farLeft_[m] += scale * left;
          farRight_[m] += scale * right;
          // Trapezoid area of the tail at unit intensity. partition reads it, so a line placed
          // anew needs peaks to run first.
          line.farArea += (left + right) / 2 * (scan_.twoTheta[coarse(m + 1)] - scan_.twoTheta[coarse(m)]);
          left = right;
        }
      };
      tail(0, line.nearFrom);
      tail(line.nearTo, intervals_);
    }
    for (std::size_t m = 0; m < intervals_; ++m) {
      if (farLeft_[m] == 0 && farRight_[m] == 0) continue;
      const std::size_t i0 = coarse(m), i1 = coarse(m + 1);
      const double x0 = scan_.twoTheta[i0], span = scan_.twoTheta[i1] - x0;
      // An interval leaves its right end to the next one, so no point is added twice; the last
      // interval takes the scan's final point too.
      for (std::size_t i = i0; i < (m + 1 == intervals_ ? n : i1); ++i) {
        const double t = (scan_.twoTheta[i] - x0) / span;
        out[i] += (1 - t) * farLeft_[m] + t * farRight_[m];
      }
    }
  }

  // Le Bail's partition: each group's share of the observed counts above
  // the background, in proportion to what its lines give at each point.
  std::vector<double> partition(const Eigen::VectorXd& p, const std::vector<double>& intensity,
                                const std::vector<double>& peakSum, const std::vector<double>& background) const {
    // Each line's partition estimates its own share of the group's
    // intensity: the group's is their sum over the sum of the shares drawn
    // (1 + ratio2 for a doublet).
    std::vector<double> out(intensity.size(), 0.0), shares(intensity.size(), 0.0);
    for (const Line& line : lines_) {
      shares[line.group] += line.share;
      const double scale = intensity[line.group] * line.share;
      double sum = 0;
      for (std::size_t i = line.from; i < line.to; ++i) {
        // Where the lines give nothing, the ratio below would divide by zero.
        if (peakSum[i] <= 1e-300) continue;
        // With two lines giving 30 and 10 at a point and 80 counts above the background, the first
        // receives 80 * 30 / 40 = 60, times the point's width. Counts under the background
        // contribute negatively; leBailStep lifts a sum that ends up below its floor.
        sum += scale * shape(p, line, i) * (scan_.counts[i] - background[i]) / peakSum[i] * spacing_[i];
      }
      // The tails outside, drawn coarsely, keep the share the curve gives them.
      out[line.group] += sum + scale * line.farArea;
    }
    // A doublet with ratio2 0.5 whose lines collect 100 and 50 gives 150 / 1.5 = 100. A line not
    // drawn adds nothing to shares, and a group without lines stays 0.
    for (std::size_t g = 0; g < out.size(); ++g)
      if (shares[g] > 0) out[g] /= shares[g];
    return out;
  }

  // The columns d y_c / d I_g over sigma, one per group, from the lines
  // placed: each nonzero only over its lines' near parts, so it is kept as
  // its first point and its values there.
  struct GroupColumn {
    std::size_t from = 0;
    std::vector<double> values;
  };
  std::vector<GroupColumn> groupColumns(const Eigen::VectorXd& p, std::size_t groups) const {
    std::vector<GroupColumn> out(groups);
    std::vector<std::size_t> to(groups, 0);
    // Starts past the end, so that min finds the first point; a group with no line keeps an empty
    // column.
    for (std::size_t g = 0; g < groups; ++g) out[g].from = scan_.twoTheta.size();
    for (const Line& line : lines_) {
      out[line.group].from = std::min(out[line.group].from, line.from);
      to[line.group] = std::max(to[line.group], line.to);
    }
    for (std::size_t g = 0; g < groups; ++g)
      if (to[g] > out[g].from) out[g].values.assign(to[g] - out[g].from, 0.0);
    for (const Line& line : lines_) {
      GroupColumn& column = out[line.group];
      for (std::size_t i = line.from; i < line.to; ++i)
        column.values[i - column.from] += line.share * shape(p, line, i) / scan_.sigma[i];
    }
    return out;
  }

  void background(const Eigen::VectorXd& p, std::vector<double>& out) const {
    const Eigen::VectorXd b = chebyshev_ * p.segment(layout_.background, setup_.backgroundOrder + 1);
    out.assign(b.data(), b.data() + b.size());
  }

  const Eigen::MatrixXd& chebyshev() const { return chebyshev_; }

 private:
  const FitScan& scan_;
  const FitSetup& setup_;
  const Layout& layout_;
  double lo_ = 0, hi_ = 0;
  Eigen::MatrixXd chebyshev_;
  std::vector<Line> lines_;
  std::vector<double> spacing_;
  std::size_t intervals_ = 0;
  std::vector<double> farLeft_, farRight_;  // the tails at the ends of each coarse interval
};

// Returns an empty string for a usable scan, otherwise the first problem, with points counted from
// 1. Strict ascent matters because place searches the angles by bisection and peaks divides by the
// span of an interval. A scan without points passes here and is refused by leBailFit itself.
std::string checkScan(const FitScan& scan) {
  const std::size_t n = scan.twoTheta.size();
  if (scan.counts.size() != n || scan.sigma.size() != n) return "the scan's 2theta, counts and sigma differ in length";
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(scan.twoTheta[i]) || !std::isfinite(scan.counts[i]))
      return "point " + std::to_string(i + 1) + " of the scan is not a number";
    if (!(scan.sigma[i] > 0) || !std::isfinite(scan.sigma[i]))
      return "point " + std::to_string(i + 1) + " of the scan has a sigma that is not positive";
    if (i > 0 && !(scan.twoTheta[i] > scan.twoTheta[i - 1]))
      return "point " + std::to_string(i + 1) + " of the scan does not follow its predecessor in 2theta";
  }
  return {};
}

std::string number(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

}  // namespace

// The pointer leads into values and holds until that vector changes; an unknown name gives null.
const FitValue* FitResult::value(const std::string& name) const {
  for (const FitValue& v : values)
    if (v.name == name) return &v;
  return nullptr;
}

// Keeps the order of the merged list, so a class number stored in a group fits both lists.
std::vector<FitClass> fitClasses(const MergedList& merged) {
  std::vector<FitClass> out;
  out.reserve(merged.classes.size());
  for (const PowderClass& pc : merged.classes) out.push_back({pc.indices, pc.multiplicity, pc.parts});
  return out;
}

std::string profileName(ProfileShape shape) {
  return shape == ProfileShape::PseudoVoigt ? "pseudo-Voigt" : "Thompson-Cox-Hastings";
}

std::string asymmetryName(Asymmetry asymmetry) {
  return asymmetry == Asymmetry::BerarBaldinozzi ? "Berar-Baldinozzi" : "none";
}

// Checks the input, builds the start vector, chooses and groups the lines, fits with broadened
// lines, fits with the true widths, then derives figures and uncertainties. Unusable input returns
// early with problem set; a finished fit has ok true, and its doubts are listed in reasons. A
// requested stop leaves by the exception EscapeDuringRun.
FitResult leBailFit(const FitScan& scan, const FitSetup& setup) {
  FitResult result;
  result.profileName = profileName(setup.shape);
  result.asymmetryName = asymmetryName(setup.asymmetry);
  if (std::string problem = checkScan(scan); !problem.empty()) {
    result.problem = problem;
    return result;
  }
  if (scan.twoTheta.empty()) {
    result.problem = "the scan has no points";
    return result;
  }
  if (!(setup.wavelength > 0) || !(setup.a > 0) || (setup.n == 5 && !(setup.c > 0)) || setup.backgroundOrder < 0) {
    result.problem = "the wavelength, the lattice constants and the background order must be positive";
    return result;
  }
  const Layout layout = makeLayout(setup);
  Eigen::VectorXd p = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.names.size()));
  p[layout.a] = setup.a;
  if (layout.c >= 0) p[layout.c] = setup.c;
  p[layout.zero] = setup.zero;
  p[layout.U] = setup.profile.U;
  p[layout.V] = setup.profile.V;
  p[layout.W] = setup.profile.W;
  if (layout.eta >= 0) p[layout.eta] = setup.profile.eta;
  if (layout.P >= 0) p[layout.P] = setup.profile.P;
  if (layout.X >= 0) p[layout.X] = setup.profile.X;
  if (layout.Y >= 0) p[layout.Y] = setup.profile.Y;
  // From 0 the width by qi would have no slope to start from.
  if (layout.qPerp >= 0) p[layout.qPerp] = setup.qPerp != 0 ? setup.qPerp : 1e-3;
  // True marks a value free to move. A held name that the layout lacks ends the fit with a message
  // instead of being ignored.
  std::vector<bool> all(layout.names.size(), true);
  for (const std::string& name : setup.held) {
    const auto at = std::find(layout.names.begin(), layout.names.end(), name);
    if (at == layout.names.end()) {
      result.problem = "there is no value " + name + " to hold in this fit";
      return result;
    }
    all[static_cast<std::size_t>(at - layout.names.begin())] = false;
  }
  const std::size_t nFree = static_cast<std::size_t>(std::count(all.begin(), all.end(), true));
  Model model(scan, setup, layout);

  // The classes with a line in the scan's range, by 2theta, grouped.
  struct Placed {
    std::size_t index;
    double twoTheta;
    double fwhm;
  };
  std::vector<Placed> placed;
  for (std::size_t k = 0; k < setup.classes.size(); ++k) {
    const double t = model.classTwoTheta(setup.classes[k], setup.a, setup.c, setup.wavelength);
    // The angle comes without the zero shift, so the shift is added for the range test. Just the
    // first wavelength is tested: a class whose second line alone falls in the scan is left out.
    if (!std::isfinite(t) || t + setup.zero < model.lo() || t + setup.zero > model.hi()) continue;
    double h = 0, eta = 0;
    model.width(p, std::tan(t / 2 * kRadians), setup.classes[k].parts.qi, h, eta);
    placed.push_back({k, t, h});
  }
  if (placed.empty()) {
    result.problem = "no class of the list has a line in the scan's range, 2theta " + number(model.lo(), 6) + " to " +
                     number(model.hi(), 6) + " degrees";
    return result;
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& x, const Placed& y) { return x.twoTheta < y.twoTheta; });
  std::vector<std::size_t> classes, groupOf;
  std::vector<double> share;
  for (std::size_t j = 0; j < placed.size(); ++j) {
    // A line joins the group of its lower neighbour when the gap is under a quarter of its own
    // FWHM. At FWHM 0.1, lines at 30.00, 30.02, 30.04 and 30.07 have gaps 0.02, 0.02 and 0.03
    // against 0.025, so the fourth starts a new group. Separate intensities for lines this close
    // would be strongly correlated. The grouping then stays fixed for the whole fit.
    if (j == 0 || placed[j].twoTheta - placed[j - 1].twoTheta >= placed[j].fwhm / 4) {
      result.groups.emplace_back();
    }
    result.groups.back().classes.push_back(placed[j].index);
    classes.push_back(placed[j].index);
    groupOf.push_back(result.groups.size() - 1);
  }
  for (std::size_t j = 0; j < classes.size(); ++j) {
    int total = 0;
    // Multiplicities 12 and 24 in one group give shares 1/3 and 2/3; a class with 0 counts as 1,
    // so total cannot be 0.
    for (std::size_t k : result.groups[groupOf[j]].classes) total += std::max(1, setup.classes[k].multiplicity);
    share.push_back(static_cast<double>(std::max(1, setup.classes[classes[j]].multiplicity)) / total);
  }
  const std::size_t nPoints = scan.twoTheta.size();
  const std::size_t nGroups = result.groups.size();
  result.points = nPoints;
  result.refined = nFree + nGroups;
  // With no more points than values the degrees of freedom would be zero, or wrap around as
  // unsigned numbers, and chi2 divides by them.
  if (nPoints <= result.refined) {
    result.problem = "the scan's " + std::to_string(nPoints) + " points are too few for " +
                     std::to_string(result.refined) + " values to refine";
    return result;
  }

  // Start: a flat background at the low counts, every group alike.
  {
    std::vector<double> sorted = scan.counts;
    // Takes the count a fifth of the way up in sorted order, index 200 of 1000, without a full
    // sort. It goes into b0, whose polynomial is 1 everywhere.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 5), sorted.end());
    p[layout.background] = sorted[sorted.size() / 5];
  }
  std::vector<double> intensity(nGroups, 1.0);
  std::vector<double> peakSum, background;
  Eigen::VectorXd weight(static_cast<Eigen::Index>(nPoints));
  for (std::size_t i = 0; i < nPoints; ++i) weight[static_cast<Eigen::Index>(i)] = 1 / scan.sigma[i];

  // Leaves the model's lines, peakSum and background all at the same values, which the sums and
  // the partition count on.
  auto evaluate = [&](const Eigen::VectorXd& values) {
    model.place(values, classes, groupOf, share);
    model.peaks(values, intensity, peakSum);
    model.background(values, background);
  };
  auto weightedSquares = [&]() {
    double sum = 0;
    for (std::size_t i = 0; i < nPoints; ++i) {
      const double r = (scan.counts[i] - peakSum[i] - background[i]) / scan.sigma[i];
      sum += r * r;
    }
    return sum;
  };
  // Le Bail's iteration: the intensities from the scan at the current values.
  auto leBailStep = [&](const Eigen::VectorXd& values) {
    evaluate(values);
    std::vector<double> next = model.partition(values, intensity, peakSum, background);
    double largest = 0;
    for (double v : next) largest = std::max(largest, v);
    // The partition multiplies by the present intensity, so one that reached 0 would stay there
    // for good; the small floor lets a group recover.
    for (std::size_t g = 0; g < nGroups; ++g) intensity[g] = std::max(next[g], 1e-9 * std::max(largest, 1.0));
  };

  // One Levenberg-Marquardt step on the values flagged free, the
  // intensities held; returns the weighted squares after it.
  const int nValues = static_cast<int>(layout.names.size());
  double lambda = 1e-3;
  Eigen::MatrixXd J(static_cast<Eigen::Index>(nPoints), nValues);
  std::vector<double> plus, minus;
  auto jacobian = [&](const Eigen::VectorXd& values, const std::vector<bool>& free) {
    J.setZero();
    for (int j = 0; j < layout.profileEnd; ++j) {
      if (!free[static_cast<std::size_t>(j)]) continue;
      // The lattice constants act strongly on the line positions, so their step is relative, 5e-7
      // for a constant of 5; the other values move by 1e-6. Differences to both sides cancel the
      // error of first order in the step.
      const double step = j == layout.a || j == layout.c ? 1e-7 * values[j] : 1e-6;
      Eigen::VectorXd q = values;
      q[j] = values[j] + step;
      // This moves the model's lines away from values. The curves go to plus and minus, so peakSum
      // survives, but the lines need an evaluate before they are used again.
      model.place(q, classes, groupOf, share);
      model.peaks(q, intensity, plus);
      q[j] = values[j] - step;
      model.place(q, classes, groupOf, share);
      model.peaks(q, intensity, minus);
      for (std::size_t i = 0; i < nPoints; ++i)
        J(static_cast<Eigen::Index>(i), j) = (plus[i] - minus[i]) / (2 * step) / scan.sigma[i];
    }
    for (int k = 0; k <= setup.backgroundOrder; ++k)
      if (free[static_cast<std::size_t>(layout.background + k)])
        J.col(layout.background + k) = model.chebyshev().col(k).cwiseProduct(weight);
  };
  auto lmStep = [&](Eigen::VectorXd& values, const std::vector<bool>& free) {
    evaluate(values);
    const double before = weightedSquares();
    Eigen::VectorXd r(static_cast<Eigen::Index>(nPoints));
    for (std::size_t i = 0; i < nPoints; ++i)
      r[static_cast<Eigen::Index>(i)] = (scan.counts[i] - peakSum[i] - background[i]) / scan.sigma[i];
    jacobian(values, free);
    // J holds derivatives of the calculated curve and r is observed minus calculated, so the
    // solution is added to the values.
    const Eigen::MatrixXd A = J.transpose() * J;
    const Eigen::VectorXd g = J.transpose() * r;
    for (int attempt = 0; attempt < 12; ++attempt) {
      Eigen::MatrixXd damped = A;
      for (int j = 0; j < nValues; ++j) {
        // A held value, or one the curve does not react to, gets a unit row and a zero right side,
        // so its change is 0 and the matrix stays solvable.
        if (!free[static_cast<std::size_t>(j)] || A(j, j) <= 0) {
          damped.row(j).setZero();
          damped.col(j).setZero();
          damped(j, j) = 1;
        } else {
          damped(j, j) += lambda * A(j, j);
        }
      }
      Eigen::VectorXd rhs = g;
      for (int j = 0; j < nValues; ++j)
        if (!free[static_cast<std::size_t>(j)] || A(j, j) <= 0) rhs[j] = 0;
      const Eigen::VectorXd delta = damped.ldlt().solve(rhs);
      Eigen::VectorXd trial = values + delta;
      evaluate(trial);
      const double after = weightedSquares();
      // A NaN or a worse sum is refused and lambda grows tenfold, which shortens the next step.
      // From lambda 1 the twelfth attempt runs with 1e11.
      if (std::isfinite(after) && after <= before) {
        values = trial;
        lambda = std::max(lambda / 10, 1e-12);
        return after;
      }
      lambda *= 10;
    }
    // The last trial left lines and curves at refused values.
    evaluate(values);
    return before;
  };

  // The early stages free just positions and background: with the lines drawn too wide on purpose,
  // free widths would shrink to undo the broadening.
  std::vector<bool> positional(static_cast<std::size_t>(nValues), false);
  for (int j : {layout.a, layout.c, layout.zero})
    if (j >= 0) positional[static_cast<std::size_t>(j)] = all[static_cast<std::size_t>(j)];
  for (int k = 0; k <= setup.backgroundOrder; ++k)
    positional[static_cast<std::size_t>(layout.background + k)] = all[static_cast<std::size_t>(layout.background + k)];

  auto run = [&](const std::vector<bool>& free, int maxCycles) {
    double previous = std::numeric_limits<double>::infinity();
    int quiet = 0;
    for (int cycle = 0; cycle < maxCycles; ++cycle) {
      if (setup.stop.stopRequested()) throw EscapeDuringRun{};
      ++result.cycles;
      leBailStep(p);
      leBailStep(p);
      const double now = lmStep(p, free);
      // At a sum of 1000 an improvement of 1e-4 or less counts as quiet, and so does a rise; three
      // quiet cycles in a row end the run. The first cycle compares with infinity and is not
      // quiet.
      if (previous - now <= 1e-7 * now) {
        if (++quiet >= 3) return true;
      } else {
        quiet = 0;
      }
      previous = now;
    }
    return false;
  };
  // Each stage starts cautiously, from intensities taken at its widths.
  for (double b : kBroadening) {
    model.broadening = b;
    lambda = 1;
    for (int k = 0; k < 5; ++k) leBailStep(p);
    run(positional, 30);
  }
  model.broadening = 1;
  lambda = 1;
  for (int k = 0; k < 5; ++k) leBailStep(p);
  // Forgets floors met in the early stages, so that the reason below speaks for the final run.
  model.clippedWidth = false;
  const bool converged = run(all, setup.maxCycles);
  if (!converged) result.reasons.push_back("not converged in " + std::to_string(setup.maxCycles) + " cycles");
  if (model.clippedWidth) result.reasons.push_back("the FWHM^2 fell below zero at a line");

  // The final state: intensities, curves, figures and uncertainties.
  leBailStep(p);
  evaluate(p);
  // A fresh partition at the final curve; it agrees with the intensities in use as far as the
  // iteration has settled, and the report shows both.
  const std::vector<double> observed = model.partition(p, intensity, peakSum, background);
  double sumAbs = 0, sumY = 0, sumW2 = 0, sumWY2 = 0;
  result.calculated.resize(nPoints);
  result.background = background;
  for (std::size_t i = 0; i < nPoints; ++i) {
    const double yc = peakSum[i] + background[i];
    const double w = 1 / (scan.sigma[i] * scan.sigma[i]);
    result.calculated[i] = yc;
    sumAbs += std::abs(scan.counts[i] - yc);
    sumY += scan.counts[i];
    sumW2 += w * (scan.counts[i] - yc) * (scan.counts[i] - yc);
    sumWY2 += w * scan.counts[i] * scan.counts[i];
  }
  const double freedom = static_cast<double>(nPoints - result.refined);
  result.rp = sumY != 0 ? sumAbs / sumY : 0;
  result.rwp = sumWY2 > 0 ? std::sqrt(sumW2 / sumWY2) : 0;
  result.rexp = sumWY2 > 0 ? std::sqrt(freedom / sumWY2) : 0;
  // A weighted sum of 1200 over 1000 degrees of freedom gives chi2 1.2 and GOF 1.095, which is
  // also Rwp / Rexp.
  result.chi2 = sumW2 / freedom;
  result.gof = std::sqrt(result.chi2);
  // The uncertainties count the groups' intensities as the refined values
  // they are: their correlation with the constants and the profile widens
  // those values' SUs.
  // The normal matrix is formed block by block: the groups' columns are
  // short, and a dense matrix of points by groups would not be.
  jacobian(p, all);
  // jacobian may leave the lines at a shifted value, and groupColumns reads the lines.
  evaluate(p);
  const Eigen::Index nAll = nValues + static_cast<Eigen::Index>(nGroups);
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(nAll, nAll);
  normal.topLeftCorner(nValues, nValues) = J.transpose() * J;
  {
    const auto columns = model.groupColumns(p, nGroups);
    for (std::size_t g = 0; g < nGroups; ++g) {
      const auto& x = columns[g];
      if (x.values.empty()) continue;
      const Eigen::Index column = nValues + static_cast<Eigen::Index>(g);
      const Eigen::Map<const Eigen::VectorXd> values(x.values.data(), static_cast<Eigen::Index>(x.values.size()));
      const Eigen::VectorXd cross = J.middleRows(static_cast<Eigen::Index>(x.from), values.size()).transpose() * values;
      normal.block(0, column, nValues, 1) = cross;
      normal.block(column, 0, 1, nValues) = cross.transpose();
      for (std::size_t h = g; h < nGroups; ++h) {
        const auto& y = columns[h];
        // Columns over points 100 to 199 and 150 to 259 share 150 to 199; groups without common
        // points keep their 0.
        const std::size_t from = std::max(x.from, y.from);
        const std::size_t to = std::min(x.from + x.values.size(), y.from + y.values.size());
        if (y.values.empty() || from >= to) continue;
        double dot = 0;
        for (std::size_t i = from; i < to; ++i) dot += x.values[i - x.from] * y.values[i - y.from];
        normal(column, nValues + static_cast<Eigen::Index>(h)) = dot;
        normal(nValues + static_cast<Eigen::Index>(h), column) = dot;
      }
    }
  }
  // A unit row keeps a held value from making the matrix singular and cuts its ties with the free
  // values, whose uncertainties then treat it as exact.
  for (int j = 0; j < nValues; ++j) {
    if (all[static_cast<std::size_t>(j)]) continue;
    normal.row(j).setZero();
    normal.col(j).setZero();
    normal(j, j) = 1;
  }
  Eigen::VectorXd su = Eigen::VectorXd::Constant(normal.rows(), std::numeric_limits<double>::quiet_NaN());
  // Scaled to a unit diagonal first: the values differ by orders of magnitude.
  Eigen::VectorXd scale = normal.diagonal().cwiseMax(1e-300).cwiseSqrt().cwiseInverse();
  const Eigen::MatrixXd scaled = scale.asDiagonal() * normal * scale.asDiagonal();
  Eigen::FullPivLU<Eigen::MatrixXd> lu(scaled);
  lu.setThreshold(1e-13);
  if (lu.isInvertible()) {
    // Multiplying by scale twice undoes the scaling on the diagonal of the inverse. The chi2
    // factor then adapts the uncertainties to the misfit actually left; when the matrix is
    // singular they stay NaN.
    const Eigen::VectorXd diagonal = lu.inverse().diagonal().cwiseProduct(scale).cwiseProduct(scale);
    su = (diagonal * result.chi2).cwiseAbs().cwiseSqrt();
  } else {
    result.reasons.push_back("the normal matrix is singular: no standard uncertainties");
  }
  // The width by qi enters squared: its sign is no result.
  if (layout.qPerp >= 0) p[layout.qPerp] = std::abs(p[layout.qPerp]);
  for (int j = 0; j < nValues; ++j)
    result.values.push_back(
        {layout.names[static_cast<std::size_t>(j)], p[j], all[static_cast<std::size_t>(j)] ? su[j] : 0.0});
  const double a = p[layout.a];
  const double c = layout.c >= 0 ? p[layout.c] : setup.c;
  for (std::size_t g = 0; g < nGroups; ++g) {
    FitGroup& group = result.groups[g];
    // The lowest line at the start constants stands for the whole group.
    const FitClass& first = setup.classes[group.classes.front()];
    group.d = latticeSpacing(first.parts, a, c);
    group.twoTheta = model.classTwoTheta(first, a, c, setup.wavelength) + p[layout.zero];
    group.observed = observed[g];
    group.calculated = intensity[g];
    group.su = su[nValues + static_cast<Eigen::Index>(g)];
  }
  result.ok = true;
  return result;
}

std::string fitStatusLine(const FitResult& r) {
  std::string out = "status ";
  if (!r.ok) return out + "failed: " + r.problem;
  if (r.reasons.empty()) return out + "ok";
  out += "doubtful: ";
  for (std::size_t i = 0; i < r.reasons.size(); ++i) out += (i > 0 ? "; " : "") + r.reasons[i];
  return out;
}

// Needs the setup the fit was made with, since groups hold indices into its classes. A group's
// line lists the first class's indices and multiplicity, then 2theta, d, qi, observed and
// calculated intensity, and further classes after the word also. A failed fit gives the status
// line alone.
std::string fitReport(const FitSetup& setup, const FitResult& r) {
  std::string out = fitStatusLine(r) + "\r\n";
  if (!r.ok) return out;
  out += "profile " + r.profileName + "\r\n";
  out += "asymmetry " + r.asymmetryName + "\r\n";
  for (const FitValue& v : r.values) out += v.name + " " + number(v.value, 9) + " " + number(v.su, 3) + "\r\n";
  out += "Rp " + number(r.rp, 6) + "\r\n";
  out += "Rwp " + number(r.rwp, 6) + "\r\n";
  out += "Rexp " + number(r.rexp, 6) + "\r\n";
  out += "chi2 " + number(r.chi2, 6) + "\r\n";
  out += "GOF " + number(r.gof, 6) + "\r\n";
  out += "points " + std::to_string(r.points) + " refined " + std::to_string(r.refined) + "\r\n";
  const int n = setup.n;
  for (const FitGroup& g : r.groups) {
    const FitClass& first = setup.classes[g.classes.front()];
    std::string line;
    for (int k = 0; k < n; ++k) line += (k ? " " : "") + std::to_string(first.indices.h[static_cast<std::size_t>(k)]);
    line += " " + std::to_string(first.multiplicity);
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, " %.4f %.5f %.5f %.6g %.6g", g.twoTheta, g.d, first.parts.qi, g.observed,
                  g.calculated);
    line += buffer;
    for (std::size_t x = 1; x < g.classes.size(); ++x) {
      const FitClass& other = setup.classes[g.classes[x]];
      line += "  also";
      for (int k = 0; k < n; ++k) line += " " + std::to_string(other.indices.h[static_cast<std::size_t>(k)]);
      line += " " + std::to_string(other.multiplicity);
    }
    out += line + "\r\n";
  }
  return out;
}

// Needs the scan that was fitted, because calculated and background are read at its point numbers.
// The calculated column includes the background; a failed fit gives an empty string.
std::string fitCsv(const FitScan& scan, const FitResult& r) {
  if (!r.ok) return {};
  std::string out = "two_theta,observed,calculated,background,difference\r\n";
  char buffer[200];
  for (std::size_t i = 0; i < scan.twoTheta.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%.6f,%.6g,%.6g,%.6g,%.6g\r\n", scan.twoTheta[i], scan.counts[i],
                  r.calculated[i], r.background[i], scan.counts[i] - r.calculated[i]);
    out += buffer;
  }
  return out;
}

}  // namespace korvale
