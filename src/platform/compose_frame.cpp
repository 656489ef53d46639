/*
 * Lays the 16 by 16 pointer over a copy of the framebuffer's colour indices, then looks each index
 * up in the palette to fill the RGB image.
 */
#include "platform/display_backend.h"

namespace korvale {

void composeFrame(const Graphics& g, const PointerDriver& p, RgbImage& out) {
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.resize(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
  std::vector<uint8_t> index = g.pixels;  // the pointer never goes into the framebuffer
  if (p.installed && p.visibility == 0) {
    for (int r = 0; r < 16; ++r) {
      int sy = p.y - p.shape.hotY + r;
      if (sy < 0 || sy >= kScreenHeight) continue;
      for (int c = 0; c < 16; ++c) {
        int sx = p.x - p.shape.hotX + c;
        if (sx < 0 || sx >= kScreenWidth) continue;
        // The top bit is the leftmost column: c = 0 tests 0x8000, c = 15 tests 0x0001.
        uint16_t bit = static_cast<uint16_t>(0x8000u >> c);
        uint8_t& px = index[static_cast<std::size_t>(sy) * kScreenWidth + sx];
        // A set screen bit keeps the pixel, a clear one gives index 0; a set cursor bit then
        // inverts, so index 2 with both set becomes 13.
        uint8_t v = (p.shape.screenMask[r] & bit) ? px : 0;
        if (p.shape.cursorMask[r] & bit) v ^= 15;
        px = v;
      }
    }
  }
  for (std::size_t i = 0; i < index.size(); ++i) {
    const Rgb& c = kPalette[index[i] & 15];
    out.rgb[i * 3] = c.r;
    out.rgb[i * 3 + 1] = c.g;
    out.rgb[i * 3 + 2] = c.b;
  }
}

}  // namespace korvale
