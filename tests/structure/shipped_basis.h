// The shipped bases of data/SYSTEM/qmatrix.dat as a run loads them (a = c = 1):
// the direct basis D (row i the basis vector d_i) and the stored inverse R
// (row j the reciprocal basis vector of hj).
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "platform/dos_files.h"
#include "structure/structure_factor.h"
#include "support/test_support.h"

namespace korvale::testing {

struct ShippedBasis {
  BasisMatrix direct;
  BasisMatrix inverse;
  int n = 0;
};

inline ShippedBasis shippedBasis(int number) {
  DosFileSystem fs;
  fs.root = sourceDir() / "data";
  TextReader file = TextReader::open(fs, "SYSTEM\\qmatrix.dat");
  SymbolFactors factors;
  const MatrixLoad load = loadBasisMatrix(file, factors, number, 1, 1);
  EXPECT_EQ(load.status, MatrixStatus::ok);
  ShippedBasis basis;
  basis.direct = load.matrix;
  basis.n = load.dimension;
  std::ostringstream report;
  EXPECT_FALSE(MATRIXINVERSION(load, basis.n, basis.inverse, report).singular);
  return basis;
}

inline Diffraction diffraction(const ShippedBasis& basis, double a, double c, double wavelength) {
  Diffraction d;
  d.inverse = basis.inverse;
  d.n = basis.n;
  d.a = a;
  d.c = c;
  d.wavelength = wavelength;
  return d;
}

}  // namespace korvale::testing
