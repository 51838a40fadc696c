// What the caller asks of a decoder beyond the file's bytes: which image,
// and how large it will be shown, so that a decoder need not make more
// pixels than the display takes.
#pragma once

#include "engine/prepare.h"

struct DecodeRequest {
    // Which image of a file that holds several (an animated GIF, an ICO, a
    // TIFF): -1 for the default, the first, or an ICO's largest.
    int frame = -1;
    // The display and how the picture is fitted to it, upright (after
    // EXIF orientation and the turn): a JPEG may be decoded reduced by a
    // whole factor while it still covers what the fit needs, and an SVG is
    // drawn at the size it is placed at. 0 x 0: the picture's own size.
    int display_width = 0;
    int display_height = 0;
    Fit fit = Fit::kContain;
    bool enlarge = false;
    bool sideways = false;  // the turn is 90 or 270 degrees
};
