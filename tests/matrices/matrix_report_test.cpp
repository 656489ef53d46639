/*
 * Runs writeMatrixReport against a temporary directory and checks the text it leaves in the file,
 * including line ends and block order. The report opens with three blank lines, goes on with three
 * blocks (the matrix D, its inverse R, their product) and ends with a line of lattice constants.
 * One test compares the full text; the others split it at CRLF and pick out lines by index. The
 * matrices are 1-based and start from diagonal(), with single members changed where a test needs
 * it.
 */
#include "matrices/matrix_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvale {
namespace {

// The writer is closed before the file is read, so that the text read back is complete. The
// directory is local to the call, so no file from an earlier report can be picked up.
std::string report(int number, const BasisMatrix& D, const BasisMatrix& R, float a, float c) {
  testing::TempDir dir;
  DosFileSystem fs{dir.path()};
  TextWriter out = TextWriter::create(fs, "report.txt");
  writeMatrixReport(out, number, D, R, a, c);
  out.close();
  return dir.read("report.txt");
}

// Sets only the diagonal, from index 1 to n; the tests rely on the other elements of a new
// BasisMatrix being zero.
BasisMatrix diagonal(int n, double value) {
  BasisMatrix m;
  m.n = n;
  for (int i = 1; i <= n; ++i) m.e[i][i] = value;
  return m;
}

// CRLF is taken as a terminator: "a\r\nb\r\n" gives two lines and no empty third, while text after
// the last CRLF still counts as a line. A lone LF stays inside its line and so shows up as a
// mismatch.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(MatrixReport, ExampleByteForByte) {
  const std::string expected = testing::crlf({
      "",
      "",
      "",
      "-----------------------------------------------------------",
      "selected matrix #8 / direct lattice ",
      "-----------------------------------------------------------",
      " 0.50000  0.00000  0.00000  0.00000  0.00000 ",
      " 0.00000  0.50000  0.00000  0.00000  0.00000 ",
      " 0.00000  0.00000  0.50000  0.00000  0.00000 ",
      " 0.00000  0.00000  0.00000  0.50000  0.00000 ",
      " 0.00000  0.00000  0.00000  0.00000  0.50000 ",
      "",
      "-----------------------------------------------------------",
      "its inverse matrix / used for calculating d & qi",
      "-----------------------------------------------------------",
      " 2.00000  0.00000  0.00000  0.00000  0.00000 ",
      " 0.00000  2.00000  0.00000  0.00000  0.00000 ",
      " 0.00000  0.00000  2.00000  0.00000  0.00000 ",
      " 0.00000  0.00000  0.00000  2.00000  0.00000 ",
      " 0.00000  0.00000  0.00000  0.00000  2.00000 ",
      "",
      "-----------------------------------------------------------",
      "product of the two matrices / check for identity matrix",
      "-----------------------------------------------------------",
      " 1.00000  0.00000  0.00000  0.00000  0.00000 ",
      " 0.00000  1.00000  0.00000  0.00000  0.00000 ",
      " 0.00000  0.00000  1.00000  0.00000  0.00000 ",
      " 0.00000  0.00000  0.00000  1.00000  0.00000 ",
      " 0.00000  0.00000  0.00000  0.00000  1.00000 ",
      "",
      "lattice constants  a= 5.100  c=12.400",
  });
  EXPECT_EQ(report(8, diagonal(5, 0.5), diagonal(5, 2.0), 5.1f, 12.4f), expected);
}

TEST(MatrixReport, BlockLineWidths) {
  for (int n : {5, 6}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const auto lines = splitCrLf(report(1, diagonal(n, 1), diagonal(n, 1), 2.0f, 2.0f));
    // 31 lines for n = 5 and 34 for n = 6. This has to be an ASSERT, because the indices below
    // would run past the end of a shorter report.
    ASSERT_EQ(lines.size(), 3u + 3 + n + 1 + 3 + n + 1 + 3 + n + 1 + 1);
    for (int i = 0; i < n; ++i) {
      // A number takes eight characters and a trailing blank, so a row has 45 characters for n =
      // 5. The rows of the next block start n + 4 lines later, after n rows, a blank line and
      // three heading lines: at 6, 15 and 24 for n = 5.
      EXPECT_EQ(lines[6 + i].size(), 9u * n) << lines[6 + i];
      EXPECT_EQ(lines[6 + n + 4 + i].size(), 9u * n);
      EXPECT_EQ(lines[6 + 2 * (n + 4) + i].size(), 9u * n);
    }
    EXPECT_EQ(lines.back(), "lattice constants  a= 2.000  c= 2.000");
  }
}

TEST(MatrixReport, NegativeResidueWideNumberAndTransposedInverse) {
  // D is non-symmetric; R holds its inverse transposed, with one tiny
  // negative residue where the inverse has a zero.
  BasisMatrix D = diagonal(5, 1);
  // Needs nine characters with five decimals, one more than the column has: the row must grow, not
  // lose a digit.
  D.e[1][1] = 123.456789;
  D.e[2][3] = 2;
  BasisMatrix R = diagonal(5, 1);
  R.e[1][1] = 1 / 123.456789;
  R.e[3][2] = -2;      // inverse[2][3]
  R.e[3][1] = -1e-17;  // inverse[1][3], nonzero only by rounding
  const auto lines = splitCrLf(report(12, D, R, 1.5f, 100.25f));
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[4], "selected matrix #12 / direct lattice ");
  EXPECT_EQ(lines[6], "123.45679  0.00000  0.00000  0.00000  0.00000 ");
  EXPECT_EQ(lines[7], " 0.00000  1.00000  2.00000  0.00000  0.00000 ");
  EXPECT_EQ(lines[15], " 0.00810  0.00000  0.00000  0.00000  0.00000 ");
  // R is printed as stored, so its row 3 shows the swapped elements. The product is the sum of
  // D[i][k] * R[j][k], which makes up for the transposition.
  EXPECT_EQ(lines[17], "-0.00000 -2.00000  1.00000  0.00000  0.00000 ");
  // Product [1][3]: 123.456789 x (-1e-17) is a negative residue; [2][3] is -2 + 2, an exact zero.
  EXPECT_EQ(lines[24], " 1.00000  0.00000 -0.00000  0.00000  0.00000 ");
  EXPECT_EQ(lines[25], " 0.00000  1.00000  0.00000  0.00000  0.00000 ");
  EXPECT_EQ(lines[30], "lattice constants  a= 1.500  c=100.250");
}

TEST(MatrixReport, DimensionOutsideCapacityGivesEmptyBlocks) {
  BasisMatrix bad = diagonal(5, 1);
  // Set after the fill, so that diagonal() does not index up to 9. The report must then keep its
  // headings and blank lines but print no rows, 16 lines in all.
  bad.n = 9;
  const auto lines = splitCrLf(report(3, bad, bad, 1, 1));
  ASSERT_EQ(lines.size(), 3u + 3 + 1 + 3 + 1 + 3 + 1 + 1);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines.back(), "lattice constants  a= 1.000  c= 1.000");
}

}  // namespace
}  // namespace korvale
