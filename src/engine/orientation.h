// The stored picture turned upright: by its EXIF orientation, then turned
// clockwise, then flipped, as the page takes them, and cropped. No pixels
// move: the engine reads the stored picture through the turn, so that the
// first copy it makes is already the placed one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/prepare.h"

// Pixel (x, y) of the upright picture, width x height, is stored pixel
// origin + x x step_x + y x step_y (counted in pixels, row by row).
struct Orientation {
    int width;
    int height;
    std::int64_t origin;
    std::int64_t step_x;
    std::int64_t step_y;
};

// exif is 1 to 8 (anything else counts as 1, upright); rotate is 0, 90, 180
// or 270 (anything else counts as 0, as on the page).
Orientation orientation_of(int stored_width, int stored_height, int exif, int rotate, Flip flip);

// The turned picture cut to the crop, when one is given: *turn then maps
// the crop's pixels, (0, 0) its top-left one. False, with *err saying why
// in words that give the turned picture's size, when the crop holds no
// pixels or reaches past the picture.
bool crop_orientation(const Crop& crop, Orientation* turn, std::string* err);

inline std::int64_t oriented_pixel(const Orientation& turn, int x, int y) {
    return turn.origin + x * turn.step_x + y * turn.step_y;
}
