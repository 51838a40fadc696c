#include "kernels/png_checksums.h"

#include "formats/little_endian.h"
#include "kernels/cpu_features.h"
#include "kernels/x86_vectors.h"

namespace {

// Adler-32 keeps two sums modulo 65521: a, 1 plus the bytes, and b, the sum
// of every a after each byte.
constexpr std::uint32_t kAdlerModulus = 65521;

// The most bytes that can be summed before the sums must be reduced: with
// both sums below the modulus at the start and every byte 255, b still fits
// in 32 bits after this many.
constexpr std::size_t kAdlerBytesBetweenReductions = 5552;

std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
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

std::uint32_t crc32_portable(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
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

#if TGAHEX_X86_KERNELS

// The sum of the four 32-bit lanes.
TGAHEX_SSSE3_FUNCTION std::uint32_t horizontal_sum(__m128i lanes) {
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
}

TGAHEX_SSSE3_FUNCTION std::uint32_t adler32_ssse3(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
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
    return adler32_portable((b << 16) | a, bytes, count);
}

// CRC-32 by folding: the message is a polynomial over GF(2), and its
// remainder modulo the CRC's polynomial is unchanged when a 128-bit part is
// multiplied (carry-less) by x^k mod P and added to the part k bits on.
// Four 128-bit lanes are folded 512 bits forward each step, then into one,
// then to 64 and 32 bits, and the last by Barrett reduction. The constants
// are x^k mod P for the fold distances (bits reflected, as the CRC takes
// them), and P and floor(x^64 / P) for the reduction.

// value's two 64-bit halves multiplied by constants' and added to next.
TGAHEX_CARRYLESS_FUNCTION __m128i fold(__m128i value, __m128i constants, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x00), _mm_clmulepi64_si128(value, constants, 0x11)), next);
}

TGAHEX_CARRYLESS_FUNCTION std::uint32_t crc32_carryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    if (count < 64) return crc32_portable(crc, bytes, count);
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
    return crc32_portable(folded, bytes + at, count - at);
}

#endif

const PngChecksums kVersions[] = {
    {"portable", 0, adler32_portable, crc32_portable},
#if TGAHEX_X86_KERNELS
    {"ssse3", kCpuSsse3, adler32_ssse3, crc32_portable},
    {"ssse3 and carry-less", kCpuSsse3 | kCpuCarryless, adler32_ssse3, crc32_carryless},
#endif
};

}  // namespace

const PngChecksums* png_checksum_versions(std::size_t* count) {
    *count = sizeof kVersions / sizeof kVersions[0];
    return kVersions;
}

const PngChecksums& png_checksums() {
    static const PngChecksums& fastest = fastest_kernels(kVersions);
    return fastest;
}
