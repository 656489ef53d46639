// What every picture's drawing code needs of cairo beyond its own calls:
// the loaded functions, the bytes of a PNG or PDF being written, axis steps,
// placed text, indices as text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "generation/reflection.h"
#include "pictures/cairo_functions.h"

namespace korvale::drawing {

// Only called once cairoFunctions() has been checked.
inline const CairoFunctions& C() { return *cairoFunctions(); }

// A cairo write function appending to the std::string at closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length);

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals.
double niceStep(double span, int count);

// s with its ink box placed at (x, y): alignX, alignY 0 left/top, 0.5 centre, 1 right/bottom.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX, double alignY);

// Clears the page to white and sets the sans-serif face, its glyphs unhinted
// so that they come out the same whatever was drawn before in the process (a
// PDF drawn first would otherwise leave its unhinted glyphs for a PNG).
void startPage(cairo_t* cr);

// The ticks a picture labels with their indices, strongest first: up to ten
// of those above 5 % of the strongest.
std::vector<std::size_t> labelledStrongest(const std::vector<double>& intensities);

// "h1 h2 ... hn".
std::string indicesText(const IndexVector& h, int n);

}  // namespace korvale::drawing
