#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace korvale {
namespace {

// The C library's mathematics: on every machine the program runs on.
constexpr const char* kPresent = "libm.so.6";
constexpr const char* kAbsent = "libkorvale-absent.so.1";

TEST(SharedLibrary, FunctionsAreTakenByNameAndCalled) {
  SharedLibrary library = openSharedLibrary(kPresent);
  ASSERT_NE(library.handle, nullptr) << library.problem;
  EXPECT_EQ(library.soname, kPresent);
  double (*cosine)(double) = nullptr;
  double (*squareRoot)(double) = nullptr;
  EXPECT_TRUE(takeFunction(library, "cos", cosine));
  EXPECT_TRUE(takeFunction(library, "sqrt", squareRoot));
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(squareRoot, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(squareRoot(6.25), 2.5);
  EXPECT_EQ(library.problem, "");
}

// The first function missing is named with the library; the ones taken after
// it still are, and leave that problem as it is.
TEST(SharedLibrary, AMissingFunctionIsNamedWithItsLibrary) {
  SharedLibrary library = openSharedLibrary(kPresent);
  ASSERT_NE(library.handle, nullptr) << library.problem;
  void (*missing)() = reinterpret_cast<void (*)()>(&openSharedLibrary);
  EXPECT_FALSE(takeFunction(library, "korvale_no_such_function", missing));
  EXPECT_EQ(missing, nullptr);
  double (*cosine)(double) = nullptr;
  EXPECT_TRUE(takeFunction(library, "cos", cosine));
  EXPECT_FALSE(takeFunction(library, "korvale_another_missing_one", missing));
  EXPECT_EQ(library.problem, "libm.so.6: no function korvale_no_such_function");
}

// What a library may lack is looked for without making a problem of it.
TEST(SharedLibrary, ASymbolLookedForIsNoProblemWhenMissing) {
  SharedLibrary library = openSharedLibrary(kPresent);
  ASSERT_NE(library.handle, nullptr) << library.problem;
  EXPECT_EQ(findSymbol(library, "korvale_no_such_function"), nullptr);
  EXPECT_NE(findSymbol(library, "cos"), nullptr);
  EXPECT_EQ(library.problem, "");
}

TEST(SharedLibrary, ALibraryThatCannotBeOpenedIsNamedAndGivesNoFunction) {
  SharedLibrary library = openSharedLibrary(kAbsent);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(library.problem.rfind(std::string(kAbsent) + ": ", 0), 0u) << library.problem;
  const std::string problem = library.problem;
  double (*cosine)(double) = nullptr;
  EXPECT_FALSE(takeFunction(library, "cos", cosine));
  EXPECT_EQ(cosine, nullptr);
  EXPECT_EQ(findSymbol(library, "cos"), nullptr);
  EXPECT_EQ(library.problem, problem) << "the first problem stays";
}

}  // namespace
}  // namespace korvale
