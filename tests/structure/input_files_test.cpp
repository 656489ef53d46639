// A peak list and a model file are both files the user names: read by the
// exact path given, their lines as the platform's line reader gives them,
// and their problems of the one type of the platform's reader, which a
// front end words and maps to its exit status in one place.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <type_traits>

#include "platform/input_file.h"
#include "powder/peaks.h"
#include "structure/model.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

static_assert(
    std::is_same_v<decltype(readInputFile("", 0, std::declval<std::string&>())), std::optional<InputProblem>>);
static_assert(std::is_same_v<decltype(readPeaks("", std::declval<PeakList&>())), std::optional<InputProblem>>);
static_assert(std::is_same_v<decltype(parsePeaks("", "", std::declval<PeakList&>())), std::optional<InputProblem>>);
static_assert(
    std::is_same_v<decltype(dSpacingsToTwoTheta(std::declval<PeakList&>(), 1.0, "")), std::optional<InputProblem>>);
static_assert(std::is_same_v<decltype(readModel("", 5, std::declval<StructureModel&>())), std::optional<InputProblem>>);
static_assert(
    std::is_same_v<decltype(parseModel("", "", 5, std::declval<StructureModel&>())), std::optional<InputProblem>>);

TEST(InputProblem, EveryReaderAnswersWithTheSameCodesNamingTheFile) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string absent = (dir.path() / "absent").string();
  const std::string empty = dir.write("empty.txt", "# nothing\r\n").string();
  using Reader = std::function<std::optional<InputProblem>(const std::string&)>;
  const Reader readers[] = {
      [](const std::string& path) {
        std::string text;
        return readInputFile(path, 1 << 20, text);
      },
      [](const std::string& path) {
        PeakList peaks;
        return readPeaks(path, peaks);
      },
      [](const std::string& path) {
        StructureModel model;
        return readModel(path, 5, model);
      },
  };
  struct Case {
    const std::string* path;
    int code;
    bool raw;  // the file reader alone takes it (it reads no content)
  };
  const Case cases[] = {{&absent, 66, false}, {&folder, 66, false}, {&empty, 65, true}};
  for (std::size_t r = 0; r < std::size(readers); ++r) {
    for (const Case& c : cases) {
      SCOPED_TRACE("reader " + std::to_string(r) + " on " + *c.path);
      const std::optional<InputProblem> problem = readers[r](*c.path);
      if (r == 0 && c.raw) {
        EXPECT_FALSE(problem);
        continue;
      }
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->code, c.code);
      EXPECT_EQ(problem->message.rfind(*c.path, 0), 0u) << problem->message;
    }
  }
}

TEST(InputFiles, AreOpenedByTheirExactPathAndReadLineByLineWhole) {
  TempDir dir;
  // Lines longer than any the program's own tables have: nothing is cut.
  const std::string padding(300, ' ');
  const std::filesystem::path peakFile =
      dir.write("Peaks.txt", "# 2theta height\r36.583" + padding + "716\r\r42.983\t99\r");
  const std::filesystem::path modelFile =
      dir.write("Dec.model", "# decagonal\r\natom A1 Al 0.2 0.2 0.2 0.2 0 polygon 5 0.4 36" + padding +
                                 "1.0 0.5 1.5\r\n\r\natom N1 Ni 0.25 0 -0.5 0.1 0.5 disc 0.3 0.75 0 0\n");
  PeakList peaks;
  const std::optional<InputProblem> peakProblem = readPeaks(peakFile.string(), peaks);
  ASSERT_FALSE(peakProblem) << peakProblem->message;
  EXPECT_EQ(peaks.twoTheta, (std::vector<double>{36.583, 42.983}));
  EXPECT_EQ(peaks.heights, (std::vector<double>{716, 99}));
  EXPECT_EQ(peaks.lines, (std::vector<int>{2, 4}));
  StructureModel model;
  const std::optional<InputProblem> modelProblem = readModel(modelFile.string(), 5, model);
  ASSERT_FALSE(modelProblem) << modelProblem->message;
  ASSERT_EQ(model.surfaces.size(), 2u);
  EXPECT_EQ(model.surfaces[0].bPerpendicular, 1.5);

  // Another spelling of the same name is another file: no DOS-name mapping
  // of case or separators for a path the user gave.
  const std::string dirText = dir.path().string();
  for (const std::string& path : {dirText + "/PEAKS.TXT", dirText + "\\Peaks.txt", dirText + "/DEC.MODEL"}) {
    SCOPED_TRACE(path);
    const std::optional<InputProblem> asPeaks = readPeaks(path, peaks);
    ASSERT_TRUE(asPeaks);
    EXPECT_EQ(asPeaks->code, 66);
    EXPECT_EQ(asPeaks->message, path + ": no such file");
    const std::optional<InputProblem> asModel = readModel(path, 5, model);
    ASSERT_TRUE(asModel);
    EXPECT_EQ(asModel->code, 66);
    EXPECT_EQ(asModel->message, path + ": no such model file");
  }
}

}  // namespace
}  // namespace korvale::testing
