// The display in a desktop window (SDL2). Only sdl_backend.cpp sees SDL.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "display/display_backend.h"

namespace korvale {

struct SdlWindowOptions {
  int scale = 2;  // whole-number magnification of the 640x480 picture
};

struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the window "KORVALE"; throws DisplayUnavailable when no window can be
// opened. Sound is silent when there is no audio device.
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

}  // namespace korvale
