/*
 * Picks the window's scale and opening position: the largest fitting scale comes first, a valid
 * request then replaces it even when it does not fit, and the position comes last because it
 * depends on the final scale.
 */
#include "window/window_scale.h"

#include <algorithm>

#include "display/graphics.h"

namespace korvale {

namespace {

int largestFittingScale(const DesktopArea& usable, FrameAllowance frame) {
  if (usable.width <= 0 || usable.height <= 0) return 1;  // a small window is seen whole on any screen
  // Division drops the fraction: a usable 1920x1040 less a 16x48 frame gives 1904 / 640 = 2 and
  // 992 / 480 = 2.
  const int across = (usable.width - frame.width) / kScreenWidth;
  const int down = (usable.height - frame.height) / kScreenHeight;
  return std::max(1, std::min(across, down));
}

std::optional<int> requestedScale(std::string_view text) {
  if (text == "1") return 1;
  if (text == "2") return 2;
  if (text == "3") return 3;
  return std::nullopt;
}

}  // namespace

WindowChoice chooseWindow(const DesktopArea& usable, FrameAllowance frame, std::optional<std::string_view> requested) {
  WindowChoice choice;
  choice.scale = largestFittingScale(usable, frame);
  if (requested && !requested->empty()) {
    if (std::optional<int> scale = requestedScale(*requested))
      choice.scale = *scale;
    else
      choice.note = "KORVALE_SCALE=\"" + std::string(*requested) + "\" is not 1, 2 or 3; the window takes scale " +
                    std::to_string(choice.scale) + ", the largest that fits the screen";
  }
  if (usable.width > 0 && usable.height > 0) {
    const int width = kScreenWidth * choice.scale, height = kScreenHeight * choice.scale;
    // The frame's sides share its width; its height is mostly the title bar, above.
    choice.x = usable.x + std::max(frame.width / 2, (usable.width - width) / 2);
    // At scale 3 in a usable height of 1040, centring gives (1040 - 1440 + 48) / 2 = -176, so the
    // frame's 48 wins and keeps room for the title bar.
    choice.y = usable.y + std::max(frame.height, (usable.height - height + frame.height) / 2);
  }
  return choice;
}

}  // namespace korvale
