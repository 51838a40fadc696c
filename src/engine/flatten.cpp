// One pass over the placed picture: the tone, then the background under it.
#include "engine/flatten.h"

#include "engine/srgb_tables.h"

void tone_and_flatten(LinearPicture* picture, const std::uint16_t* tone, Rgb8 background) {
    const std::uint16_t* linear = linear_table8();
    const std::uint32_t under[3] = {linear[background.red], linear[background.green], linear[background.blue]};
    const std::uint64_t samples = static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height) * kLinearSamplesPerPixel;
    std::uint16_t* p = picture->samples.get();
    for (std::uint64_t i = 0; i < samples; i += kLinearSamplesPerPixel) {
        // Held in unsigned 32 bits, as under is, so that the products below fit; two full 16-bit
        // samples multiplied as int would overflow.
        const std::uint32_t alpha = p[i + 3];
        if (alpha == 0) {
            for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint16_t>(under[c]);
        } else {
            // Toned before the mix, so that the background keeps its own colour.
            if (tone != nullptr) {
                for (int c = 0; c < 3; ++c) p[i + c] = tone[p[i + c]];
            }
            // An opaque pixel skips the mix, which would give back the same value.
            if (alpha != kLinearFull) {
                // Rounded to the nearest: the sum is at most 65535^2 + 32767.
                for (int c = 0; c < 3; ++c)
                    p[i + c] = static_cast<std::uint16_t>((p[i + c] * alpha + under[c] * (kLinearFull - alpha) + 32767) / kLinearFull);
            }
        }
        // Every pixel ends opaque, so a second call with a tone would tone the background too.
        p[i + 3] = kLinearFull;
    }
}
