// The model file: good lines, every kind of bad line, missing files, and the
// shipped models.
#include "structure/model.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace korvale::testing {
namespace {

// Parses one text holding a polygon and a disc, then a second holding a sphere, and compares every
// parsed number exactly: the reader must yield the same double as the literal in the source, not
// merely a close one.
TEST(Model, ReadsSurfacesOfEachShape) {
  // The lines deliberately differ in form: CRLF and bare LF endings, a blank line, leading and
  // doubled spaces, a tab, a plus sign and an exponent. None of these may change what is read.
  const std::string text =
      "# a comment\r\n"
      "\r\n"
      "atom A1 Al 0.2 0.2 0.2 0.2 0 polygon 5 0.4 36 1.0 0.5 1.5\r\n"
      "  atom  N1\tNi +0.25 0 -0.5 1e-1 0.5 disc 0.3 0.75 0 0\n";
  StructureModel model;
  // parseModel returns a problem or nothing, so a false result means the text was accepted.
  ASSERT_FALSE(parseModel(text, "m.txt", 5, model));
  // Stops the test here if the count is wrong, since the references below index into the vector.
  ASSERT_EQ(model.surfaces.size(), 2u);
  // p and d refer into model.surfaces, so neither may be used once the model is parsed into again
  // further down.
  const AtomicSurface& p = model.surfaces[0];
  EXPECT_EQ(p.label, "A1");
  EXPECT_EQ(p.element, "Al");
  EXPECT_EQ(p.atomicNumber, 13);
  EXPECT_EQ(p.shape, SurfaceShape::polygon);
  // After "polygon" come sides, radius, first vertex angle, occupancy, B_par and B_perp; a disc or
  // sphere has no sides or angle, which leaves four numbers.
  EXPECT_EQ(p.sides, 5);
  EXPECT_EQ(p.radius, 0.4);
  EXPECT_EQ(p.firstVertexDeg, 36);
  EXPECT_EQ(p.occupancy, 1.0);
  EXPECT_EQ(p.bParallel, 0.5);
  EXPECT_EQ(p.bPerpendicular, 1.5);
  // The position always has six places; a five-dimensional line fills the first five and the last
  // stays 0.
  EXPECT_EQ(p.position, (std::array<double, 6>{0.2, 0.2, 0.2, 0.2, 0, 0}));
  const AtomicSurface& d = model.surfaces[1];
  EXPECT_EQ(d.atomicNumber, 28);
  EXPECT_EQ(d.shape, SurfaceShape::disc);
  EXPECT_EQ(d.radius, 0.3);
  EXPECT_EQ(d.occupancy, 0.75);
  EXPECT_EQ(d.position, (std::array<double, 6>{0.25, 0, -0.5, 0.1, 0.5, 0}));

  // The same model is passed again: index 0 must now hold the new surface, so a parse replaces
  // earlier contents rather than appending to them.
  ASSERT_FALSE(parseModel("atom V Yb 0 0 0 0.5 0 0 sphere 0.7 0 0 0\n", "m.txt", 6, model));
  EXPECT_EQ(model.surfaces[0].atomicNumber, 70);
  EXPECT_EQ(model.surfaces[0].shape, SurfaceShape::sphere);
  EXPECT_EQ(model.surfaces[0].occupancy, 0);
}

// Puts each bad line after two acceptable ones and checks the code, the line number and the
// wording of the answer.
TEST(Model, BadLinesAreNamed) {
  // n is the cell dimension handed to the parser, and message is a part of the expected text, not
  // the whole of it.
  struct Case {
    int n;
    const char* line;
    const char* message;
  };
  // Each line has one fault, so the message expected is unambiguous. Coordinates are the numbers
  // before the shape word: "0 0 0 0 disc" gives 4 where n is 5. The sphere with five coordinates
  // in a 5-cell passes that count and fails on its shape alone.
  const Case cases[] = {
      {5, "atom A Xx 0 0 0 0 0 disc 0.3 1 0 0", "unknown element \"Xx\""},
      {5, "atom A al 0 0 0 0 0 disc 0.3 1 0 0", "unknown element \"al\""},
      {5, "atom A Al 0 0 0 0 0 cube 0.3 1 0 0", "unknown shape \"cube\""},
      {5, "atom A Al 0 0 0 0 disc 0.3 1 0 0", "4 coordinates where the run's cell has 5"},
      {6, "atom A Al 0 0 0 0 0 0 0 sphere 0.3 1 0 0", "7 coordinates where the run's cell has 6"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 0", "3 numbers after \"disc\" where 4 are needed"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 0 0 0", "5 numbers after \"disc\" where 4 are needed"},
      {5, "atom A Al 0 0 0 0 0 polygon 5 0.3 1 0 0", "5 numbers after \"polygon\" where 6 are needed"},
      {5, "atom A Al 0 0 0 0 0", "no shape"},
      {5, "atom A Al 0 0 0 0 0 sphere 0.3 1 0 0", "a sphere needs a six-dimensional cell"},
      {6, "atom A Al 0 0 0 0 0 0 disc 0.3 1 0 0", "a disc needs a five-dimensional cell"},
      {6, "atom A Al 0 0 0 0 0 0 polygon 5 0.3 0 1 0 0", "a polygon needs a five-dimensional cell"},
      {5, "atom A Al 0 0 0 0 0 disc -0.3 1 0 0", "negative size -0.3"},
      {5, "atom A Al 0 0 0 0 0 polygon 5 -0.1 0 1 0 0", "negative size -0.1"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1.5 0 0", "occupancy 1.5 outside 0-1"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 -0.01 0 0", "occupancy -0.01 outside 0-1"},
      {5, "atom A Al 0 0 0 0 0 polygon 5.5 0.3 0 1 0 0", "whole number of sides from 3 to 1000, not 5.5"},
      {5, "atom A Al 0 0 0 0 0 polygon 2 0.3 0 1 0 0", "whole number of sides from 3 to 1000, not 2"},
      // Values that would make F infinite, NaN or zero everywhere.
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 -50 0", "B_par -50 outside 0-1000"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 0 -0.5", "B_perp -0.5 outside 0-1000"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 1000.5 0", "B_par 1000.5 outside 0-1000"},
      {5, "atom A Al 0 0 0 0 0 disc 1e300 1 0 0", "size 1e+300 outside 0-100"},
      {6, "atom A Al 0 0 0 0 0 0 sphere 100.01 1 0 0", "size 100.01 outside 0-100"},
      {5, "atom A Al 0 0 0 0 0 polygon 5 0.3 1e300 1 0 0", "first vertex angle 1e+300 outside -360 to 360"},
      {5, "atom A Al 0 0 0 0 0 polygon 5 0.3 -360.5 1 0 0", "first vertex angle -360.5 outside -360 to 360"},
      {5, "atom A Al 0 0 0 0 0 disc 0.3 1 0 zero", "\"zero\" is not a number"},
      {5, "atom A Al 0 0 0 0 0 disc nan 1 0 0", "\"nan\" is not a number"},
      {5, "atom A", "expected a label and an element"},
      {5, "atm A Al 0 0 0 0 0 disc 0.3 1 0 0", "expected \"atom\", not \"atm\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StructureModel model;
    // The bad line is the third: a good one and a comment before it.
    const std::string text =
        std::string(c.n == 5 ? "atom G Al 0 0 0 0 0 disc 0.3 1 0 0\n" : "atom G Al 0 0 0 0 0 0 sphere 0.3 1 0 0\n") +
        "# comment\n" + c.line + "\n";
    const std::optional<InputProblem> problem = parseModel(text, "m.txt", c.n, model);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, 65);
    EXPECT_EQ(problem->message.rfind("m.txt line 3: ", 0), 0u) << problem->message;
    EXPECT_NE(problem->message.find(c.message), std::string::npos) << problem->message;
  }
  StructureModel model;
  // With no surface at all there is no line to blame, so the message names just the file.
  const std::optional<InputProblem> empty = parseModel("# only a comment\n\n", "m.txt", 5, model);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->code, 65);
  EXPECT_EQ(empty->message, "m.txt: no atomic surface (\"atom ...\" line)");
}

