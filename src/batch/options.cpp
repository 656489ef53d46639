/*
 * Turns the command line of the batch program into a BatchOptions value, builds the help text, and
 * carries the options that stand for run parameters into a RunParameters. One static table
 * describes the options, and parsing, the checks between options and the help all read it, so a
 * new row is accepted and documented at once. parseBatchArguments() finds the row of each argument
 * and lets the row's take function check and store the value; rules between options are tested
 * only after the last argument. applyParameterOptions() is a separate, later step, because a group
 * symbol can be resolved only with the space group table at hand. Failures travel as message
 * strings, and an empty optional means success.
 */
#include "batch/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "powder/indexing.h"
#include "scan/background.h"
#include "scan/wavelengths.h"
#include "spacegroups/group_symbol.h"
#include "structure/model_powder.h"
#include "text/format.h"
#include "zone/zone_pattern.h"

namespace korvale {

namespace {

using Taken = std::optional<std::string>;  // what is wrong with a value, or nothing

// One option of the command line.
struct OptionRow {
  // Other rows refer to this one by this exact text in needs, orWith and excludes, so a renamed
  // option has to be renamed there too. The rows use designated initializers: the fields of a row
  // must follow the order of declaration here, and a field left out keeps the default given here.
  const char* name;             // "--tolerance"
  const char* alias = nullptr;  // a short form ("-h"), or none
  const char* value = nullptr;  // the value's name in the help, or none for a flag
  bool valueOptional = false;   // the value may be left out (then the next argument is not it)
  // Takes the option and its value (none when missing) into the options:
  // what is wrong, or nothing.
  Taken (*take)(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& options) = nullptr;
  // A function and not a fixed text, so that the help formats the value the defaults really have
  // at the time it is built.
  std::string (*shownDefault)() = nullptr;  // put where the help says {default}
  // Besides the check, this decides the place in the usage lines: the option is shown inside the
  // brackets of the one named here and gets no entry of its own at the top level.
  const char* needs = nullptr;              // the option it goes with
  // Read by the check only; the usage lines show the option just once, under its needs.
  const char* orWith = nullptr;             // another option it may go with instead
  // Enough on one of the two rows: the check asks whether both options were given, so the order on
  // the command line does not matter.
  const char* excludes = nullptr;           // an option it cannot be given with
  const char* needsText = nullptr;          // how that is told, when not "NAME goes with NEEDS"
  // Also gives the option a usage line of its own after the others. The arguments are counted to
  // enforce it.
  bool excludesOthers = false;              // takes no other argument but the help's
  // Lines are separated by \n with none after the last one, since indented() ends each line
  // itself.
  const char* help = "";                    // its lines, as the help shows them 16 columns in
};

// A number that is the whole text, finite.
bool wholeNumber(const std::string& text, double& value) {
  // strtod stops at the first character it cannot use, so the end pointer tells whether the text
  // was used up: "1.5x" stops at the x and is refused, "1e3" is 1000. The value is written even
  // when the answer is false, so callers must look at the answer first.
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The empty text needs its own test, because strtod then leaves the end pointer at the start,
  // which is also the end. The last test refuses "inf" and "nan", which strtod reads, and numbers
  // too large for a double.
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// A number option's value as its rule takes it; otherwise what is wrong.
Taken numberOption(const std::optional<std::string>& value, std::string_view name, std::string_view what,
                   CheckedValue<double> (*rule)(double), std::optional<double>& into) {
  // A missing value becomes the empty text, which wholeNumber() refuses, so "--tolerance" as the
  // last argument and "--tolerance=" end in the same message.
  const std::string text = value.value_or("");
  double number = 0;
  // The rule is asked only about a number that was read in full. On failure the option's field
  // keeps what it held.
  if (!wholeNumber(text, number) || !rule(number).ok())
    return std::string(name) + " needs " + std::string(what) + ", not \"" + text + "\"";
  into = number;
  return std::nullopt;
}

// U,V,W: three numbers separated by commas.
Taken widthOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& options) {
  // Traced for "0.1,-0.05,0.02": the commas are at 3 and 9, so the pieces start at 0, 4 and 10 and
  // the last one runs to the end, 14.
  const std::string text = value.value_or("");
  double uvw[3] = {0, 0, 0};
  std::size_t start = 0;
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k) {
    // The third piece takes all the rest instead of looking for a comma, so a fourth number is
    // caught: "1,2,3,4" leaves "3,4", which is no whole number text.
    const std::size_t comma = k < 2 ? text.find(',', start) : text.size();
    ok = comma != std::string::npos && wholeNumber(text.substr(start, comma - start), uvw[k]);
    // After a comma that was not found this wraps round to 0, which does no harm as ok is then
    // false and the loop ends. After a found comma, start is at most the length of the text, so
    // substr() stays in range even for "1,2,".
    start = comma + 1;
  }
  const PeakWidth width{uvw[0], uvw[1], uvw[2]};
  // The three numbers are judged together, since whether the width is positive at every angle
  // depends on all of them and not on one alone.
  if (!ok || !checkPeakWidth(width).ok())
    return std::string(row.name) + " needs U,V,W giving a positive width at every angle (W > 0), not \"" + text + "\"";
  options.width = width;
  return std::nullopt;
}

// A number of the zone-axis pattern, as the pattern's own rule takes it: set
// into an otherwise default request, which must then be usable.
Taken zoneNumberOption(const std::optional<std::string>& value, std::string_view name, std::string_view what,
                       double ZoneRequest::*field, std::optional<double>& into) {
  // The field pointer chooses which number of the request is tried, so one function serves the
  // options of the pattern that take a number. Each value is judged beside the defaults of the
  // other fields, not beside other options of the same command line.
  const std::string text = value.value_or("");
  double number = 0;
  ZoneRequest request;
  if (wholeNumber(text, number)) request.*field = number;
  // The number is tested again because a text that is no number leaves the request at its
  // defaults, and their being usable must not let the text through.
  if (!wholeNumber(text, number) || zoneRequestProblem(request))
    return std::string(name) + " needs " + std::string(what) + ", not \"" + text + "\"";
  into = number;
  return std::nullopt;
}

std::string shownReal(double value, int decimals) { return formatFixed(value, 0, decimals); }

// A real the configuration file can store (five decimals in a float):
// positive where it must be.
Taken parameterNumber(const OptionRow& row, const std::optional<std::string>& value, bool positive,
                      std::optional<double>& into) {
  const std::string text = value.value_or("");
  double number = 0;
  // Written as !(number > 0) so that zero is refused along with the negative numbers. The bound of
  // 1e7 applies to the size, so -2e7 fails as well, and it keeps the later conversion to float far
  // from overflow.
  if (!wholeNumber(text, number) || std::fabs(number) > 1e7 || (positive && !(number > 0)))
    return std::string(row.name) + " needs " + (positive ? "a positive number" : "a number") + ", not \"" + text + "\"";
  into = number;
  return std::nullopt;
}

// A whole number from low to high.
bool wholeInteger(const std::string& text, long low, long high, int& into) {
  // Reads by way of a double, so "3.0" and "1e2" count as the whole numbers 3 and 100, while "2.5"
  // differs from its floor and is refused.
  double number = 0;
  if (!wholeNumber(text, number) || number != std::floor(number) || number < low || number > high) return false;
  // The range test comes before this cast, as converting a double outside the range of int is
  // undefined. The bounds passed in must therefore themselves fit an int.
  into = static_cast<int>(number);
  return true;
}

// Only an empty or blank text is refused here. Whether it is a slot or a symbol, and whether the
// symbol exists, is settled in applyParameterOptions(), which has the table.
Taken groupOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
  const std::string text = trimBlanks(value.value_or(""));
  if (text.empty()) return std::string(row.name) + " needs a slot number or a space group symbol";
  o.parameters.group = text;
  return std::nullopt;
}

