// The turns composed: each step maps a pixel of the picture after it to one
// of the picture before it, and the steps' maps chain back to the stored
// pixel. A crop only moves the map's origin and shortens its sides.
#include "engine/orientation.h"

namespace {

// What EXIF's orientation asks of the stored picture, in the page's terms:
// a clockwise turn, then a flip.
struct Step {
    int rotate;
    Flip flip;
};

Step exif_step(int exif) {
    switch (exif) {
        case 2: return {0, Flip::kHorizontal};
        case 3: return {180, Flip::kNone};
        case 4: return {0, Flip::kVertical};
        case 5: return {90, Flip::kHorizontal};  // the transpose
        case 6: return {90, Flip::kNone};
        case 7: return {90, Flip::kVertical};  // the transverse
        case 8: return {270, Flip::kNone};
        default: return {0, Flip::kNone};
    }
}

// The new picture's pixel (x, y) is the old one's (old_x, old_y) with
// old_x = x_from[0] x + x_from[1] y + x_from[2], and old_y alike; the
// stored pixel of old (u, v) is origin + u step_x + v step_y.
void chain(Orientation* turn, const int x_from[3], const int y_from[3], int new_width, int new_height) {
    const std::int64_t origin = turn->origin + x_from[2] * turn->step_x + y_from[2] * turn->step_y;
    const std::int64_t step_x = x_from[0] * turn->step_x + y_from[0] * turn->step_y;
    const std::int64_t step_y = x_from[1] * turn->step_x + y_from[1] * turn->step_y;
    *turn = {new_width, new_height, origin, step_x, step_y};
}

void turn_clockwise(Orientation* turn, int rotate) {
    const int w = turn->width;
    const int h = turn->height;
    if (rotate == 90) {
        // Old (u, v) lands on (h - 1 - v, u).
        const int x_from[3] = {0, 1, 0};
        const int y_from[3] = {-1, 0, h - 1};
        chain(turn, x_from, y_from, h, w);
    } else if (rotate == 180) {
        const int x_from[3] = {-1, 0, w - 1};
        const int y_from[3] = {0, -1, h - 1};
        chain(turn, x_from, y_from, w, h);
    } else if (rotate == 270) {
        // Old (u, v) lands on (v, w - 1 - u).
        const int x_from[3] = {0, -1, w - 1};
        const int y_from[3] = {1, 0, 0};
        chain(turn, x_from, y_from, h, w);
    }
}

void flip(Orientation* turn, Flip flip) {
    const int w = turn->width;
    const int h = turn->height;
    if (flip == Flip::kHorizontal) {
        const int x_from[3] = {-1, 0, w - 1};
        const int y_from[3] = {0, 1, 0};
        chain(turn, x_from, y_from, w, h);
    } else if (flip == Flip::kVertical) {
        const int x_from[3] = {1, 0, 0};
        const int y_from[3] = {0, -1, h - 1};
        chain(turn, x_from, y_from, w, h);
    }
}

}  // namespace

Orientation orientation_of(int stored_width, int stored_height, int exif, int rotate, Flip flip_kind) {
    Orientation turn = {stored_width, stored_height, 0, 1, stored_width};
    const Step upright = exif_step(exif);
    turn_clockwise(&turn, upright.rotate);
    flip(&turn, upright.flip);
    turn_clockwise(&turn, rotate);
    flip(&turn, flip_kind);
    return turn;
}

namespace {

// A crop as the user writes it: WIDTHxHEIGHT+LEFT+TOP.
std::string crop_words(const Crop& crop) {
    const auto offset = [](std::int64_t at) { return (at < 0 ? "" : "+") + std::to_string(at); };
    return std::to_string(crop.width) + "x" + std::to_string(crop.height) + offset(crop.x) + offset(crop.y);
}

}  // namespace

bool crop_orientation(const Crop& crop, Orientation* turn, std::string* err) {
    if (!crop.given) return true;
    if (crop.width <= 0 || crop.height <= 0) {
        *err = "the crop " + crop_words(crop) + " holds no pixels: its width and height must be at least 1";
        return false;
    }
    // Each side checked before the subtraction, which then cannot wrap.
    const bool across = crop.x >= 0 && crop.width <= turn->width && crop.x <= turn->width - crop.width;
    const bool down = crop.y >= 0 && crop.height <= turn->height && crop.y <= turn->height - crop.height;
    if (!across || !down) {
        const std::string width = std::to_string(turn->width);
        const std::string height = std::to_string(turn->height);
        *err = "the crop " + crop_words(crop) + " reaches past the picture, which is " + width + " x " + height +
               " once turned: its left and left + width must be from 0 to " + width + ", its top and top + height from 0 to " + height;
        return false;
    }
    turn->origin += crop.x * turn->step_x + crop.y * turn->step_y;
    turn->width = static_cast<int>(crop.width);
    turn->height = static_cast<int>(crop.height);
    return true;
}
