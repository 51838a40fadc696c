// End-to-end tests of hexpreview's PNGs at sizes that fill several IDAT
// chunks, read by the tests' own plain reader, which checks the CRC of every
// chunk and the Adler-32 of the data (a decoder such as Pillow skips the
// CRCs of IDAT chunks).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"
#include "stored_png.h"
#include "tga_writer.h"

namespace {

struct PngSize {
    const char* name;
    int width;
    int height;
};

TEST(PreviewPng, EveryChecksumIsRightAndThePixelsAreTheRecords) {
    const std::string dir = make_test_directory();
    const PngSize sizes[] = {
        {"one record", 16, 1},
        {"rows of one pixel", 1, 48},
        {"rows of a length that is no multiple of 8 bytes", 12, 20},
        // 85 bytes a row: 3084 rows are exactly four full stored blocks, so
        // that an empty last block follows.
        {"four full blocks", 28, 3084},
        {"three chunks, the last one short", 256, 200},
        // 98305 bytes a row: stored blocks end inside a row and inside a
        // pixel, and the file spans two of the writer's 256 KiB blocks.
        {"rows longer than a stored block, split inside a pixel", 32768, 3},
    };
    for (const PngSize& size : sizes) {
        SCOPED_TRACE(size.name);
        // Records of pseudo-random bytes, and the picture they show.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
        std::uint32_t seed = static_cast<std::uint32_t>(size.width * 7919 + size.height);
        for (std::uint8_t& byte : bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(seed >> 24);
        }
        const TestPicture shown = picture_of_packed_bytes(bytes, size.width);
        ASSERT_TRUE(write_text(dir + "in.hex", reference_hex(shown)));

        const ProgramRun run = run_hexpreview({dir + "in.hex", std::to_string(size.width), dir + "out.png"});
        ASSERT_EQ(run.status, 0) << run.output;
        StoredPng png;
        std::string reason;
        ASSERT_TRUE(read_stored_png(read_text(dir + "out.png"), &png, &reason)) << reason;
        EXPECT_EQ(png.width, static_cast<std::uint32_t>(size.width));
        EXPECT_EQ(png.height, static_cast<std::uint32_t>(size.height));
        std::string expected;
        for (std::size_t i = 0; i < shown.bgra.size(); i += 4) {
            expected += static_cast<char>(shown.bgra[i + 2]);
            expected += static_cast<char>(shown.bgra[i + 1]);
            expected += static_cast<char>(shown.bgra[i]);
        }
        EXPECT_TRUE(png.rgb == expected) << "the pixels differ from the records'";
    }
}

}  // namespace
