/*
 * Checks the 18-byte TGA header codec in memory, with no file involved. One hand-written table of
 * bytes is parsed and checked field by field, then sent through parse and write and compared
 * whole. True-colour headers built from a size, a depth and a row order are compared with bytes
 * written out by hand.
 */
#include "formats/tga_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every field set apart from its neighbours, two of them unaligned, three
// with the top bit set.
constexpr std::uint8_t kAllFields[kTgaHeaderBytes] = {26,   1,    9,    0x34, 0x12, 0x78, 0x56, 24,   0xCD,
                                                      0xAB, 0x01, 0xEF, 0xF0, 0xFF, 0x00, 0x80, 0xE0, 0x28};

}  // namespace

TEST(TgaParseHeader, TakesUnalignedAndSignedFieldsFromTheirOffsets) {
    const TgaHeader header = tga_parse_header(kAllFields);
    EXPECT_EQ(header.id_length, 26);
    EXPECT_EQ(header.color_map_type, 1);
    EXPECT_EQ(header.image_type, 9);
    EXPECT_EQ(header.color_map_first, 0x1234);
    EXPECT_EQ(header.color_map_length, 0x5678);
    EXPECT_EQ(header.color_map_entry_size, 24);
    EXPECT_EQ(header.x_origin, 0xABCD);
    EXPECT_EQ(header.y_origin, 0xEF01);
    // Width, height and depth are signed, the origins are not: F0 FF, low byte first, is 0xFFF0
    // and reads as -16, while 0xABCD above stays positive.
    EXPECT_EQ(header.width, -16);
    EXPECT_EQ(header.height, -32768);
    EXPECT_EQ(header.pixel_depth, -32);
    EXPECT_EQ(header.descriptor, 0x28);
}

TEST(TgaWriteHeader, PutsEveryFieldBackAtItsOffset) {
    std::uint8_t bytes[kTgaHeaderBytes];
    tga_write_header(tga_parse_header(kAllFields), bytes);
    // A field misplaced alike by parse and write would pass here; the parse test pins the offsets.
    EXPECT_EQ(std::memcmp(bytes, kAllFields, sizeof bytes), 0);
}

TEST(TgaWriteHeader, TrueColorHeadersAsThePreviewAndTheWorkbenchWriteThem) {
    struct Case {
        int width, height, depth;
        bool top_row_first;
        std::uint8_t bytes[kTgaHeaderBytes];
    };
    // 320 is 0x0140, stored as 40 01. The last byte carries 0x20 for top row first and 0x08 for
    // the 32-bit case.
    const Case cases[] = {
        {320, 240, 24, true, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0xF0, 0x00, 24, 0x20}},
        {32767, 1, 32, false, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0x01, 0x00, 32, 0x08}},
        {0, 0, 24, false, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0}},
    };
    for (const Case& c : cases) {
        std::uint8_t bytes[kTgaHeaderBytes];
        tga_write_header(tga_true_color_header(c.width, c.height, c.depth, c.top_row_first), bytes);
        EXPECT_EQ(std::memcmp(bytes, c.bytes, sizeof bytes), 0) << c.width << " x " << c.height << " x " << c.depth;
    }
}
