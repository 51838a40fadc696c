/*
 * Places a picture centred on a display at the size its fit asks for, the corner going negative
 * where it overhangs.
 */
#include "engine/prepare.h"

#include <algorithm>
#include <cmath>

namespace {

int scaled(int side, double scale) {
    // At least 1, since a side of 2 at scale 0.1 would round to 0.
    return std::max(1, static_cast<int>(std::lround(side * scale)));
}

}  // namespace

Placement fit_placement(Fit fit, bool enlarge, int picture_width, int picture_height, int width, int height) {
    const double across = static_cast<double>(width) / picture_width;
    const double down = static_cast<double>(height) / picture_height;
    double scale = 1.0;
    switch (fit) {
        case Fit::kStretch: return Placement{0, 0, width, height};
        case Fit::kNone: break;
        // The larger ratio leaves no gap: 400 x 200 on 200 x 200 takes 1, so x is -100.
        case Fit::kCover: scale = std::max(across, down); break;
        case Fit::kContain: scale = enlarge ? std::min(across, down) : std::min({across, down, 1.0}); break;
    }
    const int placed_width = fit == Fit::kNone ? picture_width : scaled(picture_width, scale);
    const int placed_height = fit == Fit::kNone ? picture_height : scaled(picture_height, scale);
    return Placement{(width - placed_width) / 2, (height - placed_height) / 2, placed_width, placed_height};
}
