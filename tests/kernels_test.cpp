#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"
#include "kernels/cpu_features.h"
#include "kernels/png_checksums.h"
#include "kernels/preview_kernels.h"
#include "kernels/record_kernels.h"
#include "kernels/tga_pixel_kernels.h"

namespace {

std::vector<std::uint8_t> noise(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// A domain's versions that this processor runs, the portable one first: each
// is checked against a plain reading of its format.
template <typename Kernels>
std::vector<const Kernels*> runnable(const Kernels* (*versions)(std::size_t*)) {
    std::size_t count = 0;
    const Kernels* all = versions(&count);
    std::vector<const Kernels*> runs;
    for (std::size_t i = 0; i < count; ++i) {
        if (cpu_runs(all[i].needs)) runs.push_back(&all[i]);
    }
    return runs;
}

using ExpandKernel = void (*TgaPixelKernels::*)(const std::uint8_t* stored, int count, std::uint8_t* out);

void expect_every_version_gives(ExpandKernel kernel, const std::vector<std::uint8_t>& stored, int count, std::vector<std::uint8_t> expected) {
    // One byte past the end shows a write beyond the last pixel.
    expected.push_back(0xAB);
    for (const TgaPixelKernels* version : runnable(tga_pixel_kernel_versions)) {
        std::vector<std::uint8_t> out(expected.size(), 0xAB);
        (version->*kernel)(stored.data(), count, out.data());
        EXPECT_EQ(out, expected) << count << " pixels, " << version->name;
    }
}

TEST(Kernels, ExpandBgr24MatchesThePlainLoopAtEveryLength) {
    for (int count : {0, 1, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 4095}) {
        const std::vector<std::uint8_t> stored = noise(static_cast<std::size_t>(count) * 3, static_cast<std::uint32_t>(count));
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < count; ++i) expected.insert(expected.end(), {stored[3 * i], stored[3 * i + 1], stored[3 * i + 2], 0xFF});
        expect_every_version_gives(&TgaPixelKernels::expand_bgr24, stored, count, expected);
    }
}

// Every 16-bit value once (so each channel value with the top bit clear and
// set), then lengths around the vector step of 8 pixels, so that each
// remainder is met.
TEST(Kernels, ExpandBgr555WidensEveryValueAndIgnoresTheTopBit) {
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
        expect_every_version_gives(&TgaPixelKernels::expand_bgr555, stored, count, expected);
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
TEST(Kernels, Adler32MatchesTheSumsReducedAtEveryByte) {
    for (std::size_t count : {0, 1, 31, 32, 33, 5535, 5536, 5552, 5553, 11104, 65535, 200000}) {
        for (const std::uint32_t start : {1u, (65520u << 16) | 65520u}) {
            for (const bool saturated : {false, true}) {
                const std::vector<std::uint8_t> bytes =
                    saturated ? std::vector<std::uint8_t>(count, 0xFF) : noise(count, static_cast<std::uint32_t>(count));
                const std::uint32_t expected = plain_adler32(start, bytes);
                for (const PngChecksums* version : runnable(png_checksum_versions)) {
                    EXPECT_EQ(version->adler32(start, bytes.data(), count), expected) << count << " bytes, " << version->name;
                }
            }
        }
    }
}

// The oracles below take the record's geometry from hex_format.h, so that
// they describe records of any size and check the kernels at it.
constexpr std::size_t kRecordBytes = kRecordDataBytes;
constexpr std::size_t kLine = kRecordLineLength;

TEST(Kernels, FormatRecordDataMatchesPlainFormatting) {
    constexpr std::size_t kRecords = 500;
    const std::vector<std::uint8_t> pixels = noise(kRecordBytes * 4 * kRecords, 7);
    for (std::size_t record = 0; record < kRecords; ++record) {
        const std::uint8_t* p = &pixels[record * kRecordBytes * 4];
        std::string expected;
        for (std::size_t i = 0; i < kRecordBytes; ++i) {
            char field[4];
            std::snprintf(field, sizeof field, " %02X", pack_pixel(p[4 * i], p[4 * i + 1], p[4 * i + 2]));
            expected += field;
        }
        // One character past the fields shows a write beyond them.
        expected += '?';
        for (const RecordKernels* version : runnable(record_kernel_versions)) {
            std::string out(expected.size(), '?');
            version->format_data(p, &out[0]);
            ASSERT_EQ(out, expected) << "record " << record << ", " << version->name;
        }
    }
}

// The records for bytes, the first at first_address, formatted the plain way.
std::string plain_records(const std::vector<std::uint8_t>& bytes, std::uint32_t first_address) {
    std::string text;
    for (std::size_t record = 0; record * kRecordBytes < bytes.size(); ++record) {
        char field[16];
        std::snprintf(field, sizeof field, "+ %02X %08X", static_cast<unsigned>(kRecordBytes),
                      static_cast<unsigned>(first_address + kRecordBytes * record));
        text += field;
        for (std::size_t i = 0; i < kRecordBytes; ++i) {
            std::snprintf(field, sizeof field, " %02X", bytes[kRecordBytes * record + i]);
            text += field;
        }
        text += "\r\n";
    }
    return text;
}

// Every version takes every record of a run, at every length around the
// AVX2 step of two, from address 0 and up to the last one that fits 32 bits;
// out is not written past the records taken.
TEST(Kernels, TakeExactRecordsTakesRecordsAsWritten) {
    for (const std::uint32_t first_address : {0u, 0x1230u, static_cast<std::uint32_t>(0u - 16 * kRecordBytes)}) {
        for (std::size_t count : {0, 1, 2, 3, 4, 5, 16}) {
            const std::vector<std::uint8_t> bytes = noise(count * kRecordBytes, static_cast<std::uint32_t>(count) + first_address);
            const std::string text = plain_records(bytes, first_address);
            ASSERT_EQ(text.size(), count * kLine);
            for (const RecordKernels* version : runnable(record_kernel_versions)) {
                std::vector<std::uint8_t> out(count * kRecordBytes + 1, 0xAB);
                EXPECT_EQ(version->take_exact(text.data(), count, first_address, out.data()), count) << version->name << ", " << count << " records";
                std::vector<std::uint8_t> expected = bytes;
                expected.push_back(0xAB);
                EXPECT_EQ(out, expected) << version->name << ", " << count << " records";
            }
        }
    }
}

// One character of one record in a run of five replaced by each of the 256
// byte values, at each place of its line: all versions stop at that record
// unless the change leaves a record as the writer writes it (another upper-
// case digit in a data byte), and give the same bytes for those before it.
TEST(Kernels, TakeExactRecordsStopsAtEveryChangedCharacter) {
    constexpr std::size_t kRun = 5;
    const std::vector<std::uint8_t> bytes = noise(kRun * kRecordBytes, 99);
    const std::uint32_t first_address = 0x00ABCDE0u;
    const std::string written = plain_records(bytes, first_address);
    ASSERT_EQ(written.size(), kRun * kLine);
    std::vector<std::uint8_t> out(kRun * kRecordBytes);
    for (std::size_t record = 0; record < kRun; ++record) {
        for (std::size_t place = 0; place < kLine; ++place) {
            const bool data_digit = place >= kRecordHeadLength && place < kRecordTextLength && (place - kRecordHeadLength) % 3 != 0;
            for (int value = 0; value < 256; ++value) {
                std::string text = written;
                const char c = static_cast<char>(value);
                if (c == text[record * kLine + place]) continue;
                text[record * kLine + place] = c;
                const bool still_a_record = data_digit && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
                const std::size_t expected = still_a_record ? kRun : record;
                for (const RecordKernels* version : runnable(record_kernel_versions)) {
                    ASSERT_EQ(version->take_exact(text.data(), kRun, first_address, out.data()), expected)
                        << version->name << ": record " << record << ", place " << place << ", byte " << value;
                    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(record * kRecordBytes), out.begin()))
                        << version->name;
                }
            }
        }
    }
}