// Cuts the text at blanks and checks each piece. For "4  4 2" the pieces start at 0, 3 and 5,
// since runs of blanks are skipped, and the count ends at 3. An empty or blank text never enters
// the loop and fails through the count of 0.
Taken ordersOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
  const std::string text = value.value_or("");
  std::size_t count = 0;
  bool ok = true;
  for (std::size_t at = text.find_first_not_of(' '); at != std::string::npos && ok;
       at = text.find_first_not_of(' ', at)) {
    // The last piece has no blank after it; find() then gives npos and min() turns that into the
    // length of the text. The next search starts there, finds nothing and ends the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    int order = 0;
    ok = wholeInteger(text.substr(at, end - at), 0, 32767, order);
    ++count;
    at = end;
  }
  if (!ok || count == 0 || count > 6)
    return std::string(row.name) + " needs one to six whole numbers from 0 to 32767 separated by blanks, not \"" +
           text + "\"";
  // The text is stored, not the numbers, because the run parameters hold the orders as one text,
  // maxOrderText. The pieces were read only to check them.
  o.parameters.orders = trimBlanks(text);
  return std::nullopt;
}

Taken wavelengthOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
  const std::string text = value.value_or("");
  // Names are tried before numbers, so the text is read as a number only when radiationNamed()
  // does not know it.
  if (std::optional<std::vector<WavelengthLine>> lines = radiationNamed(text)) {
    // A run has one wavelength: a doublet's name stands for its K-alpha1.
    o.parameters.wavelength = lines->front().wavelength;
    // Kept only when the name has more than one line, as a sign that one of them was chosen; a
    // single line's name leaves it unset. applyParameterOptions() does not use it, it copies just
    // the wavelength.
    if (lines->size() > 1) o.parameters.doublet = text;
    return std::nullopt;
  }
  double number = 0;
  // Checked again here and not through parameterNumber(), because the message has to offer the
  // names of the lines as well.
  if (!wholeNumber(text, number) || !(number > 0) || number > 1e7)
    return std::string(row.name) + " needs a positive number of Angstrom or one of " + radiationNames() + ", not \"" +
           text + "\"";
  o.parameters.wavelength = number;
  return std::nullopt;
}

// Cuts at the first comma, so "10,20,30" leaves "20,30" for the upper limit and is refused. "5,60"
// gives 5 and 60; "30,30" fails, as the lower limit must be truly below the upper one.
Taken thetaOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
  const std::string text = value.value_or("");
  const std::size_t comma = text.find(',');
  double low = 0, high = 0;
  if (comma == std::string::npos || !wholeNumber(text.substr(0, comma), low) ||
      !wholeNumber(text.substr(comma + 1), high) || low < 0 || !(low < high) || high > 90)
    return std::string(row.name) + " needs MIN,MAX: degrees with 0 <= MIN < MAX <= 90, not \"" + text + "\"";
  // Both limits are stored together and only after both passed, so the options hold either a
  // complete range or none.
  o.parameters.thetaMin = low;
  o.parameters.thetaMax = high;
  return std::nullopt;
}

// The data file's name: a name in DATA, never a path.
Taken outputOption(const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
  // The separators of both path styles and the colon are refused on every platform, and "." and
  // ".." because they name folders. A name with blanks at its ends is refused instead of trimmed,
  // so the file gets exactly the name that was typed, or none.
  const std::string text = value.value_or("");
  if (text.empty() || text.size() > 255 || text.find_first_of("/\\:") != std::string::npos || text == "." ||
      text == ".." || text != trimBlanks(text))
    return std::string(row.name) + " needs a file name without a folder, not \"" + text + "\"";
  o.parameters.output = text;
  return std::nullopt;
}

