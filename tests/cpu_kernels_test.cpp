#include "cpu_kernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hex_records.h"
#include "packed_pixel.h"

namespace {

std::vector<std::uint8_t> noise(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

using ExpandKernel = void (*)(const std::uint8_t* stored, int count, std::uint8_t* out);

// The machine running the tests may have only one of the two versions of a
// kernel in use; both are checked against a plain reading of the format.
void expect_both_versions_give(ExpandKernel portable, ExpandKernel vector, const std::vector<std::uint8_t>& stored, int count,
                               std::vector<std::uint8_t> expected) {
    // One byte past the end shows a write beyond the last pixel.
    std::vector<std::uint8_t> portable_out(expected.size() + 1, 0xAB);
    std::vector<std::uint8_t> vector_out(expected.size() + 1, 0xAB);
    portable(stored.data(), count, portable_out.data());
    vector(stored.data(), count, vector_out.data());
    expected.push_back(0xAB);
    EXPECT_EQ(portable_out, expected) << count << " pixels, portable version";
    EXPECT_EQ(vector_out, expected) << count << " pixels, vector version";
}

TEST(CpuKernels, ExpandBgr24MatchesThePlainLoopAtEveryLength) {
    for (int count : {0, 1, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 4095}) {
        const std::vector<std::uint8_t> stored = noise(static_cast<std::size_t>(count) * 3, static_cast<std::uint32_t>(count));
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < count; ++i) expected.insert(expected.end(), {stored[3 * i], stored[3 * i + 1], stored[3 * i + 2], 0xFF});
        expect_both_versions_give(expand_bgr24_portable, expand_bgr24_vector, stored, count, expected);
    }
}

// Every 16-bit value once (so each channel value with the top bit clear and
// set), then lengths around the vector step of 8 pixels, so that each
// remainder is met.
TEST(CpuKernels, ExpandBgr555WidensEveryValueAndIgnoresTheTopBit) {
    auto widen = [](unsigned value) { return static_cast<std::uint8_t>((value << 3) | (value >> 2)); };
    std::vector<std::uint8_t> every_value;
    for (unsigned word = 0; word < 0x10000; ++word) {
        every_value.insert(every_value.end(), {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
    }
    std::vector<std::vector<std::uint8_t>> inputs{every_value};
    for (int count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 4095}) {
        inputs.push_back(noise(static_cast<std::size_t>(count) * 2, static_cast<std::uint32_t>(count) + 100));
    }
    for (const std::vector<std::uint8_t>& stored : inputs) {
        const int count = static_cast<int>(stored.size() / 2);
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < count; ++i) {
            const unsigned word = stored[2 * i] | (stored[2 * i + 1] << 8);
            expected.insert(expected.end(), {widen(word & 0x1F), widen((word >> 5) & 0x1F), widen((word >> 10) & 0x1F), 0xFF});
        }
        expect_both_versions_give(expand_bgr555_portable, expand_bgr555_vector, stored, count, expected);
    }
}

std::uint32_t plain_adler32(std::uint32_t adler, const std::vector<std::uint8_t>& bytes) {
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Lengths around the vector step of 32 bytes and the 5552 bytes between
// reductions, from the start value and from one with both sums at their
// largest, over noise and over bytes of 255, which come nearest to
// overflowing the sums.
TEST(CpuKernels, Adler32MatchesTheSumsReducedAtEveryByte) {
    for (std::size_t count : {0, 1, 31, 32, 33, 5535, 5536, 5552, 5553, 11104, 65535, 200000}) {
        for (const std::uint32_t start : {1u, (65520u << 16) | 65520u}) {
            for (const bool saturated : {false, true}) {
                const std::vector<std::uint8_t> bytes =
                    saturated ? std::vector<std::uint8_t>(count, 0xFF) : noise(count, static_cast<std::uint32_t>(count));
                const std::uint32_t expected = plain_adler32(start, bytes);
                EXPECT_EQ(adler32_update_portable(start, bytes.data(), count), expected) << count << " bytes, portable version";
                EXPECT_EQ(adler32_update_vector(start, bytes.data(), count), expected) << count << " bytes, vector version";
            }
        }
    }
}

TEST(CpuKernels, FormatRecordDataMatchesPlainFormatting) {
    const std::vector<std::uint8_t> pixels = noise(16 * 4 * 500, 7);
    for (std::size_t record = 0; record < 500; ++record) {
        const std::uint8_t* p = &pixels[record * 64];
        std::string expected;
        for (int i = 0; i < 16; ++i) {
            char field[4];
            std::snprintf(field, sizeof field, " %02X", pack_pixel(p[4 * i], p[4 * i + 1], p[4 * i + 2]));
            expected += field;
        }
        std::string portable(48, '?');
        std::string vector(48, '?');
        format_record_data_portable(p, &portable[0]);
        format_record_data_vector(p, &vector[0]);
        ASSERT_EQ(portable, expected) << "record " << record;
        ASSERT_EQ(vector, expected) << "record " << record;
    }
}

}  // namespace
