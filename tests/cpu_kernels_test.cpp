#include "kernels/cpu_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/packed_pixel.h"
#include "hex_records.h"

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

// The records for bytes, the first at first_address, formatted the plain way.
std::string plain_records(const std::vector<std::uint8_t>& bytes, std::uint32_t first_address) {
    std::string text;
    for (std::size_t record = 0; record * 16 < bytes.size(); ++record) {
        char line[80];
        int at = std::snprintf(line, sizeof line, "+ 10 %08X", static_cast<unsigned>(first_address + 16 * record));
        for (int i = 0; i < 16; ++i) at += std::snprintf(line + at, sizeof line - at, " %02X", bytes[16 * record + i]);
        text += std::string(line, static_cast<std::size_t>(at)) + "\r\n";
    }
    return text;
}

using TakeRecords = std::size_t (*)(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);

struct TakeVersion {
    const char* name;
    TakeRecords take;
};

const TakeVersion kTakeVersions[] = {{"portable", take_exact_records_portable},
                                     {"vector", take_exact_records_vector},
                                     {"avx2", take_exact_records_avx2},
                                     {"dispatched", take_exact_records}};

// Every version takes every record of a run, at every length around the
// AVX2 step of two, from address 0 and up to the last one that fits 32 bits;
// out is not written past the records taken.
TEST(CpuKernels, TakeExactRecordsTakesRecordsAsWritten) {
    for (const std::uint32_t first_address : {0u, 0x1230u, 0xFFFFFF00u}) {
        for (std::size_t count : {0, 1, 2, 3, 4, 5, 16}) {
            const std::vector<std::uint8_t> bytes = noise(count * 16, static_cast<std::uint32_t>(count) + first_address);
            const std::string text = plain_records(bytes, first_address);
            for (const TakeVersion& version : kTakeVersions) {
                std::vector<std::uint8_t> out(count * 16 + 1, 0xAB);
                EXPECT_EQ(version.take(text.data(), count, first_address, out.data()), count) << version.name << ", " << count << " records";
                std::vector<std::uint8_t> expected = bytes;
                expected.push_back(0xAB);
                EXPECT_EQ(out, expected) << version.name << ", " << count << " records";
            }
        }
    }
}

// One character of one record in a run of five replaced by each of the 256
// byte values, at each of the 63 places: all versions stop at that record
// unless the change leaves a record as the writer writes it (another upper-
// case digit in a data byte), and give the same bytes for those before it.
TEST(CpuKernels, TakeExactRecordsStopsAtEveryChangedCharacter) {
    const std::vector<std::uint8_t> bytes = noise(5 * 16, 99);
    const std::uint32_t first_address = 0x00ABCDE0u;
    const std::string written = plain_records(bytes, first_address);
    ASSERT_EQ(written.size(), 5u * 63);
    std::vector<std::uint8_t> out(5 * 16);
    for (std::size_t record = 0; record < 5; ++record) {
        for (std::size_t place = 0; place < 63; ++place) {
            const bool data_digit = place >= 13 && place < 61 && (place - 13) % 3 != 0;
            for (int value = 0; value < 256; ++value) {
                std::string text = written;
                const char c = static_cast<char>(value);
                if (c == text[record * 63 + place]) continue;
                text[record * 63 + place] = c;
                const bool still_a_record = data_digit && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
                const std::size_t expected = still_a_record ? 5 : record;
                for (const TakeVersion& version : kTakeVersions) {
                    ASSERT_EQ(version.take(text.data(), 5, first_address, out.data()), expected)
                        << version.name << ": record " << record << ", place " << place << ", byte " << value;
                    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(record * 16), out.begin())) << version.name;
                }
            }
        }
    }
}