// The table: the help lists the options in this order, and the checks
// between options are made in it.
const OptionRow kOptions[] = {
    {.name = "--exhaustive",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       // The lambdas in this table capture nothing, which lets them convert to the plain function
       // pointer of the row. The written return type is needed where a body returns std::nullopt:
       // without it the type would be deduced as nullopt_t and the conversion would fail.
       o.exhaustive = true;
       return std::nullopt;
     },
     .help = "visit every index vector inside the maximum orders instead of\n"
             "only those the theta and qi limits can accept; the files are\n"
             "the same, it is only much slower (for checking)"},
    {.name = "--merge",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.merge = true;
       return std::nullopt;
     },
     .help = "also write DATA\\<base name>.merged.csv: the reflections\n"
             "grouped into classes of equivalent ones (the Laue class of\n"
             "the space group), one row per class with its multiplicity,\n"
             "theta, 2theta, d and qi"},
    {.name = "--match",
     .value = "PEAKS",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // No value means that --match was the last argument, an empty one that it was given as
       // "--match=" or as an empty argument. The file is not opened here, only its name is kept.
       if (!value || value->empty()) return std::string(row.name) + " needs the name of a peak file";
       o.peaks = *value;
       return std::nullopt;
     },
     .help = "index an observed powder pattern: PEAKS holds one 2theta in\n"
             "degrees per line (the line's first number, its second the\n"
             "peak's height where given; blank lines and lines starting\n"
             "with # are skipped). Writes the merged list\n"
             "and DATA\\<base name>.match.txt: a (and c) and the zero shift\n"
             "refined by least squares, then each peak with its reflection"},
    {.name = "--tolerance",
     .value = "DEG",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           // The address of the field is chosen here and the limits live in the rule function, so
           // a changed limit needs the wording here and in the help changed with it.
           return numberOption(value, row.name, "a positive number of degrees", checkTolerance, o.tolerance);
         },
     .shownDefault = [] { return shownReal(IndexingOptions{}.tolerance, 2); },
     .needs = "--match",
     .orWith = "--index",
     .help = "how far (degrees 2theta) a reflection may lie from a peak to\n"
             "be a candidate for it (default {default}); goes with --match"},
    {.name = "--search",
     .value = "PERCENT",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return numberOption(value, row.name, "a per cent from 0 to 50", checkSearchPercent, o.search);
         },
     .shownDefault = [] { return shownReal(IndexingOptions{}.searchPercent, 0); },
     .needs = "--match",
     .orWith = "--index",
     .help = "first search a (and c) within +-PERCENT % of the configured\n"
             "values (default {default}, at most 50; 0: refine from them only)"},
    {.name = "--zero",
     .value = "DEG",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return numberOption(value, row.name, "a number of degrees", checkFixedZero, o.zero);
         },
     .needs = "--match",
     .orWith = "--index",
     .help = "fix the zero shift at DEG degrees instead of refining it"},
    {.name = "--d-spacings",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.dSpacings = true;
       return std::nullopt;
     },
     .needs = "--match",
     .help = "PEAKS lists d in Angstrom (turned into 2theta at the\n"
             "configured wavelength) instead of 2theta"},
    {.name = "--rank-groups",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.rankGroups = true;
       return std::nullopt;
     },
     .needs = "--match",
     .orWith = "--index",
     .help = "also match the pattern for every space group of the table\n"
             "that fits the matrix, refined from the best solution, and\n"
             "write DATA\\<base name>.groups.txt, best first"},
    {.name = "--scan",
     .value = "FILE",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       if (!value || value->empty()) return std::string(row.name) + " needs the name of a scan file";
       o.scan = *value;
       return std::nullopt;
     },
     .excludes = "--match",
     .help = "a measured powder scan: per line 2theta in degrees, the\n"
             "intensity and optionally its sigma (.xy, .xye, .dat, CSV; blank\n"
             "lines, lines starting with # and one header row are skipped), or\n"
             "a PANalytical .xrdml file; the intensities are counts unless\n"
             "--sigma says otherwise. Read and checked before the run; writes\n"
             "the merged list"},
    {.name = "--sigma",
     .value = "unit|sqrt",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // The comparison is exact, so "Unit" is refused, and a missing value is the empty text and
       // falls through to the message.
       const std::string text = value.value_or("");
       if (text == "unit") o.sigma = ScanSigma::unit;
       else if (text == "sqrt") o.sigma = ScanSigma::sqrt;
       else return std::string(row.name) + " needs unit or sqrt, not \"" + text + "\"";
       return std::nullopt;
     },
     .needs = "--scan",
     .help = "the sigma of a scan that gives none and is not counts: unit\n"
             "(1 for every point) or sqrt (the square root of the\n"
             "intensity, at least 1); a sigma column always wins"},
    {.name = "--background",
     .value = "N",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       const std::string text = value.value_or("");
       double number = 0;
       // The limit is named by its constant in both the test and the message, so the two change
       // together. The range is tested before the cast to int below.
       if (!wholeNumber(text, number) || number != std::floor(number) || number < 0 || number > kMaxBackgroundOrder)
         return std::string(row.name) + " needs a whole number from 0 to " + std::to_string(kMaxBackgroundOrder) +
                ", not \"" + text + "\"";
       o.background = static_cast<int>(number);
       return std::nullopt;
     },
     .shownDefault = [] { return std::to_string(kDefaultBackgroundOrder); },
     .needs = "--scan",
     .help = "the scan's background: a Chebyshev polynomial of order N\n"
             "in 2theta (default {default}), started from SNIP clipping"},
    {.name = "--find-peaks",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.findPeaks = true;
       return std::nullopt;
     },
     .needs = "--scan",
     .help = "write the peaks of the scan less its background to\n"
             "DATA\\<base name>.peaks.txt, \"2theta height FWHM\" per line,\n"
             "the format --match reads"},
    {.name = "--index",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.index = true;
       return std::nullopt;
     },
     .needs = "--scan",
     .help = "index the peaks found in the scan exactly as --match indexes\n"
             "a peak file, writing the same match file; --tolerance,\n"
             "--search, --zero and --rank-groups go with it as with --match"},
    {.name = "--fit",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.fit = true;
       return std::nullopt;
     },
     .needs = "--scan",
     .help = "a Le Bail fit of the scan against the run's merged list: a\n"
             "(and c), the zero shift, the profile (pseudo-Voigt), its\n"
             "asymmetry, the background and the classes' intensities refined\n"
             "against every point (from the constants --index finds, when\n"
             "given); writes DATA\\<base name>.fit.txt (status, values and\n"
             "SUs, Rp, Rwp, Rexp, chi2, GOF, the classes), .fit.csv and the\n"
             "plot .fit.png and .fit.pdf"},
    {.name = "--model",
     .value = "FILE",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       if (!value || value->empty()) return std::string(row.name) + " needs the name of a model file";
       o.model = *value;
       return std::nullopt;
     },
     .help = "a structure model (atomic surfaces of the cell, one \"atom\"\n"
             "line each): writes the merged list with the columns abs_F\n"
             "(|F| of the listed member) and intensity (Lorentz-polarisation\n"
             "times the sum of |F|^2 over the class, largest 100); with\n"
             "--match a peak of a class below 1 % of the strongest is\n"
             "marked weak in the match file"},
    {.name = "--simulate",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.simulate = true;
       return std::nullopt;
     },
     .needs = "--model",
     .help = "with --model: also write DATA\\<base name>.pattern.csv, a\n"
             "simulated powder pattern (pseudo-Voigt peaks), and its\n"
             "pictures DATA\\<base name>.pattern.png and .pattern.pdf;\n"
             "with --match drawn at the refined a, c and zero (at the\n"
             "configured ones when the match fails)"},
    {.name = "--step",
     .value = "DEG",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return numberOption(value, row.name, "a step from 0.0001 to 10 degrees", checkPatternStep, o.step);
         },
     .shownDefault = [] { return shownReal(SimulationRequest{}.stepDeg, 2); },
     .needs = "--simulate",
     .needsText = "--step and --fwhm go with --simulate",
     .help = "the pattern's step in degrees 2theta (default {default})"},
    {.name = "--fwhm",
     .value = "U,V,W",
     .take = widthOption,
     .shownDefault =
         [] {
           // A default PeakWidth is the source, so the help follows the struct. A term of exactly
           // 0 is shown as "0" and not with two decimals; terms of 0, 0 and 0.25 would read
           // "0,0,0.25", the form --fwhm takes.
           const PeakWidth w;
           auto shown = [](double x) { return x == 0 ? std::string("0") : shownReal(x, 2); };
           return shown(w.u) + "," + shown(w.v) + "," + shown(w.w);
         },
     .needs = "--simulate",
     .needsText = "--step and --fwhm go with --simulate",
     .help = "peak width: FWHM^2 = U tan^2 theta + V tan theta + W, in\n"
             "degrees 2theta (default {default})"},
    {.name = "--no-wait",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.noWait = true;
       return std::nullopt;
     },
     .help = "when another run is writing in this directory, end at once\n"
             "(exit 75) instead of waiting for it to end"},
    {.name = "--init",
     .value = "DIR",
     .valueOptional = true,
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // No value at all is allowed and means the current directory. An empty one is refused and
       // not taken for ".", since it may come from a variable that was not set and would prepare
       // the wrong place.
       if (value && value->empty()) return std::string(row.name) + "= needs the name of a directory";
       o.init = value.value_or(".");
       return std::nullopt;
     },
     .excludesOthers = true,
     .help = "run nothing: prepare DIR (default: the current directory;\n"
             "created when missing) as a working directory. Copies the\n"
             "shipped files into SYSTEM\\ (the space group table, the\n"
             "matrices and a default configuration), the per-system\n"
             "tables into tables\\ and the structure models into models\\,\n"
             "and creates DATA, XYZ and PS; a file already there is kept\n"
             "as it is. Prints one line per file and folder"},
    {.name = "--help",
     .alias = "-h",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       // Only noted: parsing goes on, so an unknown argument, a bad value or a rule between
       // options broken on the same command line is still reported as an error. The one rule that
       // --help and --version lift is that --init takes no other argument.
       o.help = true;
       return std::nullopt;
     },
     .help = "show this text"},
    {.name = "--zone",
     .value = "AXIS",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // Any text that is not empty passes, because the axes allowed depend on the basis of the
       // run, which is not known while the arguments are read.
       if (!value || value->empty()) return std::string(row.name) + " needs a zone axis";
       o.zone = *value;
       return std::nullopt;
     },
     .help = "also write the zone-axis electron diffraction pattern of the\n"
             "run: DATA\\<base name>.zone-AXIS.csv (every spot: indices, gx,\n"
             "gy in 1/A in the picture's frame, |g|, qi, excitation error,\n"
             "intensity, in the plane normal to the beam), its pictures\n"
             ".zone-AXIS.png and .zone-AXIS.pdf, and the beam's and the\n"
             "picture's directions on standard output. AXIS: 5, 3 or 2 for\n"
             "the icosahedral basis; 10, 8 or 12 (the periodic axis), 2 or\n"
             "2' (2prime in the file names) for the axial ones; or\n"
             "u1,...,un, a direction of the direct lattice. The spots: the\n"
             "run's group, orders and qi limit (not its theta limits) with\n"
             "|g| up to --g-max and an excitation error below --excitation;\n"
             "with --model kinematic intensities (electron scattering\n"
             "factors), without one the layer plot's disc sizes"},
    {.name = "--g-max",
     .value = "G",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           // The pointer to member picks the field that is set in the trial request; the last
           // argument is where the accepted number goes. The two must stand for the same quantity,
           // which the compiler cannot check as all these fields have one type.
           return zoneNumberOption(value, row.name, "a positive number per Angstrom", &ZoneRequest::gMax, o.gMax);
         },
     .shownDefault = [] { return shownReal(ZoneRequest{}.gMax, 1); },
     .needs = "--zone",
     .help = "the largest |g| of a spot, per Angstrom (default {default})"},
    {.name = "--excitation",
     .value = "S",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return zoneNumberOption(value, row.name, "a positive number per Angstrom", &ZoneRequest::excitation,
                                   o.excitation);
         },
     .shownDefault = [] { return shownReal(ZoneRequest{}.excitation, 2); },
     .needs = "--zone",
     .help = "a spot is kept when its excitation error is below S per\n"
             "Angstrom in size (default {default})"},
    {.name = "--kv",
     .value = "KV",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return zoneNumberOption(value, row.name, "a positive number of kV up to 100000", &ZoneRequest::kiloVolts,
                                   o.kiloVolts);
         },
     .shownDefault = [] { return shownReal(ZoneRequest{}.kiloVolts, 0); },
     .needs = "--zone",
     .help = "the microscope's high voltage in kV (default {default}), which\n"
             "gives the electron wavelength (relativistic)"},
    {.name = "--thickness",
     .value = "T",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return zoneNumberOption(value, row.name, "a number of Angstrom of 0 or more", &ZoneRequest::thickness,
                                   o.thickness);
         },
     .needs = "--zone",
     .help = "with --model: multiply by the kinematic shape factor of a\n"
             "crystal T Angstrom thick, averaged over +-20 % of T (default:\n"
             "none; 0: none)"},
    {.name = "--intensity",
     .value = "SCALE",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // The parsed optional is stored as it is, so the option stays unset unless a scale was
       // recognised, and an absent --intensity can be told from an explicit sqrt.
       const std::optional<IntensityScale> scale = parseIntensityScale(value.value_or(""));
       if (!scale) return std::string(row.name) + " needs linear, sqrt or log, not \"" + value.value_or("") + "\"";
       o.intensity = scale;
       return std::nullopt;
     },
     .shownDefault = [] { return intensityScaleName(IntensityScale::sqrt); },
     .needs = "--zone",
     .orWith = "--fit",
     .help = "a spot's disc area proportional to I (linear), sqrt I (sqrt)\n"
             "or log(1 + I / I_min) (log); default {default}; with --fit the\n"
             "intensity axis of the fit's picture (I, sqrt I or log10(1 + I))"},
    {.name = "--version",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.version = true;
       return std::nullopt;
     },
     .help = "print the program's name and version"},
    {.name = "--hkl",
     .value = "FILE",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       if (!value || value->empty()) return std::string(row.name) + " needs the name of an index file";
       o.hkl = *value;
       return std::nullopt;
     },
     .help = "index vectors, one per line (the run's n whole numbers; blank\n"
             "lines and lines starting with # skipped): writes\n"
             "DATA\\<base name>.hkl.csv with each one's theta, 2theta, d, qi and\n"
             "whether the space group forbids it; with --model also abs_F and\n"
             "the intensity (LP |F|^2, the largest of the list 100)"},
    {.name = "--group",
     .value = "N|SYMBOL",
     .take = groupOption,
     .help = "the run's space group: its slot in SYSTEM\\qspgr.dat or its symbol\n"
             "(capitals ignored when that makes it one of the table's)"},
    {.name = "--matrix",
     .value = "N",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // The upper bound is the largest int16_t, the type the number is cast to in
       // applyParameterOptions(). Whether the matrix file has such an entry is not tested here.
       int number = 0;
       if (!wholeInteger(value.value_or(""), 1, 32767, number))
         return std::string(row.name) + " needs a whole number from 1 to 32767, not \"" + value.value_or("") + "\"";
       o.parameters.matrix = number;
       return std::nullopt;
     },
     .help = "the basis: entry N of SYSTEM\\qmatrix.dat"},
    {.name = "--orders",
     .value = "\"O1 ... On\"",
     .take = ordersOption,
     .help = "the maximum orders of the indices, as the form's field holds them"},
    {.name = "--a",
     .alias = "-a",
     .value = "A",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return parameterNumber(row, value, true, o.parameters.a);
         },
     .help = "the lattice constant a in Angstrom"},
    {.name = "--c",
     .alias = "-c",
     .value = "C",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) {
           return parameterNumber(row, value, true, o.parameters.c);
         },
     .help = "the lattice constant c in Angstrom (the axial bases)"},
    {.name = "--wavelength",
     .value = "X",
     .take = wavelengthOption,
     .help = "the wavelength: Angstrom, or a line's name (CuKa1, CuKa2, MoKa1,\n"
             "MoKa2, CoKa1, CoKa2); a doublet's name (CuKa, MoKa, CoKa) gives\n"
             "its K-alpha1, as a run has one wavelength, and says so"},
    {.name = "--theta",
     .value = "MIN,MAX",
     .take = thetaOption,
     .help = "the Bragg angle's limits in degrees"},
    {.name = "--qi-max",
     .value = "Q",
     .take =
         [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
           // parameterNumber() knows only "positive" or "any sign", and 0 is allowed here, so the
           // sign is tested afterwards. The field already holds the number at that point, and a
           // negative one stays there when the error is returned.
           if (Taken wrong = parameterNumber(row, value, false, o.parameters.qiMax)) return wrong;
           // Both dereferences below rely on the call above: a missing value is refused there, so
           // value and qiMax are set once this line is reached.
           if (*o.parameters.qiMax < 0)
             return std::string(row.name) + " needs a number of 0 or more, not \"" + *value + "\"";
           return std::nullopt;
         },
     .help = "the largest qi of a reflection"},
    {.name = "--output",
     .value = "NAME",
     .take = outputOption,
     .help = "the data file's name in DATA (its base name names the other files)"},
    {.name = "--xyz",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       // The field has three states: true, false from --no-xyz, and unset, which leaves the choice
       // to the parameters the run starts from.
       o.parameters.xyz = true;
       return std::nullopt;
     },
     .excludes = "--no-xyz",
     .help = "write the reflections into XYZ\\<base name>.xyz"},
    {.name = "--no-xyz",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.parameters.xyz = false;
       return std::nullopt;
     },
     .help = "write the cartesian table without its rows"},
    {.name = "--ps",
     .value = "LAYER",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       int layer = 0;
       // The bounds are those of int16_t, to which the layer is cast later. Negative layers are
       // allowed, and "--ps -3" works because a required value is taken even when it starts with a
       // dash.
       if (!wholeInteger(value.value_or(""), -32768, 32767, layer))
         return std::string(row.name) + " needs a whole number, not \"" + value.value_or("") + "\"";
       // Switching the plot on and choosing its layer go together. --no-ps touches only the
       // switch, so the layer of the configuration survives it.
       o.parameters.ps = true;
       o.parameters.layer = layer;
       return std::nullopt;
     },
     .excludes = "--no-ps",
     .help = "write the layer plot PS\\<base name>.PS of layer LAYER (h5 or h6)"},
    {.name = "--no-ps",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.parameters.ps = false;
       return std::nullopt;
     },
     .help = "write no layer plot"},
    {.name = "--save",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       // Not a run parameter in itself: applyParameterOptions() does not look at it.
       o.parameters.save = true;
       return std::nullopt;
     },
     .help = "also write the run's parameters into SYSTEM\\korvale.cfg, as\n"
             "EXECUTE does (without it the file is not changed)"},
    {.name = "--a6d",
     .value = "A6D",
     .take = [](const OptionRow& row, const std::optional<std::string>& value, BatchOptions& o) -> Taken {
       // The rule is written in place as a lambda without captures, since numberOption() takes a
       // plain function pointer. The result goes to a field outside the run parameters, so
       // applyParameterOptions() does not turn it into a.
       return numberOption(
           value, row.name, "a positive number of Angstrom",
           [](double x) { return checked(x, x > 0); }, o.a6d);
     },
     .excludes = "--a",
     .help = "a as the papers give it: the hypercubic edge a6D (Angstrom) of\n"
             "an icosahedral run's six-dimensional cell (for F groups the\n"
             "doubled F cell's) instead of the configured a: a = sqrt(2) A6D\n"
             "for matrix #4"},
    {.name = "--a6d-subcell",
     .take = [](const OptionRow&, const std::optional<std::string>&, BatchOptions& o) -> Taken {
       o.a6dSubcell = true;
       return std::nullopt;
     },
     .needs = "--a6d",
     .help = "A6D is that of the P subcell of an F phase: a = 2 sqrt(2) A6D"},
};

