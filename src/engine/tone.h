// The tone: invert, brightness and contrast, in the page's words, on the
// sRGB-encoded value, as a table from linear light to linear light.
#pragma once

#include <cstdint>

constexpr int kToneTableSize = 65536;

// The page's tone on an encoded value v, 0 to 255, not rounded: inverted
// (255 - v), brightened by 2.55 x brightness, stretched about 127.5 by
// tan((contrast / 100 + 1) x 45 degrees), kept within 0 to 255.
double toned_value(double value, bool invert, int brightness, int contrast);

// table receives kToneTableSize entries: each linear value encoded, toned
// (unrounded, so that no 8-bit step is lost) and decoded again. False, and
// the table untouched, when the tone changes nothing.
bool tone_table(bool invert, int brightness, int contrast, std::uint16_t* table);
