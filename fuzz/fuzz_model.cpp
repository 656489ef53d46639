// The structure model reader of korvale-batch --model on arbitrary bytes; the
// first byte chooses the run's dimension (even: 5, odd: 6). A model it takes
// holds at least one surface, each of a shape that fits the dimension, with
// a size of at least 0, an occupancy from 0 to 1 and an element with form
// factors; a model it refuses gets code 65 and a message naming the file.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "structure/model.h"

using namespace korvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int n = data[0] % 2 == 0 ? 5 : 6;
  StructureModel model;
  std::optional<InputProblem> problem = parseModel(fuzz::bytesAsText(data + 1, size - 1), "model.txt", n, model);
  if (problem) {
    fuzz::expect(problem->code == 65, "a refused model has code 65");
    fuzz::expect(problem->message.find("model.txt") != std::string::npos, "the message names the file");
    return 0;
  }
  fuzz::expect(model.n == n && !model.surfaces.empty(), "a taken model has a surface");
  for (const AtomicSurface& s : model.surfaces) {
    fuzz::expect(s.atomicNumber >= 1 && s.atomicNumber <= 98, "an element with form factors");
    fuzz::expect(n == 6 ? s.shape == SurfaceShape::sphere : s.shape != SurfaceShape::sphere, "the shape fits n");
    fuzz::expect(std::isfinite(s.radius) && s.radius >= 0, "a size of at least 0");
    fuzz::expect(s.occupancy >= 0 && s.occupancy <= 1, "an occupancy from 0 to 1");
    fuzz::expect(s.shape != SurfaceShape::polygon || s.sides >= 3, "a polygon has three sides or more");
    for (int k = 0; k < n; ++k) fuzz::expect(std::isfinite(s.position[k]), "finite coordinates");
  }
  return 0;
}