// The exit statuses, as --help lists them.
struct ExitRow {
  // A text and not a number, because some rows cover several codes ("143, 129 ") or the rest ("any
  // other:").
  const char* status;
  const char* text;  // its lines, 7 columns in
};
const ExitRow kExitStatuses[] = {
    {"0", "the files are written (with --init: the directory is prepared)"},
    {"1",
     "the run was refused (the reason is printed); nothing is written.\n"
     "With --match also: too few peaks indexed, or a refinement that\n"
     "cannot tell the constants apart; the run's files and the merged list\n"
     "are written, the match file holds \"status failed: REASON\""},
    {"64",
     "usage error: an unknown argument or a bad option value\n"
     "(--zone: an axis the run's basis does not have)"},
    {"65",
     "PEAKS has a line without a number, a decimal comma, a peak outside\n"
     "0-180 degrees (a d without a Bragg angle), or no peak; or the model\n"
     "has a bad line (named in the message): an unknown element or shape,\n"
     "a wrong count of numbers, a shape that does not fit the run's\n"
     "dimension, or a size, angle, occupancy or B outside its range\n"
     "(nothing is run); or either file is beyond the bounds of README (more\n"
     "than 100000 peaks or 10000 surfaces, a file larger than any of its\n"
     "kind); or, for the powder files, a, c or the wavelength of the\n"
     "configuration not positive; or a pattern (--simulate) over an empty\n"
     "theta range, of more than 10000000 points or with a FWHM narrower\n"
     "than the step\n"
     "or the scan (--scan) has a bad line (named): not a number, NaN, a\n"
     "negative intensity, steps unsorted or repeated, intensities that are\n"
     "not counts without --sigma; or fewer than 20 or more than 10000000\n"
     "points; or PEAKS has more than 300 evenly spaced rows (a scan: read\n"
     "it with --scan)\n"
     "or the index file (--hkl) has a bad line (named): not n whole\n"
     "numbers, an index beyond +-32767 or the zero vector"},
    {"66",
     "an input missing (nothing is run): SYSTEM\\korvale.cfg,\n"
     "SYSTEM\\qspgr.dat, SYSTEM\\qmatrix.dat, or a folder DATA, XYZ or PS that\n"
     "the run writes into (each is named; korvale-batch --init prepares\n"
     "the directory); or PEAKS or the model file missing, unreadable, a\n"
     "device or a directory\n"
     "or the scan (--scan) missing, unreadable, a device or a directory\n"
     "or the index file (--hkl) missing, unreadable, a device or a directory"},
    {"69",
     "--model: xraylib (or, with --simulate, cairo) cannot be loaded\n"
     "(nothing is run)\n"
     "--zone: cairo (with --model also xraylib) cannot be loaded"},
    {"70", "out of memory or an internal error: nothing is written"},
    {"73",
     "--init: DIR, a folder or a file in it cannot be created (the\n"
     "reason is printed; nothing there is overwritten)"},
    {"75",
     "--no-wait: another run is writing in this directory (its process\n"
     "is named); nothing is run"},
    {"130",
     "interrupted by Ctrl-C before the first file of the run was put\n"
     "into place: no file of the run is written, earlier ones stay as they\n"
     "were"},
    {"143, 129 ", "ended by SIGTERM or SIGHUP, as by Ctrl-C"},
    {"any other:",
     "a run-time error, its code as in the program (2 file not\n"
     "found, 3 path not found, 5 access denied, 100 read error, 101 write\n"
     "error, 106 invalid number)"},
};

