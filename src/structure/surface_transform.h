// Fourier transforms of atomic surfaces in internal space:
// G(q) = integral over the surface of exp(2 pi i q.y) dy, y relative to the
// surface's centre. Lengths in units of a, q in units of 1/a.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "structure/model.h"

namespace korvale {

// 4/3 pi R^3 * 3 (sin x - x cos x) / x^3, x = 2 pi |q| R.
double sphereTransform(double radius, double q);
// pi R^2 * 2 J1(x) / x, x = 2 pi |q| R.
double discTransform(double radius, double q);

// The vertices of the regular polygon of a surface, counter-clockwise.
std::vector<std::array<double, 2>> polygonVertices(int sides, double radius, double firstVertexDeg);

// A polygon (vertices counter-clockwise) by Green's theorem over its edges:
// G = -i / |k|^2 sum over edges of (k x e) exp(i k.m) sinc(k.e / 2), k = 2 pi q,
// e the edge vector and m its midpoint; the area where |k| times the
// polygon's size is below 1e-6, and sinc(0) = 1 for q perpendicular to an edge.
std::complex<double> polygonTransform(const std::vector<std::array<double, 2>>& vertices,
                                      const std::array<double, 2>& q);

// The size of a surface: volume of a sphere, area of a disc or polygon (G at q = 0).
double surfaceSize(const AtomicSurface& surface);

// G of a surface at its internal reciprocal vector qPerp (2 components for
// n = 5, 3 for n = 6).
std::complex<double> surfaceTransform(const AtomicSurface& surface, const std::array<double, 3>& qPerp);

}  // namespace korvale
