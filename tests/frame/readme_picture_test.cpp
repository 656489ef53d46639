// The picture of the form in README.md (docs/korvale-form.png) is the
// program's own: the form drawn with the shipped files of data/SYSTEM, shown
// twice as large as the window shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/frame_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

RgbImage twiceAsLarge(const RgbImage& image) {
  RgbImage out;
  out.width = 2 * image.width;
  out.height = 2 * image.height;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
            image.rgb[(static_cast<std::size_t>(y / 2) * image.width + x / 2) * 3 + c];
  return out;
}

TEST(ReadmePicture, IsTheFormAsTheProgramDrawsItWithTheShippedFiles) {
  ProgramWorld w;
  for (const auto& file : fs::directory_iterator(sourceDir() / "data/SYSTEM"))
    fs::copy_file(file.path(), w.dir.path() / "SYSTEM" / file.path().filename(), fs::copy_options::overwrite_existing);
  const fs::path shot = w.dir.path() / "form.png";
  InputScript s;
  s.wait(100).move(kExecuteX, kButtonY).wait(100).snapshot(shot);
  expectEndedByQuit(w, w.run(quit(s)));
  const RgbImage picture = twiceAsLarge(loadSnapshot(shot));
  // The program's picture, to copy over the documentation's when it differs.
  const fs::path fresh = binaryDir() / "snapshots" / "korvale-form.png";
  fs::create_directories(fresh.parent_path());
  ASSERT_TRUE(writePng(fresh, picture));

  EXPECT_EQ(readText(loadSnapshot(shot), 503, 200, 3, 8), "85 P12_4") << "the shipped table fills every slot";
  const std::optional<RgbImage> shown = readPng(sourceDir() / "docs/korvale-form.png");
  ASSERT_TRUE(shown.has_value()) << "docs/korvale-form.png missing or not an 8-bit RGB PNG";
  const bool same = shown->width == picture.width && shown->height == picture.height && shown->rgb == picture.rgb;
  EXPECT_TRUE(same) << "docs/korvale-form.png is out of date: cp " << fresh << " "
                    << (sourceDir() / "docs/korvale-form.png");
}

}  // namespace
}  // namespace korvale::testing
