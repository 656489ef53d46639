/*
 * Checks the code page 437 mapping and the 8x8 screen glyphs against references that do not come
 * from the tables under test: the C library's iconv, character literals, and the PSF font file,
 * parsed here separately. The mapping joins the two halves: a code is turned into its Unicode
 * value, and that value finds the file's bitmap to compare with the compiled one. A wrong mapping
 * can therefore also show up as a glyph mismatch.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "display/cp437.h"
#include "display/font.h"

namespace korvale {
namespace {

// The C library's own code page 437 converter, as an independent reference.
char32_t libcCp437(uint8_t code) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  // iconv_open signals failure with -1 cast to its handle type. 0xFFFFFFFF is no Unicode
  // character, so a missing converter makes the comparison fail instead of passing unnoticed.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
  char in[1] = {static_cast<char>(code)};
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return 0xFFFFFFFF;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
}

TEST(Cp437, PrintableAndHighCodesMatchTheLibcConverter) {
  for (int c = 32; c < 256; ++c) {
    if (c == 127) continue;
    SCOPED_TRACE(c);
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(c)), libcCp437(static_cast<uint8_t>(c)));
  }
}

TEST(Cp437, PictureGlyphsOfTheControlCodes) {
  // The converter treats these as control characters; the screen shows pictures.
  const char32_t literal[] = U"\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  // The literal starts with a zero character, so its length must come from the array size, less
  // the terminator; built from the pointer alone the string would end at once and be empty.
  const std::u32string pictures(literal, sizeof literal / sizeof literal[0] - 1);
  ASSERT_EQ(pictures.size(), 32u);
  for (int c = 0; c < 32; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(c)), pictures[c]);
  }
  EXPECT_EQ(cp437ToUnicode(127), U'⌂');
  EXPECT_EQ(cp437ToUnicode(143), U'Å');
  EXPECT_EQ(cp437ToUnicode(21), U'§');
}

TEST(Cp437, UnicodeToCodeInvertsTheTable) {
  for (int c = 1; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(c))), c);
  }
  EXPECT_EQ(unicodeToCp437(U'\n'), -1);
  EXPECT_EQ(unicodeToCp437(U'€'), -1);
}

// The font file read here on its own: glyph bitmaps by Unicode value.
struct PsfFont {
  std::map<char32_t, std::vector<unsigned char>> glyphs;
};

PsfFont readPsf(const char* path) {
  PsfFont f;
  gzFile gz = gzopen(path, "rb");
  if (!gz) return f;
  std::vector<unsigned char> d;
  unsigned char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) d.insert(d.end(), buf, buf + n);
  gzclose(gz);
  // A PSF version 1 header is four bytes: the two magic bytes, a mode whose bit 0 means 512 glyphs
  // instead of 256, and the glyph height in bytes. An unopened or different file gives an empty
  // map, which the tests assert against.
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) return f;
  int count = (d[2] & 1) ? 512 : 256, h = d[3];
  // The Unicode lists follow the bitmaps, so 256 glyphs of 8 rows put them at 4 + 256 * 8 = 2052.
  std::size_t p = 4 + static_cast<std::size_t>(count) * h;
  for (int g = 0; g < count && p + 1 < d.size(); ++g) {
    std::vector<unsigned char> rows(d.begin() + 4 + g * h, d.begin() + 4 + (g + 1) * h);
    // 0xFFFF ends a glyph's list, and values after 0xFFFE form combining sequences, not single
    // characters, so they are passed over.
    bool seq = false;
    for (;;) {
      unsigned v = d[p] | (d[p + 1] << 8);
      p += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) seq = true;
      else if (!seq) f.glyphs.emplace(v, rows);
    }
  }
  return f;
}

std::vector<unsigned char> compiled(uint8_t code) {
  return std::vector<unsigned char>(glyphRows(code), glyphRows(code) + 8);
}

TEST(Font, GlyphsMatchTheFontFile) {
  PsfFont psf = readPsf(kFontSourceFile);
  ASSERT_FALSE(psf.glyphs.empty()) << kFontSourceFile;
  EXPECT_EQ(compiled('A'), psf.glyphs.at(U'A'));
  EXPECT_EQ(compiled(143), psf.glyphs.at(U'Å'));
  EXPECT_EQ(compiled(21), psf.glyphs.at(U'§'));
  // Every code whose character the file has.
  int checked = 0;
  for (int c = 1; c < 256; ++c) {
    auto it = psf.glyphs.find(cp437ToUnicode(static_cast<uint8_t>(c)));
    if (it == psf.glyphs.end()) continue;
    SCOPED_TRACE(c);
    EXPECT_EQ(compiled(static_cast<uint8_t>(c)), it->second);
    ++checked;
  }
  // Seven codes have no match: the two triangles below, and 158, 169, 236, 239 and 240 of the next
  // test.
  EXPECT_EQ(checked, 255 - 7);
  // The two triangles the file keeps under the other arrowhead values.
  EXPECT_EQ(compiled(16), psf.glyphs.at(U'▶'));
  EXPECT_EQ(compiled(17), psf.glyphs.at(U'◀'));
}

TEST(Font, CharactersTheFileLacksHaveGlyphsOfTheirOwn) {
  PsfFont psf = readPsf(kFontSourceFile);
  ASSERT_TRUE(psf.glyphs.count(U'¬'));
  // Reversed not sign: the not sign mirrored.
  const auto& notSign = psf.glyphs.at(U'¬');
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(bool(glyphRows(169)[r] & (0x80 >> b)), bool(notSign[r] & (1 << b))) << r << "," << b;
  for (uint8_t c : {158, 236, 239, 240}) {
    int lit = 0;
    for (int r = 0; r < 8; ++r) lit += __builtin_popcount(glyphRows(c)[r]);
    EXPECT_GT(lit, 8) << int(c);
  }
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(glyphRows(0)[r], 0) << r;
    EXPECT_EQ(glyphRows(32)[r], 0) << r;
    EXPECT_EQ(glyphRows(219)[r], 0xFF) << r;  // full block
  }
}

}  // namespace
}  // namespace korvale
