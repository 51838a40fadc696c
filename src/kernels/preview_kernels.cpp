/*
 * Turns 3-2-3 packed pixels into three full bytes each, blue first or red first. The portable
 * loops copy ready-made triples from a table, while the SSSE3 loop widens 16 pixels at a time with
 * byte shuffles and leaves the remainder to the portable loops. Its own tables are filled during
 * static initialisation, so the SSSE3 versions must not run before that.
 */
#include "kernels/preview_kernels.h"

#include <cstring>

#include "formats/packed_pixel.h"
#include "kernels/cpu_features.h"
#include "kernels/x86_vectors.h"

namespace {

void widen_packed_bgr_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    const WidenedColours& colours = widened_colours();
    for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, colours.bgr[packed[i]], 3);
}

void widen_packed_rgb_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    const WidenedColours& colours = widened_colours();
    for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, colours.rgb[packed[i]], 3);
}

#if TGAHEX_X86_KERNELS

// The widened values of a 3-2-3 byte's channels, for byte shuffles.
struct WideningTables {
    alignas(16) std::uint8_t three_bits[16];  // a 3-bit red or blue widened
    alignas(16) std::uint8_t two_bits[16];    // a 2-bit green widened
    // Three channels of 16 pixels spread over 48 bytes: for each 16-byte
    // part of the output, where in each channel its bytes come from.
    alignas(16) signed char spread[3][3][16];  // [part][channel in output order]
};

WideningTables make_widening_tables() {
    WideningTables t{};
    for (int v = 0; v < 8; ++v) {
        std::uint8_t blue = 0;
        std::uint8_t green = 0;
        std::uint8_t red = 0;
        // Puts v in the blue bits and its low two bits in the green bits: v = 5 gives 5 | 1 << 3 =
        // 13, blue 5 and green 1. Blue's result serves red too, as both have 3 bits.
        unpack_pixel(static_cast<std::uint8_t>(v | (v & 3) << 3), &blue, &green, &red);
        t.three_bits[v] = blue;
        if (v < 4) t.two_bits[v] = green;
    }
    for (int k = 0; k < 48; ++k) {
        for (int channel = 0; channel < 3; ++channel) {
            // A negative index makes the shuffle write 0, so the three channels can be joined by
            // or. Output byte 16, for example, is part 1, position 0: 16 % 3 = 1 picks the middle
            // channel and 16 / 3 = 5 its pixel.
            t.spread[k / 16][channel][k % 16] = static_cast<signed char>(k % 3 == channel ? k / 3 : -128);
        }
    }
    return t;
}

const WideningTables g_widening = make_widening_tables();

TGAHEX_SSSE3_FUNCTION void widen_packed_ssse3(const std::uint8_t* packed, std::size_t count, std::uint8_t* out, bool red_first) {
    const __m128i three_bits = load_aligned(g_widening.three_bits);
    const __m128i two_bits = load_aligned(g_widening.two_bits);
    const __m128i seven = _mm_set1_epi8(7);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i));
        const __m128i blue = _mm_shuffle_epi8(three_bits, _mm_and_si128(bytes, seven));
        // The shift works on 16-bit lanes and lets bits of the neighbouring byte in; the mask
        // clears them. Byte 0xD1 gives blue 1, green 2 and red 6.
        const __m128i green = _mm_shuffle_epi8(two_bits, _mm_and_si128(_mm_srli_epi16(bytes, 3), _mm_set1_epi8(3)));
        const __m128i red = _mm_shuffle_epi8(three_bits, _mm_and_si128(_mm_srli_epi16(bytes, 5), seven));
        const __m128i first = red_first ? red : blue;
        const __m128i last = red_first ? blue : red;
        for (int part = 0; part < 3; ++part) {
            const __m128i text = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, load_aligned(g_widening.spread[part][0])),
                                                           _mm_shuffle_epi8(green, load_aligned(g_widening.spread[part][1]))),
                                              _mm_shuffle_epi8(last, load_aligned(g_widening.spread[part][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), text);
        }
    }
    // Here out has already moved on but packed has not, hence packed + i. With count 20, one step
    // leaves i at 16 and 4 pixels for the portable loop.
    if (red_first) {
        widen_packed_rgb_portable(packed + i, count - i, out);
    } else {
        widen_packed_bgr_portable(packed + i, count - i, out);
    }
}

TGAHEX_SSSE3_FUNCTION void widen_packed_bgr_ssse3(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_ssse3(packed, count, out, false);
}

TGAHEX_SSSE3_FUNCTION void widen_packed_rgb_ssse3(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_ssse3(packed, count, out, true);
}

#endif

const PreviewKernels kVersions[] = {
    {"portable", 0, widen_packed_bgr_portable, widen_packed_rgb_portable},
#if TGAHEX_X86_KERNELS
    {"ssse3", kCpuSsse3, widen_packed_bgr_ssse3, widen_packed_rgb_ssse3},
#endif
};

}  // namespace

// count must not be null; the array is static, so the caller frees nothing.
const PreviewKernels* preview_kernel_versions(std::size_t* count) {
    *count = sizeof kVersions / sizeof kVersions[0];
    return kVersions;
}

const PreviewKernels& preview_kernels() {
    // Chosen once, on the first call; later calls return the same entry of kVersions.
    static const PreviewKernels& fastest = fastest_kernels(kVersions);
    return fastest;
}
