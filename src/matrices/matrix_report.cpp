/*
 * Prints a basis matrix, its stored inverse and their product as text blocks, followed by the
 * lattice constants. The dimension is settled once and handed to each block, which prints rows and
 * columns 1..n. The product is formed here from the two arguments, so a printed product away from
 * the identity shows that they do not belong together.
 */
#include "matrices/matrix_report.h"

#include <string>

#include "text/format.h"

namespace korvale {

namespace {

constexpr const char* kSeparator = "-----------------------------------------------------------";

void writeBlock(TextWriter& out, const BasisMatrix& M, int n) {
  for (int i = 1; i <= n; ++i) {
    std::string line;
    for (int j = 1; j <= n; ++j) line += formatFixed(M.e[i][j], 8, 5) + " ";
    out.writeLine(line);
  }
}

void writeHeading(TextWriter& out, const std::string& title) {
  out.writeLine(kSeparator);
  out.writeLine(title);
  out.writeLine(kSeparator);
}

}  // namespace

void writeMatrixReport(TextWriter& out, int matrixNumber, const BasisMatrix& D, const BasisMatrix& R, float a,
                       float c) {
  const int n = (D.n >= 1 && D.n <= 6) ? D.n : 0;

  out.writeLine();
  out.writeLine();
  out.writeLine();
  writeHeading(out, "selected matrix #" + std::to_string(matrixNumber) + " / direct lattice ");
  writeBlock(out, D, n);
  out.writeLine();
  writeHeading(out, "its inverse matrix / used for calculating d & qi");
  writeBlock(out, R, n);
  out.writeLine();

  // R holds the inverse transposed, so row j of R is column j of the inverse.
  BasisMatrix P;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      P.e[i][j] = 0;
      // Row i of D times row j of R: with n = 2, P.e[1][2] is D.e[1][1] * R.e[2][1] + D.e[1][2] *
      // R.e[2][2].
      for (int k = 1; k <= n; ++k) P.e[i][j] = P.e[i][j] + D.e[i][k] * R.e[j][k];
    }
  }
  writeHeading(out, "product of the two matrices / check for identity matrix");
  writeBlock(out, P, n);
  out.writeLine();
  out.writeLine("lattice constants  a=" + formatFixed(a, 6, 3) + "  c=" + formatFixed(c, 6, 3));
}

}  // namespace korvale