// The limits are inclusive: 100 passes as a size here, while 100.01 is refused above.
TEST(Model, ValuesAtTheEndsOfTheirRangesAreAccepted) {
  // A surface of size 0 is a surface that contributes nothing, not an error.
  const char* const lines[] = {
      "atom A Al 0 0 0 0 0 disc 0 1 0 0",
      "atom A Al 0 0 0 0 0 polygon 5 0 0 1 0 0",
      "atom A Al 0 0 0 0 0 disc 100 1 0 0",
      "atom A Al 0 0 0 0 0 polygon 5 0.3 360 1 0 0",
      "atom A Al 0 0 0 0 0 polygon 5 0.3 -360 1 0 0",
      "atom A Al 0 0 0 0 0 disc 0.3 0 0 0",
      "atom A Al 0 0 0 0 0 disc 0.3 1 1000 1000",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    StructureModel model;
    const std::optional<InputProblem> problem =
        parseModel(std::string("atom G Al 0 0 0 0 0 disc 0.3 1 0 0\n") + line + "\n", "m.txt", 5, model);
    // The message is streamed only when the check fails, which is when a problem exists to
    // dereference.
    EXPECT_FALSE(problem) << problem->message;
    // Two surfaces means the zero-size one is kept in the list, not dropped.
    EXPECT_EQ(model.surfaces.size(), 2u);
  }
  // Spheres need six coordinates and n = 6, so this case cannot share the loop's five-dimensional
  // good line.
  StructureModel sphere;
  EXPECT_FALSE(parseModel("atom A Al 0 0 0 0 0 0 sphere 0 1 0 0\n", "m.txt", 6, sphere));
}

TEST(Model, MissingFilesAndShippedModels) {
  TempDir dir;
  StructureModel model;
  // Appending the empty name yields the directory itself, which must give the same code as an
  // absent file.
  for (const std::string name : {"absent.model", ""}) {
    const std::optional<InputProblem> problem = readModel((dir.path() / name).string(), 5, model);
    ASSERT_TRUE(problem) << name;
    EXPECT_EQ(problem->code, 66);
  }
  ASSERT_FALSE(readModel((sourceDir() / "data/models/decagonal-penrose.model").string(), 5, model));
  EXPECT_EQ(model.surfaces.size(), 4u);
  ASSERT_FALSE(readModel((sourceDir() / "data/models/icosahedral-penrose.model").string(), 6, model));
  EXPECT_EQ(model.surfaces.size(), 1u);
  // Each for its own dimension only.
  EXPECT_TRUE(readModel((sourceDir() / "data/models/decagonal-penrose.model").string(), 6, model));
}

}  // namespace
}  // namespace korvale::testing
