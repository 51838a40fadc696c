#include "cpu_kernels.h"

#include <cstring>

#include "hex_format.h"
#include "little_endian.h"
#include "packed_pixel.h"
#include "pixel_buffer.h"

namespace {

// Adler-32 keeps two sums modulo 65521: a, 1 plus the bytes, and b, the sum
// of every a after each byte.
constexpr std::uint32_t kAdlerModulus = 65521;

// The most bytes that can be summed before the sums must be reduced: with
// both sums below the modulus at the start and every byte 255, b still fits
// in 32 bits after this many.
constexpr std::size_t kAdlerBytesBetweenReductions = 5552;

// For each byte value, the text " XX" (padded to 4 bytes for alignment).
struct SpacedHexTable {
    char entries[256][4];
};

SpacedHexTable make_spaced_hex_table() {
    SpacedHexTable table{};
    for (int value = 0; value < 256; ++value) {
        table.entries[value][0] = ' ';
        table.entries[value][1] = kHexDigits[value >> 4];
        table.entries[value][2] = kHexDigits[value & 0xF];
    }
    return table;
}

const SpacedHexTable g_spaced_hex = make_spaced_hex_table();

}  // namespace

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

std::uint32_t adler32_update_portable(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    while (count > 0) {
        const std::size_t run = count < kAdlerBytesBetweenReductions ? count : kAdlerBytesBetweenReductions;
        for (std::size_t i = 0; i < run; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        bytes += run;
        count -= run;
    }
    return (b << 16) | a;
}

void format_record_data_portable(const std::uint8_t* pixels, char* out) {
    for (int i = 0; i < kRecordDataBytes; ++i, pixels += kBytesPerPixel) {
        std::memcpy(out + 3 * i, g_spaced_hex.entries[pack_pixel(pixels[0], pixels[1], pixels[2])], 3);
    }
}

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>
#include <tmmintrin.h>

#if defined(_MSC_VER)
#include <intrin.h>
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#define TGAHEX_SSSE3_FUNCTION
#else
#define TGAHEX_SSSE3_FUNCTION __attribute__((target("ssse3")))
#endif

namespace {

bool detect_ssse3() {
    // MSVC and clang-cl ask the processor directly: __builtin_cpu_supports
    // needs compiler-rt, which clang-cl does not link by default.
#if defined(_MSC_VER)
    int registers[4];
    __cpuid(registers, 1);
    return (registers[2] & (1 << 9)) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
#endif
}

// Shuffle controls that spread 16 pairs of hex digits over 48 characters,
// " HL" for each byte: output character k belongs to byte k / 3 and is a
// space (index -128 selects zero, then a space is or-ed in), the high digit
// or the low digit. Digits of bytes 0-7 come from one register, 8-15 from
// another.
struct RecordShuffles {
    alignas(16) signed char from_low[3][16];   // digits of bytes 0-7
    alignas(16) signed char from_high[3][16];  // digits of bytes 8-15
    alignas(16) signed char spaces[3][16];
};

constexpr RecordShuffles make_record_shuffles() {
    RecordShuffles shuffles{};
    for (int k = 0; k < 48; ++k) {
        const int byte = k / 3;
        const int part = k % 3;  // 0 space, 1 high digit, 2 low digit
        const int digit = 2 * (byte % 8) + part - 1;
        shuffles.from_low[k / 16][k % 16] = static_cast<signed char>(part != 0 && byte < 8 ? digit : -128);
        shuffles.from_high[k / 16][k % 16] = static_cast<signed char>(part != 0 && byte >= 8 ? digit : -128);
        shuffles.spaces[k / 16][k % 16] = static_cast<signed char>(part == 0 ? ' ' : 0);
    }
    return shuffles;
}

constexpr RecordShuffles kRecordShuffles = make_record_shuffles();

__m128i load(const signed char* bytes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// One pixel a 32-bit lane, blue | green << 8 | red << 16 | alpha << 24,
// packed to 3-2-3 in place.
__m128i pack_lanes(__m128i lanes) {
    const __m128i red = _mm_and_si128(_mm_srli_epi32(lanes, 16), _mm_set1_epi32(0xE0));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(lanes, 11), _mm_set1_epi32(0x18));
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(lanes, 5), _mm_set1_epi32(0x07));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// The sum of the four 32-bit lanes.
TGAHEX_SSSE3_FUNCTION std::uint32_t horizontal_sum(__m128i lanes) {
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
}

}  // namespace

TGAHEX_SSSE3_FUNCTION void expand_bgr24_vector(const std::uint8_t* stored, int count, std::uint8_t* out) {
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

TGAHEX_SSSE3_FUNCTION void expand_bgr555_vector(const std::uint8_t* stored, int count, std::uint8_t* out) {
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

TGAHEX_SSSE3_FUNCTION std::uint32_t adler32_update_vector(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    // 32 bytes x0..x31 a step: a grows by their sum, b by 32 times a before
    // the step plus x0 x 32 + x1 x 31 + ... + x31 x 1. The sums of bytes come
    // from a sum of absolute differences with zero, the weighted sums from
    // byte multiplies, and the a's before each step are summed in a lane of
    // their own and multiplied by 32 when the sums are reduced.
    constexpr std::size_t kStep = 32;
    constexpr std::size_t kStepsBetweenReductions = kAdlerBytesBetweenReductions / kStep;
    const __m128i first_weights = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i second_weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    while (count >= kStep) {
        std::size_t steps = count / kStep;
        if (steps > kStepsBetweenReductions) steps = kStepsBetweenReductions;
        __m128i a_sums = _mm_cvtsi32_si128(static_cast<int>(a));
        __m128i b_sums = _mm_cvtsi32_si128(static_cast<int>(b));
        __m128i a_before_steps = zero;
        for (std::size_t step = 0; step < steps; ++step, bytes += kStep) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
            a_before_steps = _mm_add_epi32(a_before_steps, a_sums);
            a_sums = _mm_add_epi32(a_sums, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
            const __m128i weighted = _mm_add_epi16(_mm_maddubs_epi16(first, first_weights), _mm_maddubs_epi16(second, second_weights));
            b_sums = _mm_add_epi32(b_sums, _mm_madd_epi16(weighted, ones));
        }
        b_sums = _mm_add_epi32(b_sums, _mm_slli_epi32(a_before_steps, 5));
        a = horizontal_sum(a_sums) % kAdlerModulus;
        b = horizontal_sum(b_sums) % kAdlerModulus;
        count -= steps * kStep;
    }
    return adler32_update_portable((b << 16) | a, bytes, count);
}

TGAHEX_SSSE3_FUNCTION void format_record_data_vector(const std::uint8_t* pixels, char* out) {
    const __m128i* lanes = reinterpret_cast<const __m128i*>(pixels);
    const __m128i low = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes)), pack_lanes(_mm_loadu_si128(lanes + 1)));
    const __m128i high = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes + 2)), pack_lanes(_mm_loadu_si128(lanes + 3)));
    const __m128i packed = _mm_packus_epi16(low, high);

    const __m128i hex_digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high_digits = _mm_shuffle_epi8(hex_digits, _mm_and_si128(_mm_srli_epi16(packed, 4), nibble));
    const __m128i low_digits = _mm_shuffle_epi8(hex_digits, _mm_and_si128(packed, nibble));
    const __m128i first_pairs = _mm_unpacklo_epi8(high_digits, low_digits);   // bytes 0-7
    const __m128i second_pairs = _mm_unpackhi_epi8(high_digits, low_digits);  // bytes 8-15

    for (int part = 0; part < 3; ++part) {
        const __m128i text = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first_pairs, load(kRecordShuffles.from_low[part])),
                                                       _mm_shuffle_epi8(second_pairs, load(kRecordShuffles.from_high[part]))),
                                          load(kRecordShuffles.spaces[part]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), text);
    }
}

