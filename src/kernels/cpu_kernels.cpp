#include "kernels/cpu_kernels.h"

#include <cstring>

#include "formats/hex_format.h"
#include "formats/little_endian.h"
#include "formats/packed_pixel.h"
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

namespace {

// CRC-32 eight bytes a step: entries[0] is the usual byte-at-a-time table,
// and entries[k][n] is the CRC of byte n followed by k zero bytes, so that
// the eight bytes of a step are looked up independently and combined by xor.
struct CrcTables {
    std::uint32_t entries[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.entries[0][n] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 256; ++n) {
            const std::uint32_t previous = tables.entries[k - 1][n];
            tables.entries[k][n] = (previous >> 8) ^ tables.entries[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables kCrc = make_crc_tables();

}  // namespace

std::size_t take_exact_records_portable(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    for (std::size_t taken = 0; taken < count; ++taken, text += kRecordLineLength, out += kRecordDataBytes) {
        char head[kRecordHeadLength];
        format_record_head(head, first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes);
        unsigned wrong =
            std::memcmp(text, head, kRecordHeadLength) != 0 || std::memcmp(text + kRecordTextLength, kRecordLineEnd, kRecordLineEndLength) != 0;
        wrong |= take_record_fields(text + kRecordHeadLength, out);
        if (wrong != 0) return taken;
    }
    return count;
}

void widen_packed_bgr_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    const WidenedColours& colours = widened_colours();
    for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, colours.bgr[packed[i]], 3);
}

void widen_packed_rgb_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    const WidenedColours& colours = widened_colours();
    for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, colours.rgb[packed[i]], 3);
}

std::uint32_t crc32_update_portable(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    const auto& t = kCrc.entries;
    for (; count >= 8; count -= 8, bytes += 8) {
        const std::uint32_t low = crc ^ read_le32(bytes);
        const std::uint32_t high = read_le32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; count > 0; --count, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#if defined(_MSC_VER)
#include <intrin.h>
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#define TGAHEX_SSSE3_FUNCTION
#define TGAHEX_AVX2_FUNCTION
#define TGAHEX_CARRYLESS_FUNCTION
#else
#define TGAHEX_SSSE3_FUNCTION __attribute__((target("ssse3")))
#define TGAHEX_AVX2_FUNCTION __attribute__((target("avx2")))
#define TGAHEX_CARRYLESS_FUNCTION __attribute__((target("ssse3,pclmul")))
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

// AVX2 needs the processor's feature (leaf 7) and the system's saving of the
// 256-bit registers (OSXSAVE, and XCR0's SSE and AVX state bits).
#if defined(_MSC_VER) && defined(__clang__)
__attribute__((target("xsave")))
#endif
bool detect_avx2() {
#if defined(_MSC_VER)
    int registers[4];
    __cpuid(registers, 0);
    if (registers[0] < 7) return false;
    __cpuid(registers, 1);
    const bool os_saves = (registers[2] & (1 << 27)) != 0 && (registers[2] & (1 << 28)) != 0;
    if (!os_saves || (_xgetbv(0) & 6) != 6) return false;
    __cpuidex(registers, 7, 0);
    return (registers[1] & (1 << 5)) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

bool detect_carryless() {
#if defined(_MSC_VER)
    int registers[4];
    __cpuid(registers, 1);
    return (registers[2] & (1 << 1)) != 0 && (registers[2] & (1 << 9)) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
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

namespace {

// Reading a record with vectors. The 63 characters are taken as four
// 16-byte pieces, at 0, 16, 32 and 47 (the last two overlap by one), so
// that nothing past the record is read. In each piece a character is either
// one of the 32 data digits, which must be a digit, or must equal the
// character the writer puts there; the address is part of the latter, worked
// out for each record. Each data byte's two digits both lie in one piece:
// byte 0 in the first, 1-5 in the second, 6-10 in the third, 11-15 in the
// fourth.
constexpr int kPieceAt[4] = {0, 16, 32, 47};

struct RecordReading {
    alignas(16) signed char is_digit[4][16];      // -1 where a data digit is
    alignas(16) char text[4][16];                 // the fixed characters, 0 at digits and at the address
    alignas(16) signed char first_pairs[4][16];   // from each piece: the digits of bytes 0-7 in pairs, high first
    alignas(16) signed char second_pairs[4][16];  // the same for bytes 8-15
    alignas(16) signed char address_bytes[16];    // which byte of the address each of its digits shows
    alignas(16) signed char address_high[16];     // -1 where the digit is the byte's high nibble
    alignas(16) signed char not_address[16];      // -128 outside the address
};

// Where data byte i's high digit is.
constexpr int data_digit_at(int i) {
    return kRecordHeadLength + 3 * i + 1;
}

// The last piece that holds both of data byte i's digits.
constexpr int piece_of(int i) {
    int piece = 0;
    for (int p = 0; p < 4; ++p) {
        if (kPieceAt[p] <= data_digit_at(i) && data_digit_at(i) + 1 < kPieceAt[p] + 16) piece = p;
    }
    return piece;
}

constexpr RecordReading make_record_reading() {
    RecordReading r{};
    char line[kRecordLineLength] = {};
    for (int k = 0; k < kRecordMarkAndCountLength; ++k) line[k] = kRecordMarkAndCount[k];
    for (int i = 0; i < kRecordDataBytes; ++i) line[kRecordHeadLength + 3 * i] = ' ';
    line[kRecordTextLength] = kRecordLineEnd[0];
    line[kRecordTextLength + 1] = kRecordLineEnd[1];
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 16; ++k) {
            const int at = kPieceAt[p] + k;
            const bool digit = at >= kRecordHeadLength && at < kRecordTextLength && (at - kRecordHeadLength) % 3 != 0;
            r.is_digit[p][k] = static_cast<signed char>(digit ? -1 : 0);
            r.text[p][k] = digit ? '\0' : line[at];
            r.first_pairs[p][k] = -128;
            r.second_pairs[p][k] = -128;
        }
        for (int i = 0; i < kRecordDataBytes; ++i) {
            if (piece_of(i) != p) continue;
            signed char(&pairs)[16] = i < 8 ? r.first_pairs[p] : r.second_pairs[p];
            pairs[2 * (i % 8)] = static_cast<signed char>(data_digit_at(i) - kPieceAt[p]);
            pairs[2 * (i % 8) + 1] = static_cast<signed char>(data_digit_at(i) + 1 - kPieceAt[p]);
        }
    }
    for (int k = 0; k < 16; ++k) {
        const int digit = k - kRecordMarkAndCountLength;  // 0 for the address's most significant digit
        const bool address = digit >= 0 && digit < kRecordAddressDigits;
        r.address_bytes[k] = static_cast<signed char>(address ? 3 - digit / 2 : -128);
        r.address_high[k] = static_cast<signed char>(address && digit % 2 == 0 ? -1 : 0);
        r.not_address[k] = static_cast<signed char>(address ? 0 : -128);
    }
    return r;
}

constexpr RecordReading kRecordReading = make_record_reading();

TGAHEX_SSSE3_FUNCTION __m128i hex_digits_of_address(std::uint32_t address) {
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(address)), load(kRecordReading.address_bytes));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(spread, 4), nibble);
    const __m128i low = _mm_and_si128(spread, nibble);
    const __m128i is_high = load(kRecordReading.address_high);
    const __m128i nibbles =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(is_high, high), _mm_andnot_si128(is_high, low)), load(kRecordReading.not_address));
    const __m128i hex_digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    return _mm_shuffle_epi8(hex_digits, nibbles);
}

