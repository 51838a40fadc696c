#include "kernels/tga_pixel_kernels.h"

#include "formats/little_endian.h"
#include "kernels/cpu_features.h"
#include "kernels/x86_vectors.h"
#include "pixel_buffer.h"

namespace {

void expand_bgr24_portable(const std::uint8_t* stored, int count, std::uint8_t* out) {
    // Four pixels at a time from three 32-bit words, then the remainder.
    int i = 0;
    for (; i + 4 <= count; i += 4, stored += 12, out += 16) {
        const std::uint32_t w0 = read_le32(stored);
        const std::uint32_t w1 = read_le32(stored + 4);
        const std::uint32_t w2 = read_le32(stored + 8);
        write_le32(out, w0 | 0xFF000000u);
        write_le32(out + 4, (w0 >> 24) | (w1 << 8) | 0xFF000000u);
        write_le32(out + 8, (w1 >> 16) | (w2 << 16) | 0xFF000000u);
        write_le32(out + 12, (w2 >> 8) | 0xFF000000u);
    }
    for (; i < count; ++i, stored += 3, out += 4) {
        out[0] = stored[0];
        out[1] = stored[1];
        out[2] = stored[2];
        out[3] = 0xFF;
    }
}

void expand_bgr555_portable(const std::uint8_t* stored, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i, stored += 2, out += kBytesPerPixel) {
        const std::uint32_t word = static_cast<std::uint32_t>(stored[0]) | (static_cast<std::uint32_t>(stored[1]) << 8);
        // Each channel moved to the bottom of its own byte, then all three
        // widened at once; the mask drops the bits that the right shift
        // brings down from the byte above.
        const std::uint32_t spread = (word & 0x1Fu) | ((word & 0x3E0u) << 3) | ((word & 0x7C00u) << 6);
        write_le32(out, (spread << 3) | ((spread >> 2) & 0x070707u) | 0xFF000000u);
    }
}

#if TGAHEX_X86_KERNELS

TGAHEX_SSSE3_FUNCTION void expand_bgr24_ssse3(const std::uint8_t* stored, int count, std::uint8_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    // Each step reads 16 bytes but uses 12, so it stops while 16 remain.
    for (; i + 6 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(pixels, spread), opaque));
    }
    expand_bgr24_portable(stored + 3 * i, count - i, out + 4 * i);
}

TGAHEX_SSSE3_FUNCTION void expand_bgr555_ssse3(const std::uint8_t* stored, int count, std::uint8_t* out) {
    // Eight pixels a step, one a 16-bit lane: each channel's widened byte is
    // made in place by a shift and a mask for its top 5 bits and another for
    // the 3 repeated below them; blue and green fill one 16-bit lane, red and
    // alpha another, and interleaving the two gives the 32-bit pixels.
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i top_low = _mm_set1_epi16(0x00F8);
    const __m128i top_high = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i repeat_low = _mm_set1_epi16(0x0007);
    const __m128i repeat_high = _mm_set1_epi16(0x0700);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 2 * i));
        const __m128i blue = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(words, 3), top_low), _mm_and_si128(_mm_srli_epi16(words, 2), repeat_low));
        const __m128i green = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(words, 6), top_high), _mm_and_si128(_mm_slli_epi16(words, 1), repeat_high));
        const __m128i red = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(words, 7), top_low), _mm_and_si128(_mm_srli_epi16(words, 12), repeat_low));
        const __m128i blue_green = _mm_or_si128(blue, green);
        const __m128i red_alpha = _mm_or_si128(red, alpha);
        __m128i* pixels = reinterpret_cast<__m128i*>(out + 4 * i);
        _mm_storeu_si128(pixels, _mm_unpacklo_epi16(blue_green, red_alpha));
        _mm_storeu_si128(pixels + 1, _mm_unpackhi_epi16(blue_green, red_alpha));
    }
    expand_bgr555_portable(stored + 2 * i, count - i, out + 4 * i);
}

#endif

const TgaPixelKernels kVersions[] = {
    {"portable", 0, expand_bgr24_portable, expand_bgr555_portable},
#if TGAHEX_X86_KERNELS
    {"ssse3", kCpuSsse3, expand_bgr24_ssse3, expand_bgr555_ssse3},
#endif
};

}  // namespace

const TgaPixelKernels* tga_pixel_kernel_versions(std::size_t* count) {
    *count = sizeof kVersions / sizeof kVersions[0];
    return kVersions;
}

const TgaPixelKernels& tga_pixel_kernels() {
    static const TgaPixelKernels& fastest = fastest_kernels(kVersions);
    return fastest;
}
