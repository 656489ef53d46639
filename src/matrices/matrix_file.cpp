/*
 * Finds a numbered entry by scanning from the top, reads its header and scales its rows into a
 * BasisMatrix. loadBasisMatrix picks a loader by kind and dimension; the symbolic ones search the
 * entry again, while the numeric ones depend on the reader still standing just after the size
 * line, so nothing may be read in between. A failed load leaves the matrix empty and tells the
 * reason in its status. The caller's SymbolFactors carry "/a" and "c" from one load to the next.
 */
#include "matrices/matrix_file.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "text/format.h"

namespace korvale {

namespace {

constexpr std::size_t kMaxLine = 255;

// A whole token as a decimal integer with optional sign; anything else is 0.
int parseIntOrZero(std::string_view token) {
  // from_chars takes a minus sign but no plus, so the plus is stepped over by hand.
  std::size_t start = 0;
  if (!token.empty() && token[0] == '+') start = 1;
  if (start >= token.size()) return 0;
  int value = 0;
  const char* first = token.data() + start;
  const char* last = token.data() + token.size();
  auto res = std::from_chars(first, last, value);
  // Trailing characters or an overflow give 0 as well; a dimension read that way ends as
  // badDimension.
  if (res.ec != std::errc() || res.ptr != last) return 0;
  // "+-5" must not pass as -5.
  if (start == 1 && *first == '-') return 0;
  return value;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Token values already include the entry's scale factor when they come back, so only a is applied
// here. On failure result is left untouched.
MatrixStatus loadSymbolic(TextReader& file, const SymbolFactors& factors, int number, int n, double a,
                          BasisMatrix& result) {
  WorkMatrix working{};
  TokenTable tokens;
  auto header = readSymbolicRows(file, number, n, working, tokens);
  if (!header) return MatrixStatus::entryNotFound;
  if (!evaluateSymbolicMatrix(n, tokens, working, header->symmetryCode, header->scaleFactor, factors))
    return MatrixStatus::noStepAngle;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) result.e[i][j] = a * working[i][j];
  result.n = n;
  return MatrixStatus::ok;
}

// Precision comes from the row numbers alone; the decimals of the scale factor do not count.
void loadNumeric(TextReader& file, const MatrixHeader& header, int n, double a, BasisMatrix& result) {
  WorkMatrix working{};
  int decimals = kExactEntries;
  readNumericRows(file, n, working, &decimals);
  const double factor = a * header.scaleFactor;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) result.e[i][j] = factor * working[i][j];
  result.n = n;
  result.typedDecimals = decimals;
}

}  // namespace

// Text that is no number gives 0, which turns every element of a numeric entry into 0 without
// changing the load's status.
double scaleFactorOf(std::string_view factorText) {
  if (contains(factorText, "st")) return kSt;
  if (contains(factorText, "ct")) return kCt;
  return parseRealOrZero(factorText);
}

std::optional<MatrixHeader> readMatrixHeader(TextReader& file, int number) {
  // Makes the search independent of where earlier reads left the file, and lets an entry be looked
  // up repeatedly.
  file.rewind();
  // The closing space keeps a search for 1 from stopping at "#12 ".
  const std::string key = "#" + std::to_string(number) + " ";
  bool found = false;
  while (!file.eof()) {
    if (file.readLine(kMaxLine).starts_with(key)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;

  MatrixHeader header;
  header.number = number;
  const std::string kind = file.readLine(kMaxLine);
  header.symbolic = contains(kind, "symbolic") || contains(kind, "SYMBOLIC");
  // The size line holds n, the symmetry code and then the factor text, so the two tokens must be
  // taken before readLine collects the rest.
  header.n = parseIntOrZero(file.readToken());
  header.symmetryCode = parseIntOrZero(file.readToken());
  header.scaleFactor = scaleFactorOf(file.readLine(kMaxLine));
  return header;
}

int typedDecimals(std::string_view number) {
  // A value of 0 from a text with a nonzero digit means that parsing failed; "0.000" passes this
  // test and counts as 3 decimals.
  if (parseRealOrZero(number) == 0 && number.find_first_of("123456789") != std::string_view::npos)
    return kExactEntries;  // no number
  const std::size_t point = number.find('.');
  const std::size_t exponentAt = number.find_first_of("Ee");
  int exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view digits = number.substr(exponentAt + 1);
    // As in parseIntOrZero, from_chars would refuse the plus sign.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  }
  int fraction = 0;
  // Without an exponent, exponentAt is npos and the minimum falls back to the length of the text.
  if (point != std::string_view::npos) fraction = static_cast<int>(std::min(exponentAt, number.size()) - point - 1);
  // For "1.5e-3" the fraction is 3 - 1 - 1 = 1 and the exponent -3, giving 4; "12.50e1" gives 2 -
  // 1 = 1.
  const int decimals = fraction - exponent;
  return decimals > 0 ? decimals : kExactEntries;
}

// decimals is only ever lowered, so the caller must start it at kExactEntries, as loadNumeric
// does.
void readNumericRows(TextReader& file, int n, WorkMatrix& working, int* decimals) {
  if (n < 1 || n > 6) return;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const std::string token = file.readToken();
      working[i][j] = parseRealOrZero(token);
      if (decimals) *decimals = std::min(*decimals, typedDecimals(token));
    }
    // Anything behind the n-th number is dropped here; otherwise it would be taken as the start of
    // the next row.
    file.skipLine();
  }
}