// One piece: its digits' values in *nibbles, and -1 in each byte that is as
// it must be.
TGAHEX_SSSE3_FUNCTION __m128i check_piece(__m128i piece, __m128i text, __m128i is_digit, __m128i* nibbles) {
    const __m128i from_zero = _mm_sub_epi8(piece, _mm_set1_epi8('0'));
    const __m128i from_a = _mm_sub_epi8(piece, _mm_set1_epi8('A'));
    const __m128i decimal = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(5)), from_a);
    *nibbles = _mm_sub_epi8(from_zero, _mm_and_si128(letter, _mm_set1_epi8(7)));
    const __m128i digit_right = _mm_and_si128(is_digit, _mm_or_si128(decimal, letter));
    return _mm_or_si128(digit_right, _mm_andnot_si128(is_digit, _mm_cmpeq_epi8(piece, text)));
}

// One record: true when it is exact, its bytes then in *bytes.
TGAHEX_SSSE3_FUNCTION bool take_one_record(const char* line, std::uint32_t address, __m128i* bytes) {
    const RecordReading& r = kRecordReading;
    __m128i nibbles[4];
    __m128i right = _mm_set1_epi8(-1);
    for (int p = 0; p < 4; ++p) {
        __m128i text = load(reinterpret_cast<const signed char*>(r.text[p]));
        if (p == 0) text = _mm_or_si128(text, hex_digits_of_address(address));
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kPieceAt[p]));
        right = _mm_and_si128(right, check_piece(piece, text, load(r.is_digit[p]), &nibbles[p]));
    }
    __m128i first = _mm_setzero_si128();
    __m128i second = _mm_setzero_si128();
    for (int p = 0; p < 4; ++p) {
        first = _mm_or_si128(first, _mm_shuffle_epi8(nibbles[p], load(r.first_pairs[p])));
        second = _mm_or_si128(second, _mm_shuffle_epi8(nibbles[p], load(r.second_pairs[p])));
    }
    // High digit x 16 + low digit, for each pair.
    const __m128i weights = _mm_set1_epi16(0x0110);
    *bytes = _mm_packus_epi16(_mm_maddubs_epi16(first, weights), _mm_maddubs_epi16(second, weights));
    return _mm_movemask_epi8(right) == 0xFFFF;
}

