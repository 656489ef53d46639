// The display in a desktop window (SDL2). Only sdl_backend.cpp sees SDL.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "display/display_backend.h"

namespace korvale {

// The window shows the 640x480 picture at the whole scale `scaleRequest`
// names ("1", "2", "3"), or else at the largest that fits the display's
// usable area (chooseWindow).
struct SdlWindowOptions {
  std::optional<std::string> scaleRequest;  // KORVALE_SCALE's value, when set
  std::ostream* notes = nullptr;            // where a refused request is reported
};

struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the window "KORVALE"; throws DisplayUnavailable when no window can be
// opened. Sound is silent when there is no audio device, and the sound
// library's complaints about a missing one stay off the terminal.
std::unique_ptr<DisplayBackend> openSdlWindow(const SdlWindowOptions& options = {});

// Whether an OpenGL renderer string (GL_RENDERER) names a software
// rasteriser; the window then draws with SDL's own software renderer.
bool isSoftwareRasteriser(std::string_view glRenderer);
// SDL's name of the renderer the window draws with ("opengl", "software",
// ...); empty when the backend is not an SDL window.
std::string sdlRendererName(DisplayBackend& backend);

// Whether the window's own surface, which SDL's software renderer draws
// into, is shown through a texture of another (OpenGL) renderer rather than
// put on the display directly; false when the backend is not an SDL window.
bool sdlSurfaceThroughTexture(DisplayBackend& backend);

// Renders the last presented picture again and reads the window's pixels
// back (for tests); false when the backend is not an SDL window or reading fails.
bool readSdlWindowPixels(DisplayBackend& backend, RgbImage& out);

// The window's size and the whole scale its picture is drawn at (for tests);
// nothing when the backend is not an SDL window.
struct SdlWindowGeometry {
  int width = 0, height = 0, scale = 0;
};
std::optional<SdlWindowGeometry> sdlWindowGeometry(DisplayBackend& backend);
// Asks for a new window size as a user's resize would (for tests).
void resizeSdlWindow(DisplayBackend& backend, int width, int height);

}  // namespace korvale
