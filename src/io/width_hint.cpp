/*
 * Rounds the width down and up to multiples of unit and words the usable results as advice.
 */
#include "io/width_hint.h"

#include "formats/tga_format.h"
#include "io/making_the_tga.h"

std::string width_hint(int width, int unit) {
    const int narrower = width / unit * unit;
    const int wider = narrower + unit;
    std::string hint = "the width is " + std::to_string(width) + ": ";
    // Width 10 with unit 16 rounds down to 0, so only padding to 16 is offered.
    if (narrower > 0) hint += "crop it to " + std::to_string(narrower);
    if (narrower > 0 && wider <= kTgaMaxDimension) hint += " or ";
    if (wider <= kTgaMaxDimension) hint += "pad it to " + std::to_string(wider);
    return hint + " " + kMakingTheTgaHint;
}