// Its length sets how far the wrapped usage lines are indented: "usage: korvale-batch " is 7 + 13
// + 1 = 21 columns.
const char* const kProgram = "korvale-batch";

// Ends with a newline, as kNotes does, so the one batchHelp() adds after it makes an empty line.
const char* const kAbout =
    "Runs one KORVALE generation in the current directory without a window,\n"
    "exactly as EXECUTE in the program does, and writes the same files:\n"
    "  DATA\\<data file name>, XYZ\\<base name>.xyz and, when switched on, PS\\<base name>.PS\n"
    "It reads SYSTEM\\qspgr.dat, SYSTEM\\qmatrix.dat and SYSTEM\\korvale.cfg; DATA, XYZ\n"
    "and PS must exist (korvale-batch --init makes them all). The configuration\n"
    "file is not changed.\n";

const char* const kNotes =
    "The files of the run itself are the same with and without --merge,\n"
    "--match and --model; these only add their own files.\n"
    "So does --zone; with --model as well, the model gives both the merged\n"
    "list's and the zone-axis pattern's intensities.\n"
    "\n"
    "Progress goes to standard error as one updating line; the last line names\n"
    "the files written.\n";

// The usage lines wrap at this width; a group of options that go with
// another begins a line of its own.
constexpr std::size_t kUsageWidth = 88;

