// 3-2-3 colour: a pixel packed into one byte, and the byte widened back.
//
//   bit  7 6 5 4 3 2 1 0
//        R R R G G B B B    the top 3 bits of red, 2 of green, 3 of blue
#pragma once

#include <cstdint>

// The lower bits are dropped, with no rounding.
inline std::uint8_t pack_pixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<std::uint8_t>(((red >> 5) << 5) | ((green >> 6) << 3) | (blue >> 5));
}

// The colour channels of a packed byte, widened back to 8 bits: red and blue
// as round(v x 255 / 7), green as v x 85, so that packing them again gives
// the same byte.
inline void unpack_pixel(std::uint8_t packed, std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red) {
    const auto widen_3_bits = [](unsigned v) { return static_cast<std::uint8_t>((v * 255 + 3) / 7); };
    *red = widen_3_bits(packed >> 5u);
    *green = static_cast<std::uint8_t>(((packed >> 3u) & 0x3u) * 85);
    *blue = widen_3_bits(packed & 0x7u);
}

// Every packed byte widened once, in the two orders the previews store: blue,
// green, red for a TGA, red, green, blue for a PNG. An entry is padded to four
// bytes: the workbench page reads the rgb table in that layout.
struct WidenedColours {
    std::uint8_t bgr[256][4];
    std::uint8_t rgb[256][4];
};

inline const WidenedColours& widened_colours() {
    static const WidenedColours colours = [] {
        WidenedColours table{};
        for (int packed = 0; packed < 256; ++packed) {
            std::uint8_t* bgr = table.bgr[packed];
            unpack_pixel(static_cast<std::uint8_t>(packed), &bgr[0], &bgr[1], &bgr[2]);
            const std::uint8_t rgb[4] = {bgr[2], bgr[1], bgr[0], 0};
            for (int i = 0; i < 4; ++i) table.rgb[packed][i] = rgb[i];
        }
        return table;
    }();
    return colours;
}