// A record whose address is not the next one is not taken, whichever digit
// differs and wherever in a run it is.
TEST(Kernels, TakeExactRecordsStopsAtAnAddressOutOfSequence) {
    constexpr std::size_t kRun = 5;
    const std::vector<std::uint8_t> bytes = noise(kRun * kRecordBytes, 5);
    std::vector<std::uint8_t> out(kRun * kRecordBytes);
    const std::uint32_t deltas[] = {kRecordBytes, 2 * kRecordBytes, 0x100u, 0x10000000u, static_cast<std::uint32_t>(0u - kRecordBytes)};
    for (const std::uint32_t delta : deltas) {
        for (std::size_t record = 0; record < kRun; ++record) {
            std::string text = plain_records(bytes, 0x100);
            // The same record as it would be written at another address.
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(kRecordBytes * record);
            const std::string moved = plain_records(std::vector<std::uint8_t>(first, first + kRecordBytes),
                                                    static_cast<std::uint32_t>(0x100 + kRecordBytes * record + delta));
            ASSERT_EQ(moved.size(), kLine);
            text.replace(record * kLine, kLine, moved);
            for (const RecordKernels* version : runnable(record_kernel_versions)) {
                EXPECT_EQ(version->take_exact(text.data(), kRun, 0x100, out.data()), record)
                    << version->name << ", record " << record << ", delta " << delta;
            }
        }
    }
}