// All row lines are read before any is split. From "tau  0 -1" come the tokens "tau ", "0 " and
// "-1 "; a row with too few tokens fills the remaining places with a single space. Only spaces
// separate tokens, so a tab stays inside one.
std::optional<MatrixHeader> readSymbolicRows(TextReader& file, int number, int n, WorkMatrix& working,
                                             TokenTable& tokens) {
  if (n < 1 || n > 6) return std::nullopt;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) working[i][j] = 1;

  auto header = readMatrixHeader(file, number);
  if (!header) return std::nullopt;
  std::array<std::string, 7> rows;
  for (int i = 1; i <= n; ++i) rows[i] = leftTrimAndPad(file.readLine(kMaxLine));

  for (int i = 1; i <= n; ++i) {
    std::string rest = rows[i];
    for (int j = 1; j <= n; ++j) {
      // Trimming again in each pass absorbs runs of spaces, and the appended space gives the last
      // token its end.
      rest = leftTrimAndPad(rest);
      std::size_t p = rest.find(' ');
      // Only a row cut at 255 characters can lack the closing space.
      if (p == std::string::npos) p = rest.size();
      tokens[i][j] = leftTrimAndPad(std::string_view(rest).substr(0, p));
      // When no space was found p equals the size, and the clamp keeps the erase position within
      // the string.
      rest.erase(0, p + 1 <= rest.size() ? p + 1 : rest.size());
    }
  }
  return header;
}

namespace {

// One loader per dimension: the symbolic ones search the entry themselves, the
// numeric ones read on from where readMatrixHeader left the file. Only
// loadSymbolic5 sets the factors of "/a" and "c" (to a and c).
MatrixStatus loadSymbolic3(TextReader& file, const SymbolFactors& factors, int number, double a, BasisMatrix& result) {
  return loadSymbolic(file, factors, number, 3, a, result);
}
MatrixStatus loadSymbolic4(TextReader& file, const SymbolFactors& factors, int number, double a, BasisMatrix& result) {
  return loadSymbolic(file, factors, number, 4, a, result);
}
// The factors are set before the tokens are evaluated, since those may use them. They stay set
// afterwards, even when the load fails.
MatrixStatus loadSymbolic5(TextReader& file, SymbolFactors& factors, int number, double a, double c,
                           BasisMatrix& result) {
  factors.overA = a;
  factors.c = c;
  return loadSymbolic(file, factors, number, 5, a, result);
}
MatrixStatus loadSymbolic6(TextReader& file, const SymbolFactors& factors, int number, double a, BasisMatrix& result) {
  return loadSymbolic(file, factors, number, 6, a, result);
}
void loadNumeric3(TextReader& file, const MatrixHeader& header, double a, BasisMatrix& result) {
  loadNumeric(file, header, 3, a, result);
}
void loadNumeric4(TextReader& file, const MatrixHeader& header, double a, BasisMatrix& result) {
  loadNumeric(file, header, 4, a, result);
}
void loadNumeric5(TextReader& file, const MatrixHeader& header, double a, BasisMatrix& result) {
  loadNumeric(file, header, 5, a, result);
}
void loadNumeric6(TextReader& file, const MatrixHeader& header, double a, BasisMatrix& result) {
  loadNumeric(file, header, 6, a, result);
}

}  // namespace

