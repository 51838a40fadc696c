/*
 * Feeds hand-made and encoded TGA bytes to the loader and checks the pixels, the size and the
 * error text. Most tests go through load_bytes, which uses a real file; the truncation test opens
 * memory instead, to declare more bytes than it supplies. The size and the error come from
 * functions that take no arguments, so each test reads them after the load they belong to and
 * before the next one.
 */
#include "tga_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tga_writer.h"

namespace {

std::string fixture_path(const std::string& name) {
    return ::testing::TempDir() + "tga_image_test_" + name;
}

// Loads bytes through a real file; the buffer is copied out and released.
bool load_bytes(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>* pixels) {
    // Named after the running test, so that different tests do not share a file; a second load in
    // one test reuses the name.
    const std::string path = fixture_path(::testing::UnitTest::GetInstance()->current_test_info()->name());
    EXPECT_TRUE(write_bytes(path, bytes));
    PixelBuffer buffer = tga_load(path.c_str());
    // Removed before the null check, so that a refused load leaves no file behind either.
    std::remove(path.c_str());
    if (buffer == nullptr) return false;
    // Pixels, not bytes, widened before multiplying so that the product cannot overflow an int. A
    // zero-sized image gives 0 and leaves pixels empty, yet still needs a non-null buffer to count
    // as loaded.
    const std::uint64_t count = static_cast<std::uint64_t>(tga_width()) * static_cast<std::uint64_t>(tga_height());
    pixels->assign(buffer, buffer + count * kBytesPerPixel);
    pixel_buffer_release(buffer, count);
    return true;
}

TEST(TgaLoad, PutsTheFirstStoredRowAtTheBottomAndFillsAlpha) {
    // 16 x 2, 24 bits, bottom row first: the file's first row is the
    // picture's second row.
    std::vector<std::uint8_t> file = tga_header(2, 16, 2, 24);
    // Blue holds the pixel's index in the file, so each loaded pixel tells where it was stored.
    for (int i = 0; i < 32; ++i) file.insert(file.end(), {static_cast<std::uint8_t>(i), 0x11, 0x22});
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(load_bytes(file, &pixels));
    EXPECT_EQ(tga_width(), 16);
    EXPECT_EQ(tga_height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 16 + x) * 4];
            // The pixel at (3, 0) must come from stored index (1 - 0) x 16 + 3 = 19, in the file's
            // second row.
            const int stored_index = (1 - y) * 16 + x;
            EXPECT_EQ(p[0], stored_index);
            EXPECT_EQ(p[1], 0x11);
            EXPECT_EQ(p[2], 0x22);
            EXPECT_EQ(p[3], 0xFF);
        }
    }
}

