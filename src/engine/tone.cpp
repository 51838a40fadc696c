// The page's tone, worked once for every linear value instead of per pixel.
#include "engine/tone.h"

#include <algorithm>
#include <cmath>

#include "engine/linear_picture.h"
#include "engine/srgb_tables.h"

double toned_value(double value, bool invert, int brightness, int contrast) {
    constexpr double kQuarterTurn = 3.14159265358979323846 / 4;
    const double slope = contrast == 0 ? 1 : std::tan((contrast / 100.0 + 1) * kQuarterTurn);
    const double inverted = invert ? 255 - value : value;
    const double toned = (inverted + 2.55 * brightness - 127.5) * slope + 127.5;
    return std::min(255.0, std::max(0.0, toned));
}

bool tone_table(bool invert, int brightness, int contrast, std::uint16_t* table) {
    if (!invert && brightness == 0 && contrast == 0) return false;
    for (int linear = 0; linear < kToneTableSize; ++linear) {
        // Encoded exactly, not through the float table: the tone's slope
        // may magnify the smallest difference.
        const double encoded = encoded_from_linear(linear / 65535.0) * 255;
        const double toned = toned_value(encoded, invert, brightness, contrast) / 255;
        table[linear] = static_cast<std::uint16_t>(std::lround(linear_from_encoded(toned) * kLinearFull));
    }
    return true;
}
