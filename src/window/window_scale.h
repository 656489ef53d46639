// How large the window shows the 640x480 picture, and where it opens: the
// decision alone, without a display, so that it can be tested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvale {

// A rectangle of the desktop in its own pixels; a width or height of 0 or
// less: not known.
struct DesktopArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Room the window manager's frame takes around the picture: a title bar,
// borders. An allowance, since the real frame is known only after the window
// is shown.
struct FrameAllowance {
  int width = 0, height = 0;
};
inline constexpr FrameAllowance kFrameAllowance{16, 48};

struct WindowChoice {
  int scale = 1;
  // Where the picture's top left corner goes, centred in the usable area with
  // room for the title bar above it; not set when the area is not known.
  std::optional<int> x, y;
  std::string note;  // why a requested scale was not taken; empty when it was, or none was asked for
};

// The largest whole scale at which the picture and its frame fit the usable
// area (at least 1; 1 when the area is not known), or the scale `requested`
// names: "1", "2" or "3" (KORVALE_SCALE's value; unset or empty: none asked
// for). Any other request is refused with a note, and the largest scale that
// fits is taken.
WindowChoice chooseWindow(const DesktopArea& usable, FrameAllowance frame, std::optional<std::string_view> requested);

}  // namespace korvale
