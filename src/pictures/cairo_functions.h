// cairo's functions, loaded from its shared library at their first use:
// cairo brings some twenty libraries, and a run that draws nothing does not
// pay for loading them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

namespace korvale {

// clang-format off
#define KORVALE_CAIRO_FUNCTIONS(X)                                                                           \
  X(arc) X(clip) X(close_path) X(create) X(destroy) X(fill) X(font_options_create) X(font_options_destroy)   \
  X(font_options_set_hint_metrics) X(font_options_set_hint_style) X(image_surface_create) X(line_to)         \
  X(move_to) X(paint) X(pdf_surface_create_for_stream) X(rectangle) X(rel_move_to) X(restore) X(rotate)     \
  X(save) X(select_font_face) X(set_font_options) X(set_font_size) X(set_line_width) X(set_source_rgb)      \
  X(show_text) X(stroke) X(surface_destroy) X(surface_finish) X(surface_status)                             \
  X(surface_write_to_png_stream) X(text_extents)
// clang-format on

// cairo_NAME as member NAME.
struct CairoFunctions {
#define KORVALE_CAIRO_MEMBER(name) decltype(&::cairo_##name) name = nullptr;
  KORVALE_CAIRO_FUNCTIONS(KORVALE_CAIRO_MEMBER)
#undef KORVALE_CAIRO_MEMBER
};

// The functions, or nullptr when the library or one of them cannot be
// loaded (then why, into problem when given).
const CairoFunctions* cairoFunctions(std::string* problem = nullptr);

}  // namespace korvale
