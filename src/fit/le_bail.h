// A Le Bail fit of a measured powder scan: the lattice constants, the zero
// shift, the line profile, its asymmetry and the background refined against
// every point by Levenberg-Marquardt, the intensities of the classes of the
// run's merged list taken from the scan by Le Bail's partition.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "generation/reflection.h"
#include "platform/stop_token.h"
#include "powder/merge.h"
#include "powder/powder_geometry.h"

namespace korvale {

// The points of a scan: ascending 2theta in degrees, counts and their
// standard uncertainties (all positive).
struct FitScan {
  std::vector<double> twoTheta;
  std::vector<double> counts;
  std::vector<double> sigma;
};

// One class of the list to fit: what its d follows from, and how it is named.
struct FitClass {
  IndexVector indices;
  int multiplicity = 0;
  ReflectionParts parts;
};

// The classes of a merged list, in its order.
std::vector<FitClass> fitClasses(const MergedList& merged);

enum class ProfileShape {
  // FWHM^2 = U tan^2 theta + V tan theta + W (degrees 2theta), mixing eta.
  PseudoVoigt,
  // Thompson, Cox & Hastings: H_G^2 = U tan^2 theta + V tan theta + W +
  // P / cos^2 theta, H_L = X tan theta + Y / cos theta; H and eta from the
  // two by their fifth-order formula.
  ThompsonCoxHastings,
};

enum class Asymmetry {
  None,
  // Berar & Baldinozzi: the profile times 1 + (P1 Fa(z) + P2 Fb(z)) / tan theta,
  // z = (2theta - 2theta_k) / FWHM, Fa = 2 z exp(-z^2), Fb = 2 (2 z^2 - 3) Fa.
  BerarBaldinozzi,
};

// "pseudo-Voigt", "Thompson-Cox-Hastings"; "none", "Berar-Baldinozzi".
std::string profileName(ProfileShape shape);
std::string asymmetryName(Asymmetry asymmetry);

// The profile's start values (refined unless fixed below).
struct ProfileStart {
  double U = 0;
  double V = 0;
  double W = 0.01;
  double eta = 0.5;  // pseudo-Voigt
  double P = 0;      // Thompson-Cox-Hastings
  double X = 0;
  double Y = 0.05;
};

struct FitSetup {
  std::vector<FitClass> classes;
  int n = 5;     // 5: a and c refined; 6: a only
  double a = 0;  // start constants (Angstrom)
  double c = 0;
  double zero = 0;  // start zero shift: a line of 2theta_k lies at 2theta_k + zero
  double wavelength = 0;
  // A doublet: the second line at its wavelength with ratio times the first's
  // intensity; 0 for one line.
  double wavelength2 = 0;
  double ratio2 = 0.5;
  ProfileShape shape = ProfileShape::PseudoVoigt;
  ProfileStart profile;
  bool refineP = false;  // TCH's P is usually held at 0: it trades with W
  // A width growing with the internal length: FWHM^2 += (Q_perp qi)^2
  // (degrees 2theta per unit qi), as random phason strain broadens lines.
  bool qiWidth = false;
  double qPerp = 0;  // its start
  Asymmetry asymmetry = Asymmetry::BerarBaldinozzi;
  // Values held at their start, by name ("eta", "zero", "b3", ...): not
  // refined, SU 0, not counted among the refined.
  std::vector<std::string> held;
  int backgroundOrder = 6;  // Chebyshev terms T_0 .. T_N
  int maxCycles = 200;      // of the last stage, every value free (a cycle: Le Bail twice, one step)
  // Asked before every cycle: a stop ends the fit with EscapeDuringRun.
  StopToken stop;
};

// A refined value and its standard uncertainty.
struct FitValue {
  std::string name;
  double value = 0;
  double su = 0;
};

// Classes whose lines lie closer than a quarter of the FWHM (at the start
// values): one intensity, split among them by multiplicity.
struct FitGroup {
  std::vector<std::size_t> classes;  // into FitSetup::classes, by 2theta
  double twoTheta = 0;               // of the first class, at the refined values (zero included)
  double d = 0;
  double observed = 0;    // Le Bail's partition of the scan (counts x degrees)
  double calculated = 0;  // the intensity the calculated curve carries
  double su = 0;          // its standard uncertainty, as a refined value's
};

struct FitResult {
  bool ok = false;
  std::string problem;               // why not ok
  std::vector<std::string> reasons;  // why doubtful (ok but not to be trusted)
  std::string profileName;
  std::string asymmetryName;
  std::vector<FitValue> values;  // a, [c,] zero, profile, asymmetry, b0..bN
  double rp = 0, rwp = 0, rexp = 0, chi2 = 0, gof = 0;
  std::size_t points = 0;
  std::size_t refined = 0;  // P: the values above and the groups' intensities
  int cycles = 0;
  std::vector<FitGroup> groups;
  std::vector<double> calculated;  // per point
  std::vector<double> background;
  // The value of the given name, or null.
  const FitValue* value(const std::string& name) const;
};

// Refines the setup against the scan. Refused (ok false, a problem naming
// it) for a scan of fewer points than values to refine, unequal or unsorted
// arrays, a value not a number, a sigma not positive, a held name the fit
// lacks, and when no class of the list has a line in the scan's range.
// The fit starts with the widths 8, 4 and 2 times the start's, refining only
// the constants, the zero shift and the background, so that start constants
// a few tenths of a percent off still find their lines; then every value is
// refined. Each cycle takes Le Bail's partition twice and one damped
// Gauss-Newton (Levenberg-Marquardt) step on Eigen's dense matrices, with
// the intensities held; it ends when a cycle lowers the weighted squares by
// less than 1e-7 of them three times running. SUs = sqrt(diag((J^T W J)^-1)
// chi2), the groups' intensities counted among the refined values.
FitResult leBailFit(const FitScan& scan, const FitSetup& setup);

// The fit file: "status ok", "status doubtful: REASONS" or "status failed:
// REASON"; then (not for failed) "profile NAME", "asymmetry NAME", one line
// per refined value "NAME VALUE SU", the lines "Rp", "Rwp", "Rexp", "chi2",
// "GOF" with their values, "points N refined P", and one line per group:
// the first class's indices, multiplicity, 2theta, d, qi, I_obs, I_calc,
// then "also" and the indices and multiplicity of each other class; CR LF.
std::string fitReport(const FitSetup& setup, const FitResult& result);
std::string fitStatusLine(const FitResult& result);

// The curve file: a header row "two_theta,observed,calculated,background,
// difference" and one row per point; CR LF. Empty for a failed fit.
std::string fitCsv(const FitScan& scan, const FitResult& result);

}  // namespace korvale