TGAHEX_AVX2_FUNCTION __m256i load_both(const signed char* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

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
        unpack_pixel(static_cast<std::uint8_t>(v | (v & 3) << 3), &blue, &green, &red);
        t.three_bits[v] = blue;
        if (v < 4) t.two_bits[v] = green;
    }
    for (int k = 0; k < 48; ++k) {
        for (int channel = 0; channel < 3; ++channel) {
            t.spread[k / 16][channel][k % 16] = static_cast<signed char>(k % 3 == channel ? k / 3 : -128);
        }
    }
    return t;
}

const WideningTables g_widening = make_widening_tables();

TGAHEX_SSSE3_FUNCTION void widen_packed_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out, bool red_first) {
    const __m128i three_bits = _mm_load_si128(reinterpret_cast<const __m128i*>(g_widening.three_bits));
    const __m128i two_bits = _mm_load_si128(reinterpret_cast<const __m128i*>(g_widening.two_bits));
    const __m128i seven = _mm_set1_epi8(7);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i));
        const __m128i blue = _mm_shuffle_epi8(three_bits, _mm_and_si128(bytes, seven));
        const __m128i green = _mm_shuffle_epi8(two_bits, _mm_and_si128(_mm_srli_epi16(bytes, 3), _mm_set1_epi8(3)));
        const __m128i red = _mm_shuffle_epi8(three_bits, _mm_and_si128(_mm_srli_epi16(bytes, 5), seven));
        const __m128i first = red_first ? red : blue;
        const __m128i last = red_first ? blue : red;
        for (int part = 0; part < 3; ++part) {
            const __m128i text = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(first, load(g_widening.spread[part][0])), _mm_shuffle_epi8(green, load(g_widening.spread[part][1]))),
                _mm_shuffle_epi8(last, load(g_widening.spread[part][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), text);
        }
    }
    if (red_first) {
        widen_packed_rgb_portable(packed + i, count - i, out);
    } else {
        widen_packed_bgr_portable(packed + i, count - i, out);
    }
}

}  // namespace

TGAHEX_SSSE3_FUNCTION std::size_t take_exact_records_vector(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    for (std::size_t taken = 0; taken < count; ++taken) {
        __m128i bytes;
        if (!take_one_record(text + taken * kRecordLineLength, first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes, &bytes))
            return taken;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + taken * kRecordDataBytes), bytes);
    }
    return count;
}

// Two records a step, one in each 128-bit half, with the same steps as the
// SSSE3 version; a pair that is not both exact is left to that version.
TGAHEX_AVX2_FUNCTION std::size_t take_exact_records_avx2(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    const RecordReading& r = kRecordReading;
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i a_digit = _mm256_set1_epi8('A');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i five = _mm256_set1_epi8(5);
    const __m256i seven = _mm256_set1_epi8(7);
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t taken = 0;
    for (; taken + 2 <= count; taken += 2) {
        const char* line = text + taken * kRecordLineLength;
        const std::uint32_t address = first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes;
        const __m256i address_text =
            _mm256_inserti128_si256(_mm256_castsi128_si256(hex_digits_of_address(address)), hex_digits_of_address(address + kRecordDataBytes), 1);
        __m256i right = _mm256_set1_epi8(-1);
        __m256i first = _mm256_setzero_si256();
        __m256i second = _mm256_setzero_si256();
        for (int p = 0; p < 4; ++p) {
            const __m256i piece =
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kPieceAt[p]))),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kRecordLineLength + kPieceAt[p])), 1);
            __m256i expected = load_both(reinterpret_cast<const signed char*>(r.text[p]));
            if (p == 0) expected = _mm256_or_si256(expected, address_text);
            const __m256i is_digit = load_both(r.is_digit[p]);
            const __m256i from_zero = _mm256_sub_epi8(piece, zero_digit);
            const __m256i from_a = _mm256_sub_epi8(piece, a_digit);
            const __m256i decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, nine), from_zero);
            const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, five), from_a);
            const __m256i nibbles = _mm256_sub_epi8(from_zero, _mm256_and_si256(letter, seven));
            const __m256i digit_right = _mm256_and_si256(is_digit, _mm256_or_si256(decimal, letter));
            right = _mm256_and_si256(right, _mm256_or_si256(digit_right, _mm256_andnot_si256(is_digit, _mm256_cmpeq_epi8(piece, expected))));
            first = _mm256_or_si256(first, _mm256_shuffle_epi8(nibbles, load_both(r.first_pairs[p])));
            second = _mm256_or_si256(second, _mm256_shuffle_epi8(nibbles, load_both(r.second_pairs[p])));
        }
        if (_mm256_movemask_epi8(right) != -1) break;
        const __m256i bytes = _mm256_packus_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + taken * kRecordDataBytes), bytes);
    }
    return taken + take_exact_records_vector(text + taken * kRecordLineLength, count - taken,
                                             first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes, out + taken * kRecordDataBytes);
}