TEST(TgaLoad, KeepsThirtyTwoBitPixelsAsStored) {
    std::vector<std::uint8_t> file = tga_header(2, 2, 1, 32, 0x28);
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(load_bytes(file, &pixels));
    // Alpha 4 and 8 must survive, not become 255 as for 24-bit pixels.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TgaLoad, WidensFiveBitChannelsByRepeatingTheirTopBits) {
    // 16-bit true colour and a 15-bit map entry: A RRRRR GGGGG BBBBB.
    std::vector<std::uint8_t> file = tga_header(2, 3, 1, 16);
    for (unsigned word : {0xFFFFu, 0x0421u, 0x4210u}) file.insert(file.end(), {std::uint8_t(word & 0xFF), std::uint8_t(word >> 8)});
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(load_bytes(file, &pixels));
    // A channel of 1 widens to (1 << 3) | (1 >> 2) = 8, and one of 16 to 128 | 4 = 132. Alpha is
    // 255 even for the two words whose top bit is clear.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 8, 8, 8, 255, 132, 132, 132, 255}));

    std::vector<std::uint8_t> mapped = tga_header(1, 2, 1, 8);
    mapped[1] = 1;
    mapped[3] = 3;  // first entry is index 3
    mapped[5] = 2;  // two entries
    mapped[7] = 15;
    mapped.insert(mapped.end(), {0x1F, 0x00, 0x00, 0x7C, 4, 3});  // blue, red; indices 4, 3
    ASSERT_TRUE(load_bytes(mapped, &pixels));
    // Index 4 less the first index 3 is entry 1, red; index 3 is entry 0, blue.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST(TgaLoad, ZeroSizedImagesLoadWithoutPixels) {
    std::vector<std::uint8_t> pixels;
    EXPECT_TRUE(load_bytes(tga_header(2, 0, 5, 24), &pixels));
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(tga_width(), 0);
    EXPECT_EQ(tga_height(), 5);

    // Colour-mapped, the file ending right after its map of two entries.
    std::vector<std::uint8_t> mapped = tga_header(1, 0, 5, 8);
    mapped[1] = 1;
    mapped[5] = 2;
    mapped[7] = 24;
    mapped.insert(mapped.end(), {0, 0, 255, 255, 0, 0});
    // The map takes 2 x 3 = 6 bytes, and no pixel byte may be demanded after it.
    EXPECT_TRUE(load_bytes(mapped, &pixels)) << tga_error();
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(tga_width(), 0);
    EXPECT_EQ(tga_height(), 5);
}

// A file that is shorter when read than when its size was taken (it was cut
// while being read): every read is checked, not only the size.
TEST(TgaLoadStream, AFileThatEndsEarlierThanItsSizeIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // How many of the bytes can be read; the declared size stays that of the whole file.
        std::size_t present;
        const char* reason;
    };
    const TestPicture picture = make_test_card(16, 4);
    TgaForm mapped;
    mapped.image_type = 1;
    mapped.pixel_depth = 8;
    mapped.id_length = 4;
    TgaForm plain32;
    plain32.pixel_depth = 32;
    TgaForm rle;
    rle.image_type = 10;
    // The cuts follow from the layout: 10 is inside the 18-byte header, 20 inside the 4-byte ID
    // that ends at 22, and 25 inside the map after it. At 100, 82 bytes of pixels are left where
    // 64 pixels need 192 or 256. At 22, the run-length data has one packet byte and one 24-bit
    // pixel.
    const std::vector<Case> cases = {
        {"header", encode_tga(picture, TgaForm{}), 10, "the header cannot be read"},
        {"image_id", encode_tga(picture, mapped), 20, "the image ID field cannot be read"},
        {"colour_map", encode_tga(picture, mapped), 25, "the colour map cannot be read"},
        {"pixels_24", encode_tga(picture, TgaForm{}), 100, "the file ends inside the pixel data"},
        {"pixels_32", encode_tga(picture, plain32), 100, "the file ends inside the pixel data"},
        {"run_length", encode_tga(picture, rle), 22, "the file ends inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputFile input;
        input_open_memory(c.bytes.data(), c.present, c.bytes.size(), &input);
        EXPECT_EQ(tga_load_input(&input), nullptr);
        // rfind from position 0 can match only at the start, so this tests a prefix and lets the
        // message go on after it.
        EXPECT_EQ(std::string(tga_error()).rfind(c.reason, 0), 0u) << tga_error();
    }
}

TEST(TgaLoad, RefusalsAndAMissingFileCarryAReason) {
    std::vector<std::uint8_t> pixels;
    // A bare header that promises 16 x 3 = 48 bytes of pixels.
    EXPECT_FALSE(load_bytes(tga_header(2, 16, 1, 24), &pixels));
    EXPECT_NE(std::string(tga_error()).find("ends inside the pixel data"), std::string::npos) << tga_error();

    const std::string missing = fixture_path("does-not-exist.tga");
    EXPECT_EQ(tga_load(missing.c_str()), nullptr);
    // The path comes first, then the system's text for a file that does not exist.
    EXPECT_EQ(std::string(tga_error()), missing + ": No such file or directory");
}

}  // namespace
