// Placing the picture: the visible part of the display worked out, and the
// pixels taken from the stored picture by the nearest pixel, which at the
// picture's own size copies it.
#include "engine/place.h"

#include <algorithm>
#include <new>

#include "engine/srgb_tables.h"

namespace {

// The page's nearestSource: of size source pixels, the one under the centre
// of pixel at of placed, (at + 1/2) x size / placed, in whole numbers.
int nearest_source(int at, int placed, int size) {
    const std::int64_t under = (2 * static_cast<std::int64_t>(at) + 1) * size / (2 * static_cast<std::int64_t>(placed));
    return static_cast<int>(std::min<std::int64_t>(size - 1, under));
}

// One stored pixel in linear light, straight alpha, 16 bits.
void copy_linear(const SrgbPicture& source, std::int64_t pixel, std::uint16_t* to) {
    if (source.bits == 16) {
        const std::uint16_t* table = linear_table16();
        const std::uint16_t* from = source.samples16.get() + pixel * 4;
        for (int c = 0; c < 3; ++c) to[c] = table[from[c]];
        to[3] = from[3];
        return;
    }
    const std::uint16_t* table = linear_table8();
    const std::uint8_t* from = source.samples8.get() + pixel * 4;
    for (int c = 0; c < 3; ++c) to[c] = table[from[c]];
    to[3] = static_cast<std::uint16_t>(from[3] * 257);
}

// The rows placed a band at a time: a turned picture's stored rows run
// down the display, and reading them only a pixel at a time for each row
// waits on memory at every pixel.
constexpr int kBandRows = 64;

bool place_nearest(const SrgbPicture& source, const Orientation& turn, const Placement& place, const Visible& visible, LinearPicture* canvas,
                   std::string* err) {
    const int columns = visible.right - visible.left;
    const int rows = visible.bottom - visible.top;
    // Each visible column's and row's stored offset, worked out once.
    std::unique_ptr<std::int64_t[]> across(new (std::nothrow) std::int64_t[columns]);
    std::unique_ptr<std::int64_t[]> down(new (std::nothrow) std::int64_t[rows]);
    if (across == nullptr || down == nullptr) {
        *err = "not enough memory to place the picture";
        return false;
    }
    for (int i = 0; i < columns; ++i) across[i] = nearest_source(visible.left + i - place.x, place.width, turn.width) * turn.step_x;
    for (int j = 0; j < rows; ++j) down[j] = turn.origin + nearest_source(visible.top + j - place.y, place.height, turn.height) * turn.step_y;
    const bool turned = turn.step_x != 1 && turn.step_x != -1;
    const int band = turned ? kBandRows : 1;
    const std::int64_t row_samples = static_cast<std::int64_t>(canvas->width) * kLinearSamplesPerPixel;
    std::uint16_t* first = canvas->samples.get() + (static_cast<std::int64_t>(visible.top) * canvas->width + visible.left) * kLinearSamplesPerPixel;
    for (int top = 0; top < rows; top += band) {
        const int bottom = std::min(rows, top + band);
        for (int i = 0; i < columns; ++i) {
            for (int j = top; j < bottom; ++j) copy_linear(source, down[j] + across[i], first + j * row_samples + i * kLinearSamplesPerPixel);
        }
    }
    return true;
}

}  // namespace

bool place_picture(const SrgbPicture& source, const Orientation& turn, const Placement& place, Scaling scaling, int display_width, int display_height,
                   LinearPicture* canvas, std::string* err) {
    const Visible visible = {std::max(0, place.x), std::min(display_width, place.x + place.width), std::max(0, place.y),
                             std::min(display_height, place.y + place.height)};
    if (turn.width <= 0 || turn.height <= 0 || visible.left >= visible.right || visible.top >= visible.bottom) return true;
    const bool own_size = place.width == turn.width && place.height == turn.height;
    if (scaling == Scaling::kNearest || own_size) return place_nearest(source, turn, place, visible, canvas, err);
    return place_smooth(source, turn, place, visible, canvas, err);
}
