// The display's size and where the picture lands on it, worked out as the
// page works them out (in doubles, rounded as JavaScript's Math.round), so
// that the page and tgaprepare place every picture on the same pixels.
#include <algorithm>
#include <cmath>

#include "engine/prepare.h"

namespace {

// A placed side's bound: a picture a few pixels wide covering a display
// would otherwise overflow an int. Far beyond any display's side, so that
// within it every placement is the page's.
constexpr double kMostPlaced = 1 << 30;

// Math.round: the nearest whole number, a half upwards.
int round_half_up(double value) {
    const double below = std::floor(std::min(std::max(value, -kMostPlaced), kMostPlaced));
    return static_cast<int>(value - below >= 0.5 ? below + 1 : below);
}

int floor_half(int value) {
    return static_cast<int>(std::floor(value / 2.0));
}

}  // namespace

void display_size(const PrepareSettings& settings, int picture_width, int picture_height, int* width, int* height) {
    const int w = settings.width;
    const int h = settings.height;
    if (w != 0 && h != 0) {
        *width = w;
        *height = h;
    } else if (picture_width == 0 || picture_height == 0) {
        *width = w != 0 ? w : picture_width;
        *height = h != 0 ? h : picture_height;
    } else if (w != 0) {
        *width = w;
        *height = std::max(1, round_half_up(static_cast<double>(picture_height) * w / picture_width));
    } else if (h != 0) {
        *width = std::max(1, round_half_up(static_cast<double>(picture_width) * h / picture_height));
        *height = h;
    } else {
        *width = picture_width;
        *height = picture_height;
    }
}

Placement fit_placement(Fit fit, bool enlarge, int picture_width, int picture_height, int width, int height) {
    if (fit == Fit::kStretch) return {0, 0, width, height};
    // A picture without pixels lands nowhere (the page draws nothing).
    if (picture_width <= 0 || picture_height <= 0) return {0, 0, 0, 0};
    double scale = 1;
    const double across = static_cast<double>(width) / picture_width;
    const double down = static_cast<double>(height) / picture_height;
    if (fit == Fit::kContain) scale = enlarge ? std::min(across, down) : std::min({across, down, 1.0});
    if (fit == Fit::kCover) scale = std::max(across, down);
    const int placed_width = std::max(1, round_half_up(picture_width * scale));
    const int placed_height = std::max(1, round_half_up(picture_height * scale));
    return {floor_half(width - placed_width), floor_half(height - placed_height), placed_width, placed_height};
}