#else  // no vector code for this processor

namespace {
bool detect_ssse3() {
    return false;
}
}  // namespace

void expand_bgr24_vector(const std::uint8_t* stored, int count, std::uint8_t* out) {
    expand_bgr24_portable(stored, count, out);
}

void expand_bgr555_vector(const std::uint8_t* stored, int count, std::uint8_t* out) {
    expand_bgr555_portable(stored, count, out);
}

void format_record_data_vector(const std::uint8_t* pixels, char* out) {
    format_record_data_portable(pixels, out);
}

std::uint32_t adler32_update_vector(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    return adler32_update_portable(adler, bytes, count);
}

#endif

namespace {
// Asked once; the processor does not change while the program runs.
const bool g_vector_kernels = detect_ssse3();
}  // namespace

void expand_bgr24(const std::uint8_t* stored, int count, std::uint8_t* out) {
    if (g_vector_kernels) {
        expand_bgr24_vector(stored, count, out);
    } else {
        expand_bgr24_portable(stored, count, out);
    }
}

void expand_bgr555(const std::uint8_t* stored, int count, std::uint8_t* out) {
    if (g_vector_kernels) {
        expand_bgr555_vector(stored, count, out);
    } else {
        expand_bgr555_portable(stored, count, out);
    }
}

void format_record_data(const std::uint8_t* pixels, char* out) {
    if (g_vector_kernels) {
        format_record_data_vector(pixels, out);
    } else {
        format_record_data_portable(pixels, out);
    }
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    return g_vector_kernels ? adler32_update_vector(adler, bytes, count) : adler32_update_portable(adler, bytes, count);
}
