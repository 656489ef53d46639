// The geometry of a reflection with the lattice constants as free values:
// what the lattice spacing and the Bragg angle become when a and c change,
// and how fast they change.
#pragma once

#include "generation/reflection.h"
#include "matrices/basis_matrix.h"

namespace korvale {

// The parts of a reciprocal vector that a and c scale, unscaled: the squared
// in-plane length (the whole parallel part for n = 6), the squared axial part
// (n = 5; 0 for n = 6) and the internal length qi.
struct ReflectionParts {
  double plane = 0;
  double axis = 0;
  double qi = 0;
};

ReflectionParts reflectionParts(const BasisMatrix& R, int n, const IndexVector& h);
// The same from g = reciprocalVector(R, n, h) already formed.
ReflectionParts reflectionParts(const std::array<double, 6>& g, int n);

// d = 1 / sqrt(plane / a^2 + axis / c^2), formed as the run forms it.
double latticeSpacing(const ReflectionParts& parts, double a, double c);

// theta in degrees (with the ten-digit pi the result table uses); NaN when
// wavelength / 2d exceeds 1.
double braggTheta(double d, double wavelength);

// 2theta in degrees and its derivatives by a and by c.
struct TwoTheta {
  double value = 0;
  double byA = 0;
  double byC = 0;
};
TwoTheta twoTheta(const ReflectionParts& parts, double a, double c, double wavelength);

}  // namespace korvale
