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

// The machine running the tests may have only one of the two versions in
// use; both are checked here against a plain reading of the format.
TEST(CpuKernels, ExpandBgr24MatchesThePlainLoopAtEveryLength) {
    for (int count : {0, 1, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 4095}) {
        const std::vector<std::uint8_t> stored = noise(static_cast<std::size_t>(count) * 3, static_cast<std::uint32_t>(count));
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < count; ++i) expected.insert(expected.end(), {stored[3 * i], stored[3 * i + 1], stored[3 * i + 2], 0xFF});
        // One byte past the end shows a write beyond the last pixel.
        std::vector<std::uint8_t> portable(expected.size() + 1, 0xAB);
        std::vector<std::uint8_t> vector(expected.size() + 1, 0xAB);
        expand_bgr24_portable(stored.data(), count, portable.data());
        expand_bgr24_vector(stored.data(), count, vector.data());
        expected.push_back(0xAB);
        EXPECT_EQ(portable, expected) << count << " pixels";
        EXPECT_EQ(vector, expected) << count << " pixels";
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
