// A peak list and a model file are both files the user names: their readers
// and parsers answer with the one problem type of the platform's reader,
// which a front end words and maps to its exit status in one place.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvale::testing
