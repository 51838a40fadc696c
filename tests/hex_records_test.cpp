/*
 * Checks hex_records from both ends: pack_pixel alone against a table of colors, then
 * write_hex_records through a real file. The pixel tests build a blue-green-red buffer, pass it to
 * records_for, and compare the text that comes back. Small pictures are compared with texts
 * spelled out by hand, the large one with lines computed from the constants of hex_format.h.
 */
#include "hex_records.h"

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Color {
    std::uint8_t red, green, blue;
};

// The fourth byte is 0x5A and not zero, so a writer that let it into a record would change the
// expected text. Color {255, 0, 0} becomes 00 00 FF 5A.
std::vector<std::uint8_t> row_of(const std::vector<Color>& colors) {
    std::vector<std::uint8_t> pixels;
    for (const Color& c : colors) pixels.insert(pixels.end(), {c.blue, c.green, c.red, 0x5A});
    return pixels;
}

// Writes the records through a real output file and reads them back.
std::string records_for(const std::vector<std::uint8_t>& pixels, int width, int height) {
    // The test's name keeps tests apart; two calls within one test share the path, which works
    // because each call removes its file.
    const std::string path = ::testing::TempDir() + "hex_records_test_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hex";
    OutputFile output;
    std::string reason;
    EXPECT_TRUE(output_open(path.c_str(), &output, &reason)) << reason;
    write_hex_records(&output, pixels.data(), width, height);
    EXPECT_TRUE(output_finish(&output, &reason)) << reason;
    std::string text;
    if (std::FILE* stream = std::fopen(path.c_str(), "rb")) {
        // An int, so that EOF stays distinct from a data byte 0xFF.
        int c;
        while ((c = std::fgetc(stream)) != EOF) text.push_back(static_cast<char>(c));
        std::fclose(stream);
    }
    std::remove(path.c_str());
    return text;
}

TEST(PackPixel, KeepsTopThreeRedTwoGreenThreeBlueBits) {
    struct Case {
        Color color;
        int packed;
    };
    // {32, 64, 32} is the smallest color with one bit in each field: 32 >> 5 is 1, 64 >> 6 is 1,
    // 32 >> 5 is 1, so 0x20 + 0x08 + 0x01 = 0x29. One less in each channel packs to 0.
    const Case cases[] = {
        {{255, 0, 0}, 0xE0},     {{0, 255, 0}, 0x18},  {{0, 0, 255}, 0x07},  {{255, 255, 255}, 0xFF},    {{0, 0, 0}, 0x00},
        {{128, 128, 128}, 0x94}, {{31, 63, 31}, 0x00}, {{32, 64, 32}, 0x29}, {{0xA0, 0x80, 0x40}, 0xB2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_pixel(c.color.blue, c.color.green, c.color.red), c.packed)
            << "red " << int{c.color.red} << " green " << int{c.color.green} << " blue " << int{c.color.blue};
    }
}

TEST(WriteHexRecords, OneRowOfSixteenIsOneRecordAtAddressZero) {
    const std::vector<Color> colors = {{255, 0, 0},  {0, 255, 0},     {0, 0, 255},  {255, 255, 255}, {0, 0, 0},   {128, 128, 128},
                                       {31, 63, 31}, {32, 64, 32},    {255, 0, 0},  {0, 255, 0},     {0, 0, 255}, {255, 255, 255},
                                       {0, 0, 0},    {128, 128, 128}, {31, 63, 31}, {32, 64, 32}};
    EXPECT_EQ(records_for(row_of(colors), 16, 1), "+ 10 00000000 E0 18 07 FF 00 94 00 29 E0 18 07 FF 00 94 00 29\r\n");
}

TEST(WriteHexRecords, AddressesCountPixelsAcrossRows) {
    std::vector<Color> colors(64, Color{0, 0, 0});
    // Pixel 16 opens the record at address 0x10; pixel 63 is 3 * 16 + 15, the last byte of the one
    // at 0x30.
    colors[16] = {255, 255, 255};  // first pixel of the second record
    colors[63] = {0, 0, 255};      // last pixel of the picture
    const std::string text = records_for(row_of(colors), 32, 2);
    const std::string zeros = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(text, "+ 10 00000000 00" + zeros + "\r\n" + "+ 10 00000010 FF" + zeros + "\r\n" + "+ 10 00000020 00" + zeros + "\r\n" +
                        "+ 10 00000030" + zeros + " 07\r\n");
}

TEST(WriteHexRecords, EmptyPictureWritesNothing) {
    const std::vector<std::uint8_t> none(4, 0);
    EXPECT_EQ(records_for(none, 0, 7), "");
    EXPECT_EQ(records_for(none, 16, 0), "");
}

TEST(WriteHexRecords, ManyBlocksKeepEveryLineWholeAndInOrder) {
    // More records than one output block holds, with every pixel distinct
    // enough to show a misplaced one; the lines' geometry is hex_format.h's.
    const int width = 1024;
    const int height = 80;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // i * 7 alone repeats every 256 bytes; i / 13 breaks that period.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    const std::string text = records_for(pixels, width, height);
    const std::size_t records = static_cast<std::size_t>(width) * height / kRecordDataBytes;
    // Fatal, because the substr calls below rely on this length.
    ASSERT_EQ(text.size(), records * kRecordLineLength);
    constexpr int kByte = 5;  // the data byte looked at in each record
    for (std::size_t r = 0; r < records; r += 997) {
        const std::string line = text.substr(r * kRecordLineLength, kRecordLineLength);
        char head[kRecordHeadLength + 1];
        std::snprintf(head, sizeof head, "+ %02X %08zX", static_cast<unsigned>(kRecordDataBytes), r * kRecordDataBytes);
        EXPECT_EQ(line.substr(0, kRecordHeadLength), head);
        EXPECT_EQ(line.substr(kRecordTextLength), "\r\n");
        // Record r begins at pixel r * kRecordDataBytes, and a pixel takes four bytes.
        const std::uint8_t* p = &pixels[(r * kRecordDataBytes + kByte) * 4];
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", pack_pixel(p[0], p[1], p[2]));
        // A data byte is a space and two digits, so the digits of byte 5 start 3 * 5 + 1
        // characters after the head.
        EXPECT_EQ(line.substr(kRecordHeadLength + 3 * kByte + 1, 2), byte) << "record " << r;
    }
}

}  // namespace