// A record whose address is not the next one is not taken, whichever digit
// differs and wherever in a run it is.
TEST(CpuKernels, TakeExactRecordsStopsAtAnAddressOutOfSequence) {
    const std::vector<std::uint8_t> bytes = noise(5 * 16, 5);
    std::vector<std::uint8_t> out(5 * 16);
    for (const std::uint32_t delta : {0x10u, 0x20u, 0x100u, 0x10000000u, 0xFFFFFFF0u}) {
        for (std::size_t record = 0; record < 5; ++record) {
            std::string text = plain_records(bytes, 0x100);
            // The same record as it would be written at another address.
            const std::string moved = plain_records(std::vector<std::uint8_t>(bytes.begin() + 16 * record, bytes.begin() + 16 * (record + 1)),
                                                    static_cast<std::uint32_t>(0x100 + 16 * record + delta));
            text.replace(record * 63, 63, moved);
            for (const TakeVersion& version : kTakeVersions) {
                EXPECT_EQ(version.take(text.data(), 5, 0x100, out.data()), record) << version.name << ", record " << record << ", delta " << delta;
            }
        }
    }
}

// Every packed value, then lengths around the vector step of 16.
TEST(CpuKernels, WidenPackedMatchesTheTableOfWidenedColours) {
    std::vector<std::uint8_t> every_value(256);
    for (int value = 0; value < 256; ++value) every_value[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    std::vector<std::vector<std::uint8_t>> inputs{every_value};
    for (std::size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 4097}) inputs.push_back(noise(count, static_cast<std::uint32_t>(count) + 3));
    const WidenedColours& colours = widened_colours();
    for (const std::vector<std::uint8_t>& packed : inputs) {
        std::vector<std::uint8_t> bgr;
        std::vector<std::uint8_t> rgb;
        for (const std::uint8_t value : packed) {
            bgr.insert(bgr.end(), colours.bgr[value], colours.bgr[value] + 3);
            rgb.insert(rgb.end(), colours.rgb[value], colours.rgb[value] + 3);
        }
        bgr.push_back(0xAB);
        rgb.push_back(0xAB);
        using Widen = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*);
        const struct {
            const char* name;
            Widen widen;
            const std::vector<std::uint8_t>& expected;
        } versions[] = {{"bgr portable", widen_packed_bgr_portable, bgr},
                        {"bgr vector", widen_packed_bgr_vector, bgr},
                        {"rgb portable", widen_packed_rgb_portable, rgb},
                        {"rgb vector", widen_packed_rgb_vector, rgb}};
        for (const auto& version : versions) {
            std::vector<std::uint8_t> out(packed.size() * 3 + 1, 0xAB);
            version.widen(packed.data(), packed.size(), out.data());
            EXPECT_EQ(out, version.expected) << version.name << ", " << packed.size() << " pixels";
        }
    }
}

std::uint32_t bitwise_crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

// The check value of the standard, then lengths around the carry-less
// version's steps of 16 and 64 bytes and its least of 64, at every alignment
// of 16 and continued from another register than the start.
TEST(CpuKernels, Crc32MatchesTheBitwiseCrc) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_update_portable(0xFFFFFFFFu, check, sizeof check) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(crc32_update_carryless(0xFFFFFFFFu, check, sizeof check) ^ 0xFFFFFFFFu, 0xCBF43926u);
    const std::vector<std::uint8_t> bytes = noise(70000, 17);
    for (std::size_t count : {0, 1, 8, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 191, 192, 255, 1000, 65535}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (const std::uint32_t start : {0xFFFFFFFFu, 0x12345678u, 0u}) {
                const std::uint32_t expected = bitwise_crc32(start, bytes.data() + offset, count);
                ASSERT_EQ(crc32_update_portable(start, bytes.data() + offset, count), expected) << count << " bytes at " << offset << ", portable";
                ASSERT_EQ(crc32_update_carryless(start, bytes.data() + offset, count), expected) << count << " bytes at " << offset << ", carry-less";
                ASSERT_EQ(crc32_update(start, bytes.data() + offset, count), expected) << count << " bytes at " << offset << ", dispatched";
            }
        }
    }
}

// Which versions ran is said, so that a run on a machine without them is
// seen for what it tested.
TEST(CpuKernels, SaysWhichVersionsThisProcessorRuns) {
    std::printf("vector kernels: %s, AVX2 record reading: %s, carry-less CRC-32: %s\n", cpu_has_vector_kernels() ? "yes" : "no",
                cpu_has_avx2_kernels() ? "yes" : "no", cpu_has_carryless_crc() ? "yes" : "no");
}

}  // namespace
