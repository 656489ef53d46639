/*
 * Turns the framebuffer's colour indices into RGB bytes and lays the 16x16 pointer over the
 * result. The pointer is mixed from the indices, not from the finished RGB, because its inversion
 * works on palette numbers.
 */
#include "display/display_backend.h"

namespace korvale {

void composeFrame(const Graphics& g, const PointerDriver& p, RgbImage& out) {
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  const std::size_t count = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
  out.rgb.resize(count * 3);
  // Raw pointers: this runs for every picture shown, tests included.
  const uint8_t* index = g.pixels.data();
  uint8_t* rgb = out.rgb.data();
  for (std::size_t i = 0; i < count; ++i, rgb += 3) {
    const Rgb& c = kPalette[index[i] & 15];
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
  }
  // The pointer goes over the picture only, never into the framebuffer.
  if (!p.installed || p.visibility != 0) return;
  for (int r = 0; r < 16; ++r) {
    int sy = p.y - p.shape.hotY + r;
    if (sy < 0 || sy >= kScreenHeight) continue;
    for (int c = 0; c < 16; ++c) {
      int sx = p.x - p.shape.hotX + c;
      if (sx < 0 || sx >= kScreenWidth) continue;
      uint16_t bit = static_cast<uint16_t>(0x8000u >> c);
      std::size_t at = static_cast<std::size_t>(sy) * kScreenWidth + static_cast<std::size_t>(sx);
      // A set screen mask bit keeps the picture's index, a clear one gives black; a set cursor
      // mask bit then inverts it. Screen 0 with cursor 1 gives 15, white; both set over index 1
      // give 14.
      uint8_t v = (p.shape.screenMask[r] & bit) ? index[at] : 0;
      if (p.shape.cursorMask[r] & bit) v ^= 15;
      const Rgb& colour = kPalette[v & 15];
      out.rgb[at * 3] = colour.r;
      out.rgb[at * 3 + 1] = colour.g;
      out.rgb[at * 3 + 2] = colour.b;
    }
  }
}

}  // namespace korvale
