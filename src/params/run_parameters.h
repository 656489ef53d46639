// The eleven user-settable inputs of a generation run.
#pragma once

#include <cstdint>
#include <string>

namespace korvale {

struct RunParameters {
  int16_t spaceGroupNumber = 0;  // #1, index into the space group table
  int16_t matrixNumber = 0;      // #2, entry of SYSTEM\qmatrix.dat
  std::string maxOrderText;      // #3, as typed
  float latticeA = 0;            // #4, Angstrom
  float latticeC = 0;            // #4, Angstrom
  float wavelength = 0;          // #5, Angstrom
  float thetaMin = 0;            // #6, degrees
  float thetaMax = 0;            // #6, degrees
  float qiMax = 0;               // #7
  std::string dataFileName;      // #8
  bool writeXyz = false;         // #9
  bool writePs = false;          // #10
  int16_t layerLevel = 0;        // #11, h5 or h6 of the plotted layer
};

}  // namespace korvale
