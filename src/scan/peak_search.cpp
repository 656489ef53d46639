#include "scan/peak_search.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace korvale {

namespace {

using Index = std::ptrdiff_t;

// A parabola through the points (t - t0, y) by weighted least squares:
// y = c0 + c1 u + c2 u^2. False when the points do not fix one.
bool fitParabola(const std::vector<double>& u, const std::vector<double>& y, const std::vector<double>& w,
                 double c[3]) {
  double s[5] = {0, 0, 0, 0, 0}, r[3] = {0, 0, 0};
  for (std::size_t i = 0; i < u.size(); ++i) {
    double p = w[i];
    for (int k = 0; k < 5; ++k) {
      s[k] += p;
      if (k < 3) r[k] += p * y[i];
      p *= u[i];
    }
  }
  // Solve [[s0 s1 s2][s1 s2 s3][s2 s3 s4]] c = r by Cramer's rule.
  auto det3 = [](double a, double b, double cc, double d, double e, double f, double g, double h, double k) {
    return a * (e * k - f * h) - b * (d * k - f * g) + cc * (d * h - e * g);
  };
  const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (!(std::abs(d) > 0)) return false;
  c[0] = det3(r[0], s[1], s[2], r[1], s[2], s[3], r[2], s[3], s[4]) / d;
  c[1] = det3(s[0], r[0], s[2], s[1], r[1], s[3], s[2], r[2], s[4]) / d;
  c[2] = det3(s[0], s[1], r[0], s[1], s[2], r[1], s[2], s[3], r[2]) / d;
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

struct Top {
  double twoTheta;
  double height;
};

// The top of a peak near point k: a parabola over 2 * half + 1 points of
// log(net) (a Gaussian's top is exactly one), or of net where a point is
// not above zero; the window is moved onto the vertex and fitted again.
Top fitTop(const Scan& scan, const std::vector<double>& net, Index k, Index half) {
  const Index n = static_cast<Index>(scan.size());
  Top top{scan.twoTheta[static_cast<std::size_t>(k)], net[static_cast<std::size_t>(k)]};
  std::vector<double> u, y, w;
  for (int round = 0; round < 3; ++round) {
    const Index lo = std::max<Index>(0, k - half), hi = std::min<Index>(n - 1, k + half);
    if (hi - lo < 2) return top;
    const double t0 = scan.twoTheta[static_cast<std::size_t>(k)];
    bool positive = true;
    for (Index i = lo; i <= hi; ++i) positive = positive && net[static_cast<std::size_t>(i)] > 0;
    u.clear();
    y.clear();
    w.clear();
    for (Index i = lo; i <= hi; ++i) {
      const std::size_t j = static_cast<std::size_t>(i);
      const double s = scan.sigma[j];
      u.push_back(scan.twoTheta[j] - t0);
      // The sigma of log(net) is sigma / net.
      y.push_back(positive ? std::log(net[j]) : net[j]);
      w.push_back(positive ? (net[j] * net[j]) / (s * s) : 1 / (s * s));
    }
    double c[3];
    if (!fitParabola(u, y, w, c) || !(c[2] < 0)) return top;
    const double vertex = -c[1] / (2 * c[2]);
    const double lowEdge = scan.twoTheta[static_cast<std::size_t>(lo)] - t0;
    const double highEdge = scan.twoTheta[static_cast<std::size_t>(hi)] - t0;
    if (!(vertex > lowEdge && vertex < highEdge)) return top;
    const double value = c[0] + c[1] * vertex + c[2] * vertex * vertex;
    top = {t0 + vertex, positive ? std::exp(value) : value};
    // The point nearest the vertex; done when the window is centred on it.
    Index nearest = k;
    while (nearest + 1 < n && std::abs(scan.twoTheta[static_cast<std::size_t>(nearest + 1)] - top.twoTheta) <
                                  std::abs(scan.twoTheta[static_cast<std::size_t>(nearest)] - top.twoTheta))
      ++nearest;
    while (nearest > 0 && std::abs(scan.twoTheta[static_cast<std::size_t>(nearest - 1)] - top.twoTheta) <
                              std::abs(scan.twoTheta[static_cast<std::size_t>(nearest)] - top.twoTheta))
      --nearest;
    if (nearest == k) break;
    k = nearest;
  }
  return top;
}

// The width at half the height, walking out from point k over the smoothed
// net curve at most reach degrees; a side that rises again (a neighbour),
// meets the end or goes beyond reach before half gives way to the other side
// doubled, both: nothing (0).
double widthAtHalf(const Scan& scan, const std::vector<double>& smooth, Index k, double height, double reach) {
  const Index n = static_cast<Index>(scan.size());
  const double half = height / 2;
  auto side = [&](Index direction) -> double {
    Index i = k;
    double lowest = smooth[static_cast<std::size_t>(k)];
    for (;;) {
      const Index j = i + direction;
      if (j < 0 || j >= n) return -1;
      if (std::abs(scan.twoTheta[static_cast<std::size_t>(j)] - scan.twoTheta[static_cast<std::size_t>(k)]) > reach)
        return -1;
      const double vi = smooth[static_cast<std::size_t>(i)], vj = smooth[static_cast<std::size_t>(j)];
      if (vj <= half) {
        const double t = (vi - half) / (vi - vj);
        const double ti = scan.twoTheta[static_cast<std::size_t>(i)], tj = scan.twoTheta[static_cast<std::size_t>(j)];
        return std::abs(ti + t * (tj - ti) - scan.twoTheta[static_cast<std::size_t>(k)]);
      }
      if (vj > lowest && vj > vi) return -1;  // rising again: a neighbouring peak
      lowest = std::min(lowest, vj);
      i = j;
    }
  };
  const double left = side(-1), right = side(1);
  if (left >= 0 && right >= 0) return left + right;
  if (left >= 0) return 2 * left;
  if (right >= 0) return 2 * right;
  return 0;
}

// 2theta of the second line for a peak of the first at twoTheta; NaN when
// it has no Bragg angle.
double secondLine(double twoTheta, double lambda1, double lambda2) {
  const double s = lambda2 / lambda1 * std::sin(twoTheta * std::numbers::pi / 360);
  if (!(s < 1)) return std::numeric_limits<double>::quiet_NaN();
  return 360 / std::numbers::pi * std::asin(s);
}

// A pseudo-Voigt of height 1 and width fwhm at dx from its centre.
double pseudoVoigt(double dx, double fwhm, double eta) {
  const double r = 4 * dx * dx / (fwhm * fwhm);
  return eta / (1 + r) + (1 - eta) * std::exp(-std::log(2.0) * r);
}

// The first line's position, height and width of a doublet peak: a pseudo-
// Voigt pair (the second line at its 2theta, ratio times the height) fitted
// to the net counts from 1.5 widths below the first line to 1.5 above the
// second (Levenberg-Marquardt on 2theta, height, width and the mixing).
// Where two lines lie closer than their width the top found lies between
// them; this puts it on the first. The peak stays as it was when the fit
// does not settle near it.
void refineDoublet(const Scan& scan, const std::vector<double>& net, FoundPeak& peak, double lambda1, double lambda2,
                   double ratio, double width) {
  double p[4] = {peak.twoTheta, peak.height, peak.fwhm, 0.5};
  const double start = peak.twoTheta;
  auto model = [&](const double* q, double t) {
    const double second = secondLine(q[0], lambda1, lambda2);
    double y = q[1] * pseudoVoigt(t - q[0], q[2], q[3]);
    if (std::isfinite(second)) y += ratio * q[1] * pseudoVoigt(t - second, q[2], q[3]);
    return y;
  };
  const double second = secondLine(start, lambda1, lambda2);
  if (!std::isfinite(second)) return;
  const auto lo = std::lower_bound(scan.twoTheta.begin(), scan.twoTheta.end(), start - 1.5 * width);
  const auto hi = std::upper_bound(scan.twoTheta.begin(), scan.twoTheta.end(), second + 1.5 * width);
  const std::size_t first = static_cast<std::size_t>(lo - scan.twoTheta.begin());
  const std::size_t last = static_cast<std::size_t>(hi - scan.twoTheta.begin());
  if (last < first + 8) return;
  auto chi2 = [&](const double* q) {
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
      const double d = (net[i] - model(q, scan.twoTheta[i])) / scan.sigma[i];
      sum += d * d;
    }
    return sum;
  };
  double lambda = 1e-3;
  double current = chi2(p);
  const double steps[4] = {1e-4 * width, 1e-4 * std::max(peak.height, 1.0), 1e-4 * width, 1e-4};
  for (int iteration = 0; iteration < 30; ++iteration) {
    Eigen::Matrix4d normal = Eigen::Matrix4d::Zero();
    Eigen::Vector4d gradient = Eigen::Vector4d::Zero();
    for (std::size_t i = first; i < last; ++i) {
      const double t = scan.twoTheta[i], w = 1 / (scan.sigma[i] * scan.sigma[i]);
      const double y = model(p, t);
      Eigen::Vector4d j;
      for (int k = 0; k < 4; ++k) {
        double q[4] = {p[0], p[1], p[2], p[3]};
        q[k] += steps[k];
        j(k) = (model(q, t) - y) / steps[k];
      }
      normal += w * j * j.transpose();
      gradient += w * j * (net[i] - y);
    }
    Eigen::Matrix4d damped = normal;
    for (int k = 0; k < 4; ++k) damped(k, k) *= 1 + lambda;
    const Eigen::Vector4d delta = damped.ldlt().solve(gradient);
    if (!delta.allFinite()) return;
    double q[4] = {p[0] + delta(0), p[1] + delta(1), p[2] + delta(2), std::clamp(p[3] + delta(3), 0.0, 1.0)};
    if (!(q[1] > 0 && q[2] > 0.2 * width)) {
      lambda *= 10;
      continue;
    }
    const double trial = chi2(q);
    if (trial < current) {
      const bool settled = current - trial < 1e-8 * current;
      std::copy(q, q + 4, p);
      current = trial;
      lambda = std::max(lambda / 10, 1e-7);
      if (settled) break;
    } else {
      lambda *= 10;
      if (lambda > 1e8) break;
    }
  }
  if (!(std::abs(p[0] - start) < width && p[2] > 0.3 * width && p[2] < 3 * width)) return;
  peak.twoTheta = p[0];
  peak.height = p[1];
  peak.fwhm = p[2];
}
}  // namespace

