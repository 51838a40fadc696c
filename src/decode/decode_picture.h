// Reading the user's picture, whatever its format, into an SrgbPicture.
//
// Every byte of the file is untrusted: sizes are checked before memory is
// taken, decoders are held to kMaxDecodedPixels, and a file that is cut
// short or damaged is refused with a line that says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/prepare.h"
#include "engine/srgb_picture.h"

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

// Decodes the file's bytes. False when the file is no picture that can be
// read here, is damaged or cut short, or is too large; *err then holds the
// reason as the console line's words (no "tgaprepare: " in front).
bool decode_picture(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