// The text with each line after the first indented.
std::string indented(std::string_view text, std::size_t columns) {
  // Gives "a\n", four blanks and "b\n" for the text "a\nb" and 4 columns. The first line is left
  // alone because callers have already written something before it. A text ending in \n would gain
  // one more line of blanks only.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos and the count is huge, which substr() cuts to what is left.
    // start is above 0 from the second line on.
    out += (start > 0 ? std::string(columns, ' ') : "") + std::string(text.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string withDefault(const OptionRow& row) {
  std::string text = row.help;
  // Replaces the first {default} only, and the 9 is the length of that mark. In a row without
  // shownDefault the mark would be printed as it stands, so the two belong together.
  if (const std::size_t at = text.find("{default}"); at != std::string::npos && row.shownDefault)
    text.replace(at, 9, row.shownDefault());
  return text;
}

// The synopsis of one option with those that go with it, as the pieces the
// usage lines are wrapped from, each with its depth of brackets.
void synopsis(const OptionRow& row, int depth, std::vector<std::pair<std::string, int>>& pieces) {
  // The bracket is opened here and closed at the end, after the options nested inside. For --model
  // the pieces become "[--model FILE", "[--simulate", "[--step DEG]" and "[--fwhm U,V,W]]]" with
  // depths 0, 1, 2 and 2: the last one collects the closing brackets of all three levels.
  pieces.emplace_back("[" + std::string(row.name) + (row.value ? " " + std::string(row.value) : ""), depth);
  // Marks where the nested pieces begin, and first - 1 is this option's own piece. An index is
  // used because the recursion grows the vector, which may move its elements and leave a reference
  // dangling.
  const std::size_t first = pieces.size();
  for (const OptionRow& other : kOptions)
    if (other.needs && std::string_view(other.needs) == row.name) synopsis(other, depth + 1, pieces);
  (pieces.size() > first ? pieces.back().first : pieces[first - 1].first) += "]";
}

// Starts from the options that need no other and lets synopsis() bring in the rest. As a row names
// at most one option it needs, each one turns up in a single place and the recursion ends.
std::string usageLines() {
  const std::string head = "usage: " + std::string(kProgram) + " ";
  std::string out = head;
  std::size_t lineLength = head.size();
  bool lineEmpty = true;
  for (const OptionRow& row : kOptions) {
    // Options with needs come out within the group of the option they need; those that exclude the
    // others follow in the second loop.
    if (row.needs || row.excludesOthers) continue;
    std::vector<std::pair<std::string, int>> pieces;
    synopsis(row, 0, pieces);
    const bool group = pieces.size() > 1;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const auto& [piece, depth] = pieces[k];
      // A group always starts a line, while a single option only does when it would not fit. With
      // 80 columns used, "[--merge]" would reach 80 + 1 + 9 = 90, beyond 88, and goes to the next
      // line. The test for an empty line prevents a blank line when a piece alone is wider than
      // the limit.
      if (!lineEmpty && ((group && k == 0) || lineLength + 1 + piece.size() > kUsageWidth)) {
        // One column more for each level, so a nested piece lines up just inside the bracket it
        // belongs to: --simulate, at depth 1, would start after 22 blanks.
        out += "\n" + std::string(head.size() + depth, ' ');
        lineLength = head.size() + depth;
        lineEmpty = true;
      }
      out += (lineEmpty ? "" : " ") + piece;
      // Must count exactly what the line above appended, the blank included, or the wrapping
      // drifts from the real width.
      lineLength += (lineEmpty ? 0 : 1) + piece.size();
      lineEmpty = false;
    }
  }
  out += "\n";
  for (const OptionRow& row : kOptions) {
    if (!row.excludesOthers) continue;
    // The seven blanks stand under "usage: ", so the program's name lines up with the first line.
    // For --init the result ends in "--init [DIR]".
    out += "       " + std::string(kProgram) + " " + row.name;
    if (row.value) out += row.valueOptional ? " [" + std::string(row.value) + "]" : " " + std::string(row.value);
    out += "\n";
  }
  return out;
}

std::string optionLines() {
  std::string out;
  for (const OptionRow& row : kOptions) {
    std::string names = "  " + (row.alias ? std::string(row.alias) + ", " : std::string()) + row.name;
    // An option with a value shows both of its spellings, as in "--step DEG, --step=DEG", which
    // leaves no room beside it, so its help begins on the next line at column 16. A flag has its
    // help on the same line.
    if (row.value) {
      const std::string value = row.valueOptional ? "[" + std::string(row.value) + "]" : row.value;
      out += names + " " + value + ", " + row.name + "=" + row.value + "\n" + std::string(16, ' ');
    } else {
      // Pads to column 16: "  --merge" has 9 characters and gets 7 blanks. A name that fills the
      // column still gets one blank, so that it never runs into its help.
      out += names + std::string(names.size() < 16 ? 16 - names.size() : 1, ' ');
    }
    out += indented(withDefault(row), 16);
  }
  return out;
}

std::string exitLines() {
  std::string out = "Exit status:\n";
  for (const ExitRow& row : kExitStatuses) {
    const std::string status = row.status;
    // Two blanks, the status padded to 4 and one more blank make the 7 columns by which the
    // following lines are indented. A longer status is not cut; only its first line then starts
    // further right.
    out += "  " + status + std::string(status.size() < 4 ? 4 - status.size() : 0, ' ') + " " + indented(row.text, 7);
  }
  return out;
}

// Exact matches only: a shortened name such as "--tol" finds nothing. The pointer refers to the
// static table, so it stays valid and two of them can be compared to see whether they mean the
// same option.
const OptionRow* rowNamed(std::string_view name) {
  for (const OptionRow& row : kOptions)
    if (name == row.name || (row.alias && name == row.alias)) return &row;
  return nullptr;
}

}  // namespace

