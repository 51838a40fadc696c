// What to do about a picture whose width the hex load file cannot take.
#pragma once

#include <string>

// The line that follows the width refusal: the width, and the nearest
// widths that are multiples of unit and that a TGA can have, for instance
// "the width is 70: crop it to 64 or pad it to 80 (see "Making the TGA" in
// the README or tgahex(1))". width is positive and not a multiple of unit.
std::string width_hint(int width, int unit);