// The header decides the loader, so it is read first even though a symbolic load will search for
// it again.
MatrixLoad loadBasisMatrix(TextReader& file, SymbolFactors& factors, int number, double a, double c) {
  MatrixLoad load;
  auto header = readMatrixHeader(file, number);
  if (!header) {
    load.status = MatrixStatus::entryNotFound;
    return load;
  }
  // Recorded before the dimension is judged, so a caller can report the n of a refused entry.
  load.dimension = header->n;
  BasisMatrix result;
  MatrixStatus status = MatrixStatus::ok;
  if (header->symbolic) {
    switch (header->n) {
      case 3: status = loadSymbolic3(file, factors, number, a, result); break;
      case 4: status = loadSymbolic4(file, factors, number, a, result); break;
      case 5: status = loadSymbolic5(file, factors, number, a, c, result); break;
      case 6: status = loadSymbolic6(file, factors, number, a, result); break;
      default: status = MatrixStatus::badDimension; break;
    }
  } else {
    switch (header->n) {
      case 3: loadNumeric3(file, *header, a, result); break;
      case 4: loadNumeric4(file, *header, a, result); break;
      case 5: loadNumeric5(file, *header, a, result); break;
      case 6: loadNumeric6(file, *header, a, result); break;
      default: status = MatrixStatus::badDimension; break;
    }
  }
  load.status = status;
  // The loaders fill a local matrix that is copied only on success; any other status leaves
  // load.matrix at zero with n = 0.
  if (status == MatrixStatus::ok) load.matrix = result;
  return load;
}

// Runs in two passes: the first collects numbers and titles, the second looks up dimensions.
std::vector<MatrixEntry> listMatrixEntries(TextReader& file) {
  std::vector<MatrixEntry> entries;
  file.rewind();
  while (!file.eof()) {
    const std::string line = file.readLine(kMaxLine);
    if (line.empty() || line[0] != '#') continue;
    const std::size_t blank = line.find(' ');
    int number = 0;
    const char* first = line.data() + 1;
    const char* last = line.data() + std::min(blank, line.size());
    // The number is later written back and compared with the line: "#007 " parses as 7 but is left
    // out, because a load would look for "#7 ".
    auto [end, ec] = std::from_chars(first, last, number);
    // Only the key a load searches for: "#" + the number as written + " ".
    if (blank == std::string::npos || ec != std::errc() || end != last ||
        "#" + std::to_string(number) + " " != line.substr(0, blank + 1))
      continue;
    // A repeated number is dropped because readMatrixHeader stops at the first match, so the later
    // entry could not be loaded.
    bool known = false;
    for (const MatrixEntry& e : entries) known = known || e.number == number;
    if (!known) entries.push_back({number, trimBlanks(std::string_view(line).substr(blank)), 0});
  }
  // This cannot be done inside the loop above, since readMatrixHeader rewinds the reader and would
  // start the listing over.
  for (MatrixEntry& e : entries) {
    if (std::optional<MatrixHeader> header = readMatrixHeader(file, e.number)) e.n = header->n;
  }
  return entries;
}

MatrixLoad loadBasisMatrix(const DosFileSystem& fs, SymbolFactors& factors, int number, double a, double c) {
  auto file = TextReader::tryOpen(fs, kMatrixFileName);
  if (!file) {
    MatrixLoad load;
    load.status = MatrixStatus::fileMissing;
    return load;
  }
  return loadBasisMatrix(*file, factors, number, a, c);
}

std::optional<int> configuredDimension(const DosFileSystem& fs, int matrixNumber) {
  std::optional<TextReader> file = TextReader::tryOpen(fs, kMatrixFileName);
  if (!file) return std::nullopt;
  // Local factors keep this check from changing the "/a" and "c" values a run holds.
  SymbolFactors factors;
  const MatrixLoad load = loadBasisMatrix(*file, factors, matrixNumber, 1, 1);
  // Entries of dimension 3 or 4 load well but are refused here, as a run works in 5 or 6
  // dimensions. Tokens are evaluated too, so a symbolic entry without a needed step angle also
  // gives nothing.
  if (load.status != MatrixStatus::ok || (load.dimension != 5 && load.dimension != 6)) return std::nullopt;
  return load.dimension;
}

}  // namespace korvale
