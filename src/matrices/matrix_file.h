// The matrix file SYSTEM\qmatrix.dat: entries found by number, numeric or
// symbolic rows, scaled into a BasisMatrix.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matrices/basis_matrix.h"
#include "matrices/symbols.h"
#include "platform/dos_files.h"

namespace korvale {

inline constexpr const char* kMatrixFileName = "SYSTEM\\qmatrix.dat";

enum class MatrixStatus {
  ok,
  fileMissing,     // the matrix file cannot be opened
  entryNotFound,   // no line begins with "#<number> "
  badDimension,    // n outside 3..6
  noStepAngle,     // a token needs s1..s15/c1..c15 but the symmetry code is not 1, 8, 10, 12
};

struct MatrixHeader {
  int number = 0;
  bool symbolic = false;
  int n = 0;
  int symmetryCode = 0;
  double scaleFactor = 0;
};

// The outcome of a load. Unless status is ok the matrix is all zero with n = 0,
// so no caller can index with a dimension the file made up; dimension is the
// n the entry's size line gave (0 when there is no entry).
struct MatrixLoad {
  BasisMatrix matrix;
  MatrixStatus status = MatrixStatus::ok;
  int dimension = 0;
};

// The scale factor of a factor text: "st" anywhere 0.894427191, else "ct"
// anywhere 0.4472135955, else the text as a number (0 when it is none).
double scaleFactorOf(std::string_view factorText);

// Searches from the top of the file for the first line that begins with
// "#<number> " and reads the kind line and the size line; the reader is left
// at the line after the size line. Nothing when no line has the key.
std::optional<MatrixHeader> readMatrixHeader(TextReader& file, int number);

// Reads n x n numbers into working[1..n][1..n], row by row; the rest of the
// line after the n-th number of a row is skipped. A malformed or missing
// number reads as 0. n outside 1..6 reads nothing. When given, decimals
// becomes the fewest decimals of the numbers read (typedDecimals).
void readNumericRows(TextReader& file, int n, WorkMatrix& working, int* decimals = nullptr);

// The decimals a number was typed with: "0.3090" 4, "1.5e-3" 4, kExactEntries
// for a whole number ("1", "-2", "3e2") or a text that is no number.
int typedDecimals(std::string_view number);

// Sets working[1..n][1..n] to 1, searches the entry again and splits its n
// row lines into tokens (each ending in one space). Gives the header read by
// that search; nothing when the entry is not there.
std::optional<MatrixHeader> readSymbolicRows(TextReader& file, int number, int n, WorkMatrix& working,
                                             TokenTable& tokens);

// An entry as a list of the file shows it.
struct MatrixEntry {
  int number = 0;
  std::string title;  // the rest of the "#k " line, blanks around it removed
  int n = 0;          // the dimension its size line gives
};

// The entries a load can find, in the order of the file: every line that
// begins with "#k " for a number k not met on an earlier such line.
std::vector<MatrixEntry> listMatrixEntries(TextReader& file);

// Loads entry `number`: every element times a; for a five-dimensional symbolic
// entry a and c also become the factors of "/a" and "c".
MatrixLoad loadBasisMatrix(TextReader& file, SymbolFactors& factors, int number, double a, double c);
MatrixLoad loadBasisMatrix(const DosFileSystem& fs, SymbolFactors& factors, int number, double a, double c);

// The dimension of the basis matrix number of the working directory's
// matrix file, or nothing when the file or the matrix cannot be loaded (a
// run then refuses).
std::optional<int> configuredDimension(const DosFileSystem& fs, int matrixNumber);

}  // namespace korvale
