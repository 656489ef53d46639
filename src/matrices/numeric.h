// Inverse sine and cosine with exact end values.
#pragma once

namespace korvale {

// Radians. Exact at +-1; NaN outside [-1, 1], so that no comparison can accept
// an angle that does not exist.
double arcSin(double x);
double arcCos(double x);

}  // namespace korvale
