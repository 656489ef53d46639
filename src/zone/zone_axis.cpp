/*
 * Turns the text of a zone axis into three perpendicular unit vectors. parseZoneAxis yields
 * direct-lattice coordinates or, for the in-plane two-fold axes, just the name; zoneFrame then
 * projects the coordinates through D or turns the plan's reference direction, and searches the
 * rows of R for the picture's x axis. Both return an error text, or nothing on success, and write
 * their output argument only on success.
 */
#include "zone/zone_axis.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "text/format.h"

namespace korvale {

namespace {

constexpr double kPi = std::numbers::pi;

std::string axialName(int axialOrder) { return std::to_string(axialOrder); }

std::string quoted(const std::string& text) { return "zone axis '" + text + "'"; }

// The named axes of each kind of run, for the messages.
std::string namedAxes(int n, int axialOrder) {
  if (n == 6) return "5, 3, 2";
  return axialName(axialOrder) + ", 2, 2'";
}

// Shortest text that reads back as the same double, so 1.0 becomes "1" and 0.50 becomes "0.5".
std::string numberText(double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : "?";
}

PhysicalVector scaled(const PhysicalVector& v, double factor) { return {v[0] * factor, v[1] * factor, v[2] * factor}; }

PhysicalVector cross(const PhysicalVector& u, const PhysicalVector& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

}  // namespace

double dot(const PhysicalVector& u, const PhysicalVector& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
double length(const PhysicalVector& u) { return std::sqrt(dot(u, u)); }

std::optional<std::string> parseZoneAxis(const std::string& text, int n, int axialOrder, ZoneAxis& axis) {
  ZoneAxis out;
  out.name = text;
  out.fileLabel = text;
  // Checked first, because n later bounds the writes into the six-element direct array.
  if (n != 5 && n != 6) return quoted(text) + ": the run's dimension is not 5 or 6";
  if (n == 6 && (text == "5" || text == "3" || text == "2")) {
    out.hasDirect = true;
    out.direct[0] = 1;
    if (text != "5") out.direct[1] = 1;
    if (text == "3") out.direct[2] = 1;
    axis = out;
    return std::nullopt;
  }
  // With axial order 1 the text "1" is no name; it falls through to the number list, where a lone
  // value is refused.
  if (n == 5 && text == axialName(axialOrder) && axialOrder != 1) {
    out.hasDirect = true;
    out.direct[4] = 1;
    axis = out;
    return std::nullopt;
  }
  // hasDirect stays false, which sends zoneFrame to the plan; it tells the two axes apart by name.
  if (n == 5 && (text == "2" || text == "2'")) {
    // The direction is taken from the run's plan in zoneFrame.
    if (text == "2'") out.fileLabel = "2prime";
    axis = out;
    return std::nullopt;
  }
  // An explicit direction: n numbers separated by commas.
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    // Without a further comma, find gives npos and min turns it into the text's length, which
    // marks the last part.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, end - start);
    double v = 0;
    const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by the end check;
    // it also accepts "inf" and "nan", hence isfinite. A trailing comma leaves an empty part,
    // refused too.
    if (part.empty() || ec != std::errc() || stop != part.data() + part.size() || !std::isfinite(v))
      return quoted(text) + ": not one of " + namedAxes(n, axialOrder) + " nor " + std::to_string(n) +
             " numbers u1,...,u" + std::to_string(n);
    values.push_back(v);
    if (end == text.size()) break;
    start = end + 1;
  }
  // A lone number is reported as an unknown name rather than a wrong count.
  if (values.size() == 1)
    return quoted(text) + ": not one of " + namedAxes(n, axialOrder) + " nor " + std::to_string(n) +
           " numbers u1,...,u" + std::to_string(n);
  if (static_cast<int>(values.size()) != n)
    return quoted(text) + ": " + std::to_string(values.size()) + " numbers, the run's direct lattice has " +
           std::to_string(n) + " coordinates";
  out.hasDirect = true;
  out.name.clear();
  for (int k = 0; k < n; ++k) {
    out.direct[k] = values[k];
    out.name += (k ? "," : "") + numberText(values[k]);
  }
  out.fileLabel = out.name;
  axis = out;
  return std::nullopt;
}

PhysicalVector physicalDirect(const BasisMatrix& D, int n, const std::array<double, 6>& u, double a, double c) {
  std::array<double, 6> v{};
  // D.e counts from 1 and u and v from 0; row j of D holds basis vector j.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) v[i - 1] += u[j - 1] * D.e[j][i];
  if (n == 5) return {v[0] * a, v[1] * a, v[4] * c};
  return {v[0] * a, v[1] * a, v[2] * a};
}

PhysicalVector physicalReciprocal(const std::array<double, 6>& g, int n, double a, double c) {
  if (n == 5) return {g[0] / a, g[1] / a, g[4] / c};
  return {g[0] / a, g[1] / a, g[2] / a};
}

std::optional<std::string> zoneFrame(const ZoneAxis& axis, const BasisMatrix& D, const BasisMatrix& R, int n,
                                     const RunPlan& plan, double a, double c, ZoneFrame& frame) {
  PhysicalVector beam;
  if (axis.hasDirect) {
    beam = physicalDirect(D, n, axis.direct, a, c);
  } else {
    // The in-plane two-fold axes: along the reference direction (class A) or
    // turned from it by the class-B step.
    const double turn = axis.name == "2'" ? plan.mirrorStepB * kPi / 180 : 0;
    // The angle-sum formulas rotate the reference direction in the plane; a turn of 0 leaves it
    // unchanged.
    const double cs = std::cos(turn), sn = std::sin(turn);
    const ReferenceDirection& r = plan.referenceDirection;
    beam = {r.cos * cs - r.sin * sn, r.sin * cs + r.cos * sn, 0};
  }
  // The scale of the basis, to tell a direction without physical part from one.
  double size = 0;
  for (int j = 1; j <= n; ++j) {
    std::array<double, 6> unit{};
    unit[j - 1] = 1;
    size = std::max(size, length(physicalDirect(D, n, unit, a, c)));
  }
  const double beamLength = length(beam);
  // The limit is relative to the longest projected basis vector, so it does not depend on the
  // lattice's units. The negated comparison also refuses NaN, and "0,0,0,0,0" ends here with
  // length 0.
  if (!(beamLength > 1e-9 * size) || !std::isfinite(beamLength))
    return "zone axis '" + axis.name + "' has no physical part in this basis";
  beam = scaled(beam, 1 / beamLength);
  for (int j = 1; j <= n; ++j) {
    std::array<double, 6> row{};
    for (int i = 1; i <= n; ++i) row[i - 1] = R.e[j][i];
    const PhysicalVector p = physicalReciprocal(row, n, a, c);
    const double along = dot(p, beam);
    // Taking away the part along the unit beam leaves the part perpendicular to it.
    const PhysicalVector across = {p[0] - along * beam[0], p[1] - along * beam[1], p[2] - along * beam[2]};
    const double size = length(across);
    // A vector almost parallel to the beam would leave mostly rounding error as its direction, so
    // the next one is tried; a zero vector fails the strict comparison as well.
    if (size > 1e-6 * length(p)) {
      frame.beam = beam;
      frame.x = scaled(across, 1 / size);
      // Already of unit length, since beam and x are perpendicular unit vectors; x, y and beam
      // form a right-handed set.
      frame.y = cross(beam, frame.x);
      return std::nullopt;
    }
  }
  return "zone axis '" + axis.name + "': the reciprocal basis has no vector across the beam";
}

}  // namespace korvale