// Every packed value, then lengths around the vector step of 16.
TEST(Kernels, WidenPackedMatchesTheTableOfWidenedColours) {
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
        for (const PreviewKernels* version : runnable(preview_kernel_versions)) {
            const struct {
                const char* order;
                void (*widen)(const std::uint8_t*, std::size_t, std::uint8_t*);
                const std::vector<std::uint8_t>& expected;
            } orders[] = {{"bgr", version->widen_bgr, bgr}, {"rgb", version->widen_rgb, rgb}};
            for (const auto& order : orders) {
                std::vector<std::uint8_t> out(packed.size() * 3 + 1, 0xAB);
                order.widen(packed.data(), packed.size(), out.data());
                EXPECT_EQ(out, order.expected) << order.order << " " << version->name << ", " << packed.size() << " pixels";
            }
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
TEST(Kernels, Crc32MatchesTheBitwiseCrc) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::vector<std::uint8_t> bytes = noise(70000, 17);
    for (const PngChecksums* version : runnable(png_checksum_versions)) {
        EXPECT_EQ(version->crc32(0xFFFFFFFFu, check, sizeof check) ^ 0xFFFFFFFFu, 0xCBF43926u) << version->name;
        for (std::size_t count : {0, 1, 8, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 191, 192, 255, 1000, 65535}) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                for (const std::uint32_t start : {0xFFFFFFFFu, 0x12345678u, 0u}) {
                    const std::uint32_t expected = bitwise_crc32(start, bytes.data() + offset, count);
                    ASSERT_EQ(version->crc32(start, bytes.data() + offset, count), expected)
                        << count << " bytes at " << offset << ", " << version->name;
                }
            }
        }
    }
}

// Each domain's accessor gives the last version the processor runs, and
// says which, so that a run on a machine without the vector versions is seen
// for what it tested.
template <typename Kernels>
void expect_fastest_chosen(const char* domain, const Kernels* (*versions)(std::size_t*), const Kernels& chosen) {
    const std::vector<const Kernels*> runs = runnable(versions);
    ASSERT_FALSE(runs.empty()) << domain << ": the portable version needs nothing";
    EXPECT_EQ(&chosen, runs.back()) << domain;
    std::printf("%s: %s\n", domain, chosen.name);
}

TEST(Kernels, EachDomainChoosesTheFastestVersionThisProcessorRuns) {
    expect_fastest_chosen("TGA pixels", tga_pixel_kernel_versions, tga_pixel_kernels());
    expect_fastest_chosen("records", record_kernel_versions, record_kernels());
    expect_fastest_chosen("previews", preview_kernel_versions, preview_kernels());
    expect_fastest_chosen("PNG checksums", png_checksum_versions, png_checksums());
}

}  // namespace