PeakSearch findPeaks(const Scan& scan, const PeakSearchOptions& options) {
  PeakSearch result;
  const Index n = static_cast<Index>(scan.size());
  if (n < 3) return result;
  const double step = (scan.twoTheta.back() - scan.twoTheta.front()) / static_cast<double>(n - 1);
  result.fwhm = options.fwhm > 0 ? options.fwhm : estimateFwhm(scan);
  result.background = fitBackground(scan, options.backgroundOrder, result.fwhm);
  // The width the windows follow.
  const double width = std::min(result.fwhm, kMaxWidthSteps * step);
  const std::vector<double> bg = backgroundCurve(result.background, scan.twoTheta);
  std::vector<double> net(scan.size());
  for (std::size_t i = 0; i < scan.size(); ++i) net[i] = scan.counts[i] - bg[i];

  // The second derivative of a quadratic over 2m + 1 points, in units of
  // the step: 2 sum (j^2 - M) y_j / sum (j^2 - M)^2, M the mean of j^2.
  const Index m = std::max<Index>(2, std::lround(0.5 * width / step));
  const double meanSquare = static_cast<double>(m * (m + 1)) / 3;
  std::vector<double> weight(static_cast<std::size_t>(2 * m + 1));
  for (Index j = -m; j <= m; ++j) weight[static_cast<std::size_t>(j + m)] = static_cast<double>(j * j) - meanSquare;
  std::vector<double> z(scan.size(), 0.0);
  for (Index i = m; i + m < n; ++i) {
    double d2 = 0, variance = 0;
    for (Index j = -m; j <= m; ++j) {
      const std::size_t p = static_cast<std::size_t>(i + j);
      const double c = weight[static_cast<std::size_t>(j + m)];
      d2 += c * net[p];
      variance += c * c * scan.sigma[p] * scan.sigma[p];
    }
    // The common factor 2 / sum (j^2 - M)^2 cancels in the ratio.
    z[static_cast<std::size_t>(i)] = variance > 0 ? -d2 / std::sqrt(variance) : 0;
  }
  std::vector<double> smooth(scan.size());
  for (Index i = 0; i < n; ++i) {
    const Index lo = std::max<Index>(0, i - 1), hi = std::min<Index>(n - 1, i + 1);
    double sum = 0;
    for (Index j = lo; j <= hi; ++j) sum += net[static_cast<std::size_t>(j)];
    smooth[static_cast<std::size_t>(i)] = sum / static_cast<double>(hi - lo + 1);
  }

  const Index topHalf = std::max<Index>(1, std::lround(0.35 * width / step));
  std::vector<FoundPeak> found;

  for (Index i = m; i + m < n; ++i) {
    const double zi = z[static_cast<std::size_t>(i)];
    if (!(zi > options.threshold)) continue;
    // The most negative second derivative of its neighbourhood (the first of equals).
    bool best = true;
    for (Index j = std::max<Index>(0, i - m); j <= std::min<Index>(n - 1, i + m) && best; ++j)
      best = j == i || (j < i ? z[static_cast<std::size_t>(j)] < zi : z[static_cast<std::size_t>(j)] <= zi);
    if (!best) continue;
    // The highest point nearby, then its top.
    Index k = i;
    for (Index j = std::max<Index>(0, i - m); j <= std::min<Index>(n - 1, i + m); ++j)
      if (smooth[static_cast<std::size_t>(j)] > smooth[static_cast<std::size_t>(k)]) k = j;
    const Top top = fitTop(scan, net, k, topHalf);
    // It stands above its surroundings, the points between one and two
    // widths away on each side (above the background alone, a noise top on
    // a strong peak's tail would pass).
    const double sigmaTop = scan.sigma[static_cast<std::size_t>(k)];
    double level = 0, levelVariance = 0;
    int sides = 0;
    for (Index direction : {Index{-1}, Index{1}}) {
      double sum = 0, variance = 0;
      int count = 0;
      for (Index j = k + direction; j >= 0 && j < n; j += direction) {
        const double d = std::abs(scan.twoTheta[static_cast<std::size_t>(j)] - top.twoTheta);
        if (d > 2 * width) break;
        if (d < width) continue;
        sum += net[static_cast<std::size_t>(j)];
        variance += scan.sigma[static_cast<std::size_t>(j)] * scan.sigma[static_cast<std::size_t>(j)];
        ++count;
      }
      if (count == 0) continue;
      level += sum / count;
      levelVariance += variance / (static_cast<double>(count) * count);
      ++sides;
    }
    if (sides > 0) {
      level /= sides;
      levelVariance /= static_cast<double>(sides * sides);
    }
    const double standing = top.height - level;
    if (!(standing > options.threshold * std::sqrt(sigmaTop * sigmaTop + levelVariance))) continue;
    // And above the background: a dip beside it does not make a peak.
    if (!(top.height > options.threshold * sigmaTop)) continue;
    double halfWidth = widthAtHalf(scan, smooth, k, top.height, 3 * width);
    if (!(halfWidth > 0)) halfWidth = width;
    // Far narrower than the widths looked for: a spike of the noise; far
    // wider: a bump of the background.
    if (halfWidth < 0.4 * width || halfWidth > 5 * width) continue;
    found.push_back({top.twoTheta, top.height, halfWidth, zi});
  }
  // Two candidates on one top are one peak, the stronger.
  std::sort(found.begin(), found.end(), [](const FoundPeak& a, const FoundPeak& b) { return a.twoTheta < b.twoTheta; });
  std::vector<FoundPeak> peaks;
  for (const FoundPeak& p : found) {
    if (!peaks.empty() && p.twoTheta - peaks.back().twoTheta < std::max(0.5 * width, step)) {
      if (p.height > peaks.back().height) peaks.back() = p;
      continue;
    }
    peaks.push_back(p);
  }
  // A weaker peak where a stronger one's second line falls is that line.
  if (options.radiation.size() >= 2 && options.radiation[0].wavelength > 0 && options.radiation[1].wavelength > 0) {
    const double l1 = options.radiation[0].wavelength, l2 = options.radiation[1].wavelength;
    const double ratio = options.radiation[0].relativeIntensity > 0
                             ? options.radiation[1].relativeIntensity / options.radiation[0].relativeIntensity
                             : 0;
    const double tolerance = std::max(0.5 * width, 1.5 * step);
    std::vector<bool> shoulder(peaks.size(), false);
    // The peaks ascend: those near a second line by bisection.
    auto before = [](const FoundPeak& p, double t) { return p.twoTheta < t; };
    for (std::size_t q = 0; q < peaks.size(); ++q) {
      const double at = secondLine(peaks[q].twoTheta, l1, l2);
      if (!std::isfinite(at)) continue;
      for (auto p = std::lower_bound(peaks.begin(), peaks.end(), at - tolerance, before);
           p != peaks.end() && p->twoTheta < at + tolerance; ++p) {
        const std::size_t i = static_cast<std::size_t>(p - peaks.begin());
        if (i != q && p->height < peaks[q].height) shoulder[i] = true;
      }
    }
    std::vector<FoundPeak> kept;
    for (std::size_t p = 0; p < peaks.size(); ++p)
      if (!shoulder[p]) kept.push_back(peaks[p]);
    peaks.swap(kept);
    for (FoundPeak& peak : peaks) refineDoublet(scan, net, peak, l1, l2, ratio, width);
    std::sort(peaks.begin(), peaks.end(),
              [](const FoundPeak& a, const FoundPeak& b) { return a.twoTheta < b.twoTheta; });
  }
  result.peaks = std::move(peaks);
  return result;
}

std::string peakListText(const std::vector<FoundPeak>& peaks, const std::vector<std::string>& comments) {
  std::string text;
  for (std::string line : comments) {
    // A comment stays one line.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    text += "# " + line + "\n";
  }
  text += "# 2theta height FWHM\n";
  char buffer[96];
  for (const FoundPeak& p : peaks) {
    std::snprintf(buffer, sizeof buffer, "%.4f %.1f %.4f\n", p.twoTheta, p.height, p.fwhm);
    text += buffer;
  }
  return text;
}

}  // namespace korvale
