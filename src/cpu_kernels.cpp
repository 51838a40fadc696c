#include "cpu_kernels.h"

#include <cstring>

#include "packed_pixel.h"
#include "pixel_buffer.h"

namespace {

// Little-endian 32-bit words. Copying through memcpy compiles to a single
// load or store; only big-endian machines need the bytes turned round.
std::uint32_t load_u32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}

void store_u32(std::uint8_t* bytes, std::uint32_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    std::memcpy(bytes, &value, sizeof value);
}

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
        const std::uint32_t w0 = load_u32(stored);
        const std::uint32_t w1 = load_u32(stored + 4);
        const std::uint32_t w2 = load_u32(stored + 8);
        store_u32(out, w0 | 0xFF000000u);
        store_u32(out + 4, (w0 >> 24) | (w1 << 8) | 0xFF000000u);
        store_u32(out + 8, (w1 >> 16) | (w2 << 16) | 0xFF000000u);
        store_u32(out + 12, (w2 >> 8) | 0xFF000000u);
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
        store_u32(out, (spread << 3) | ((spread >> 2) & 0x070707u) | 0xFF000000u);
    }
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
        const __m128i blue = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(words, 3), top_low),
                                          _mm_and_si128(_mm_srli_epi16(words, 2), repeat_low));
        const __m128i green = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(words, 6), top_high),
                                           _mm_and_si128(_mm_slli_epi16(words, 1), repeat_high));
        const __m128i red = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(words, 7), top_low),
                                         _mm_and_si128(_mm_srli_epi16(words, 12), repeat_low));
        const __m128i blue_green = _mm_or_si128(blue, green);
        const __m128i red_alpha = _mm_or_si128(red, alpha);
        __m128i* pixels = reinterpret_cast<__m128i*>(out + 4 * i);
        _mm_storeu_si128(pixels, _mm_unpacklo_epi16(blue_green, red_alpha));
        _mm_storeu_si128(pixels + 1, _mm_unpackhi_epi16(blue_green, red_alpha));
    }
    expand_bgr555_portable(stored + 2 * i, count - i, out + 4 * i);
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
        const __m128i text = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(first_pairs, load(kRecordShuffles.from_low[part])),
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