std::string batchHelp() {
  return usageLines() + "\n" + kAbout + "\n" + optionLines() + "\n" + kNotes + "\n" + exitLines();
}

// Overwrites only the parameters whose option was given and leaves the others as they came in. The
// group comes first because it is the only step that can fail: when it does, params has not been
// changed.
std::optional<std::string> applyParameterOptions(const ParameterOptions& given, const SpaceGroupTable& table,
                                                 RunParameters& params) {
  if (given.group) {
    int slot = 0;
    // A whole number within the table's capacity is a slot and is not looked up as a symbol.
    // Anything else, a number outside that range too, goes to the symbol search.
    if (!wholeInteger(*given.group, 1, SpaceGroupTable::kCapacity, slot)) {
      const GroupSymbolLookup found = findGroupSymbol(table, *given.group);
      // Slot 0 is the answer for "not found", as slots count from 1. The hint is added directly to
      // the message, so any separator must be part of it.
      if (found.slot == 0)
        return "--group: space group \"" + *given.group + "\" is not in SYSTEM/qspgr.dat" + found.hint;
      slot = found.slot;
    }
    params.spaceGroupNumber = static_cast<int16_t>(slot);
  }
  // The casts to int16_t here and for the layer lose nothing, because --matrix and --ps admit only
  // values that fit.
  if (given.matrix) params.matrixNumber = static_cast<int16_t>(*given.matrix);
  if (given.orders) params.maxOrderText = *given.orders;
  if (given.a) params.latticeA = static_cast<float>(*given.a);
  if (given.c) params.latticeC = static_cast<float>(*given.c);
  if (given.wavelength) params.wavelength = static_cast<float>(*given.wavelength);
  if (given.thetaMin) params.thetaMin = static_cast<float>(*given.thetaMin);
  if (given.thetaMax) params.thetaMax = static_cast<float>(*given.thetaMax);
  if (given.qiMax) params.qiMax = static_cast<float>(*given.qiMax);
  if (given.output) params.dataFileName = *given.output;
  // The condition asks whether the option was given, the dereference which way it was set. Testing
  // the value instead would make --no-xyz and --no-ps do nothing.
  if (given.xyz) params.writeXyz = *given.xyz;
  if (given.ps) params.writePs = *given.ps;
  if (given.layer) params.layerLevel = static_cast<int16_t>(*given.layer);
  return std::nullopt;
}

