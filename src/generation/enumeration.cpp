#include "generation/enumeration.h"

namespace korvale {

double percentDone(const RunValues& values) {
  if (values.loopTotal <= 0) return 0;
  return 100.0 * static_cast<double>(values.loopsDone) / values.loopTotal;
}

void enumerateIndexVectors(RunState& run, const RunParameters& params, const EnumerationHooks& hooks) {
  const auto& m = run.values.maximumOrders;
  const BasisMatrix& R = run.inverse;
  const int n = run.n;
  IndexVector h;
  Reflection r;
  for (int h1 = m[0]; h1 >= -m[0]; --h1) {
    h.h[0] = static_cast<int16_t>(h1);
    hooks.h1Pass(h1);
    for (int h2 = m[1]; h2 >= -m[1]; --h2) {
      h.h[1] = static_cast<int16_t>(h2);
      hooks.h2Pass();
      for (int h3 = m[2]; h3 >= -m[2]; --h3) {
        h.h[2] = static_cast<int16_t>(h3);
        for (int h4 = m[3]; h4 >= -m[3]; --h4) {
          h.h[3] = static_cast<int16_t>(h4);
          for (int h5 = m[4]; h5 >= -m[4]; --h5) {
            h.h[4] = static_cast<int16_t>(h5);
            for (int h6 = m[5]; h6 >= -m[5]; --h6) {
              h.h[5] = static_cast<int16_t>(h6);
              ++run.values.loopsDone;
              hooks.poll();
              if (h1 == 0 && h2 == 0 && h3 == 0 && h4 == 0 && h5 == 0 && h6 == 0) continue;
              if (computeReflection(R, n, params, h, r)) hooks.accepted(r);
            }
          }
        }
      }
    }
  }
}

}  // namespace korvale
