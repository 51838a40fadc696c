// The TGA writer, read back by the program's own loader: every byte widened
// as hexpreview widens it, the mark skipped, across the writer's block
// boundaries.
#include "preview/preview_tga.h"
#include "formats/packed_pixel.h"
#include "formats/preview_mark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "tga_image.h"

namespace {

// At 400 x 300 the pixels span two of the writer's blocks, the first
// ending inside a pixel.
struct PackedCase {
    int width;
    int height;
    // An empty string stands for a file without a mark.
    const char* mark;
};

// The first case has no pixels at all and must still load. The marked 400 x 300 case moves the
// pixels along by the mark's length, so the block boundary falls elsewhere among them.
const PackedCase kCases[] = {
    {0, 0, ""}, {1, 1, ""}, {400, 300, ""}, {400, 300, "tgaprepare"}, {7, 3, "a mark"},
};

TEST(PackedTga, LoadsBackAsTheWidenedColours) {
    for (const PackedCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " marked '" + c.mark + "'");
        const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        std::vector<std::uint8_t> packed(count);
        // Steps of 7 pass through all 256 byte values before repeating. Adding i / 1021 shifts the
        // pattern now and then: pixels 0 and 256 both get 0, but pixel 1024 gets 1, so pixels
        // displaced by a multiple of 256 do not go unnoticed in the large pictures.
        for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 7 + i / 1021);
        const std::string path = ::testing::TempDir() + "preview_tga_test_packed.tga";
        // Removes what an earlier case or run left, so that the file loaded below is the one
        // written here.
        std::remove(path.c_str());
        OutputFile output{};
        std::string reason;
        ASSERT_TRUE(output_open(path.c_str(), &output, &reason)) << reason;
        const std::size_t mark_length = std::strlen(c.mark);
        // A failure here does not end the test, so output_finish still runs on the open output.
        EXPECT_TRUE(write_packed_tga(&output, packed.data(), c.width, c.height, c.mark, mark_length));
        ASSERT_TRUE(output_finish(&output, &reason)) << reason;
        // The header's 18 bytes, the mark with its check if there is one, and three bytes a pixel:
        // 1 x 1 without a mark gives 18 + 0 + 3 = 21.
        EXPECT_EQ(output.written, 18 + (mark_length > 0 ? mark_length + kMarkCheckLength : 0) + count * 3);

        PixelBuffer loaded = tga_load(path.c_str());
        std::remove(path.c_str());
        ASSERT_NE(loaded, nullptr) << tga_error();
        EXPECT_EQ(tga_width(), c.width);
        EXPECT_EQ(tga_height(), c.height);
        // Mismatches are counted and reported once, as a check for each pixel could print 120000
        // failures.
        std::size_t wrong = 0;
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint8_t* widened = widened_colours().bgr[packed[n]];
            // The loader gives four bytes a pixel, blue first, with an alpha of 255 that the
            // three-byte pixels in the file do not hold.
            const std::uint8_t* got = loaded + n * 4;
            if (got[0] != widened[0] || got[1] != widened[1] || got[2] != widened[2] || got[3] != 255) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        pixel_buffer_release(loaded, count);
    }
}

}  // namespace