// Returns the first problem in the order of the arguments, then those between options. The values
// are stored while reading, so after an error options may be partly filled and should not be used
// for a run.
std::optional<std::string> parseBatchArguments(int argc, char** argv, BatchOptions& options) {
  // Points to table rows, so an alias and the full name count as the same option: "-a 5 --a 6" is
  // a repetition.
  std::vector<const OptionRow*> given;
  const OptionRow* twice = nullptr;  // the first option given again
  int ownArguments = 0;              // of the option that excludes the others: it and its value
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::size_t equals = arg.find('=');
    const OptionRow* row = rowNamed(arg);
    std::optional<std::string> value;
    int taken = 1;
    // The argument was first looked up whole. The form with = works for long names only: "--a=5"
    // is taken, "-a=5" is an unknown argument.
    if (!row && equals != std::string_view::npos && arg.starts_with("--")) {
      // --name=VALUE, for an option with a value.
      row = rowNamed(arg.substr(0, equals));
      // A flag with a value attached, such as "--merge=1", is reported as unknown and not accepted
      // with its value dropped.
      if (row && !row->value) row = nullptr;
      // Everything after the first = is the value, further = signs included, so file names may
      // contain them.
      if (row) value = std::string(arg.substr(equals + 1));
    } else if (row && row->value) {
      // --name VALUE; an optional value is the next argument unless that is an option.
      const bool next = i + 1 < argc && (!row->valueOptional || argv[i + 1][0] != '-');
      // Without a next argument the value stays unset, and the row's take function words the
      // complaint or, for --init, falls back to the current directory.
      if (next) {
        // Moves i past the value so that the loop does not read it as an option. A required value
        // is taken whatever it looks like, which is what makes "--zero -0.05" possible; the price
        // is that "--match --merge" takes "--merge" for the file name.
        value = std::string(argv[++i]);
        taken = 2;
      }
    }
    if (!row) return "unknown argument \"" + std::string(arg) + "\"";
    // Told once every argument is known to be an option.
    if (!twice && std::find(given.begin(), given.end(), row) != given.end()) twice = row;
    // Runs for a repeated option too, so a bad value in the repetition is reported before the
    // repetition itself.
    if (Taken wrong = row->take(*row, value, options)) return wrong;
    given.push_back(row);
    // Becomes 1 for "--init" and "--init=DIR" and 2 for "--init DIR", the number of arguments that
    // may be present in all.
    if (row->excludesOthers) ownArguments = taken;
  }
  if (twice) return std::string(twice->name) + " given twice";
  // Compares with the full name only, which is what the rows use to refer to each other; an option
  // given by its alias is found too, since its row carries that name.
  auto isGiven = [&given](std::string_view name) {
    for (const OptionRow* row : given)
      if (name == row->name) return true;
    return false;
  };
  // Goes through the table and not the command line, so the message is the same in whichever order
  // the two options were typed.
  for (const OptionRow& row : kOptions)
    if (row.excludes && isGiven(row.name) && isGiven(row.excludes))
      return std::string(row.name) + " and " + row.excludes + " exclude each other";
  // Looking one step up is enough for a chain, as the needed option is checked in its turn:
  // "--step 0.05 --simulate" passes for --step but fails for --simulate, which needs --model.
  // Likewise --tolerance is content with --index, and --index then asks for --scan.
  for (const OptionRow& row : kOptions)
    if (row.needs && isGiven(row.name) && !isGiven(row.needs) && !(row.orWith && isGiven(row.orWith)))
      return row.needsText ? std::string(row.needsText) : std::string(row.name) + " goes with " + row.needs;
  // Compares counts of arguments without the program's name: "--init DIR" has 2 and owns 2,
  // "--init DIR --merge" has 3 and is refused. With --help or --version present the rule is
  // lifted.
  for (const OptionRow& row : kOptions)
    if (row.excludesOthers && isGiven(row.name) && argc - 1 > ownArguments && !options.help && !options.version)
      return std::string(row.name) + " takes no other argument";
  return std::nullopt;
}

}  // namespace korvale