TGAHEX_SSSE3_FUNCTION void widen_packed_bgr_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_vector(packed, count, out, false);
}

TGAHEX_SSSE3_FUNCTION void widen_packed_rgb_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_vector(packed, count, out, true);
}

// CRC-32 by folding: the message is a polynomial over GF(2), and its
// remainder modulo the CRC's polynomial is unchanged when a 128-bit part is
// multiplied (carry-less) by x^k mod P and added to the part k bits on.
// Four 128-bit lanes are folded 512 bits forward each step, then into one,
// then to 64 and 32 bits, and the last by Barrett reduction. The constants
// are x^k mod P for the fold distances (bits reflected, as the CRC takes
// them), and P and floor(x^64 / P) for the reduction.
namespace {

// value's two 64-bit halves multiplied by constants' and added to next.
TGAHEX_CARRYLESS_FUNCTION __m128i fold(__m128i value, __m128i constants, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x00), _mm_clmulepi64_si128(value, constants, 0x11)), next);
}

}  // namespace

TGAHEX_CARRYLESS_FUNCTION std::uint32_t crc32_update_carryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    if (count < 64) return crc32_update_portable(crc, bytes, count);
    const __m128i fold_512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold_128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold_64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low_32 = _mm_setr_epi32(-1, 0, -1, 0);
    auto load_at = [bytes](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
    __m128i x1 = _mm_xor_si128(load_at(0), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load_at(16);
    __m128i x3 = load_at(32);
    __m128i x4 = load_at(48);
    std::size_t at = 64;
    for (; count - at >= 64; at += 64) {
        x1 = fold(x1, fold_512, load_at(at));
        x2 = fold(x2, fold_512, load_at(at + 16));
        x3 = fold(x3, fold_512, load_at(at + 32));
        x4 = fold(x4, fold_512, load_at(at + 48));
    }
    x1 = fold(x1, fold_128, x2);
    x1 = fold(x1, fold_128, x3);
    x1 = fold(x1, fold_128, x4);
    for (; count - at >= 16; at += 16) x1 = fold(x1, fold_128, load_at(at));
    // 128 bits to 64, then the last 32 of those folded.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold_128, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low_32), fold_64, 0x00));
    // Barrett reduction to 32 bits.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low_32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    const std::uint32_t folded = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
    return crc32_update_portable(folded, bytes + at, count - at);
}

#else  // no vector code for this processor

namespace {
bool detect_ssse3() {
    return false;
}
bool detect_avx2() {
    return false;
}
bool detect_carryless() {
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

std::size_t take_exact_records_vector(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    return take_exact_records_portable(text, count, first_address, out);
}

std::size_t take_exact_records_avx2(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    return take_exact_records_portable(text, count, first_address, out);
}

void widen_packed_bgr_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_bgr_portable(packed, count, out);
}

void widen_packed_rgb_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    widen_packed_rgb_portable(packed, count, out);
}

std::uint32_t crc32_update_carryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    return crc32_update_portable(crc, bytes, count);
}

#endif

namespace {
// Asked once; the processor does not change while the program runs.
const bool g_vector_kernels = detect_ssse3();
const bool g_avx2_kernels = g_vector_kernels && detect_avx2();
const bool g_carryless_crc = detect_carryless();
}  // namespace

bool cpu_has_vector_kernels() {
    return g_vector_kernels;
}

bool cpu_has_avx2_kernels() {
    return g_avx2_kernels;
}

bool cpu_has_carryless_crc() {
    return g_carryless_crc;
}

std::size_t take_exact_records(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    if (g_avx2_kernels) return take_exact_records_avx2(text, count, first_address, out);
    if (g_vector_kernels) return take_exact_records_vector(text, count, first_address, out);
    return take_exact_records_portable(text, count, first_address, out);
}

void widen_packed_bgr(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    if (g_vector_kernels) {
        widen_packed_bgr_vector(packed, count, out);
    } else {
        widen_packed_bgr_portable(packed, count, out);
    }
}

void widen_packed_rgb(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) {
    if (g_vector_kernels) {
        widen_packed_rgb_vector(packed, count, out);
    } else {
        widen_packed_rgb_portable(packed, count, out);
    }
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    return g_carryless_crc ? crc32_update_carryless(crc, bytes, count) : crc32_update_portable(crc, bytes, count);
}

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
