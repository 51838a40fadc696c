// The README's recipes for making a TGA from a PNG, run with the tools they
// name wherever those are installed: each must bring the picture into memory
// the right way up and in the right colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

constexpr int kSourceWidth = 32;
constexpr int kSourceHeight = 8;

// The source's bytes: a ramp, with red, green, blue and yellow corners so
// that a flip, a mirror or swapped channels all show.
std::vector<std::uint8_t> source_bytes() {
    std::vector<std::uint8_t> bytes(kSourceWidth * kSourceHeight);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bytes.front() = 0xE0;                  // top left: red
    bytes[kSourceWidth - 1] = 0x18;        // top right: green
    bytes[bytes.size() - kSourceWidth] = 0x07;  // bottom left: blue
    bytes.back() = 0xF8;                   // bottom right: yellow
    return bytes;
}

std::vector<std::uint8_t> upside_down(std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> flipped;
    for (int row = kSourceHeight - 1; row >= 0; --row) {
        flipped.insert(flipped.end(), bytes.begin() + row * kSourceWidth, bytes.begin() + (row + 1) * kSourceWidth);
    }
    return flipped;
}

// The source PNG (and a bottom-first TGA of it), made by hexpreview: its colours are 3-2-3 colours, which
// pack back to the very bytes.
std::string write_source_png(const std::string& dir) {
    EXPECT_TRUE(write_text(dir + "source.hex", reference_hex(picture_of_packed_bytes(source_bytes(), kSourceWidth))));
    EXPECT_EQ(run_hexpreview({dir + "source.hex", std::to_string(kSourceWidth), dir + "source.png"}).status, 0);
    EXPECT_EQ(run_hexpreview({dir + "source.hex", std::to_string(kSourceWidth), dir + "source.tga"}).status, 0);
    return dir + "source.png";
}

struct Recipe {
    const char* name;
    const char* tool;  // a command that must be installed
    std::string script;  // makes out.tga from source.png, in the test's directory
    bool upside_down;  // what the recipe is known to give
};

TEST(Recipes, EachToolGivesThePictureTheRightWayUp) {
    const std::string dir = make_test_directory();
    const std::string source = shell_quote(write_source_png(dir));
    const std::string out = shell_quote(dir + "out.tga");
    const Recipe recipes[] = {
        {"imagemagick_top_left", "convert", "convert " + source + " -orient TopLeft " + out, false},
        // ImageMagick 6 stores the rows top first but marks them bottom
        // first, so the picture lands upside down: the README warns of it.
        {"imagemagick_plain", "convert", "convert " + source + " " + out, true},
        // It also keeps a bottom-first TGA's rows in stored order: the README
        // says to start from the PNG.
        {"imagemagick_from_bottom_first_tga", "convert", "convert " + shell_quote(dir + "source.tga") + " -orient TopLeft " + out, true},
        {"pillow", "python3", "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2])' " +
                                  source + " " + out, false},
        {"netpbm", "pamtotga", "pngtopam " + source + " | pamtotga > " + out, false},
    };
    int ran = 0;
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        if (!command_installed(recipe.tool) || (std::string(recipe.tool) == "python3" && !pillow_installed())) continue;
        ++ran;
        ASSERT_EQ(run_shell(recipe.script).status, 0);
        ASSERT_EQ(run_tgahex({dir + "out.tga", dir + "out.hex"}).status, 0);
        const std::vector<std::uint8_t> expected = recipe.upside_down ? upside_down(source_bytes()) : source_bytes();
        EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture_of_packed_bytes(expected, kSourceWidth)))
            << (recipe.upside_down ? "ImageMagick now keeps TGA rows the right way up: the README's warning is out of date"
                                   : "the recipe does not give the source picture");
    }
    if (ran < 5) GTEST_SKIP() << ran << " of 5 recipes ran: ImageMagick, Pillow or netpbm is not installed";
}

// netpbm writes a grey picture's colour map with 8-bit entries, each a grey
// level; they convert like the grey they stand for.
TEST(Recipes, NetpbmGreyColourMaps) {
    if (!command_installed("pamtotga")) GTEST_SKIP() << "netpbm is not installed";
    const std::string dir = make_test_directory();
    TestPicture grey;
    grey.width = 32;
    grey.height = 3;
    std::string pgm = "P5\n32 3\n255\n";
    for (int i = 0; i < grey.width * grey.height; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(i * 11);
        pgm += static_cast<char>(level);
        grey.bgra.insert(grey.bgra.end(), {level, level, level, 0xFF});
    }
    ASSERT_TRUE(write_text(dir + "grey.pgm", pgm));
    ASSERT_EQ(run_shell("pamtotga -cmap " + shell_quote(dir + "grey.pgm") + " > " + shell_quote(dir + "grey.tga")).status, 0);
    const std::string tga = read_text(dir + "grey.tga");
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[7], 8) << "pamtotga -cmap no longer writes 8-bit map entries";
    ASSERT_EQ(run_tgahex({dir + "grey.tga", dir + "grey.hex"}).status, 0);
    EXPECT_EQ(read_text(dir + "grey.hex"), reference_hex(grey));
}

// Error diffusion (or the nearest colour) against the palette gives a TGA of
// 3-2-3 colours only, which memory then shows exactly.
TEST(Recipes, RemappingToThePaletteGivesColoursThatMemoryShows) {
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = make_test_directory();
    const std::string palette = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png");
    const std::string card = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/docs/test-card-before.png");
    std::set<std::vector<std::uint8_t>> palette_colours;
    for (int value = 0; value < 256; ++value) {
        const TestPicture one = picture_of_packed_bytes({static_cast<std::uint8_t>(value)}, 1);
        palette_colours.insert({one.bgra[2], one.bgra[1], one.bgra[0]});
    }
    for (const char* dither : {"-dither FloydSteinberg", "+dither"}) {
        SCOPED_TRACE(dither);
        const std::string tga = shell_quote(dir + "remapped.tga");
        ASSERT_EQ(run_shell("convert " + card + " " + dither + " -remap " + palette + " -orient TopLeft " + tga).status, 0);
        ASSERT_EQ(run_tgahex({dir + "remapped.tga", dir + "remapped.hex"}).status, 0);
        ASSERT_EQ(run_hexpreview({dir + "remapped.hex", "256", dir + "shown.tga"}).status, 0);
        // -auto-orient: ImageMagick 6 keeps a TGA's rows in stored order.
        ASSERT_EQ(run_shell("convert " + tga + " -auto-orient -depth 8 rgb:" + shell_quote(dir + "remapped.rgb")).status, 0);
        ASSERT_EQ(run_shell("convert " + shell_quote(dir + "shown.tga") + " -auto-orient -depth 8 rgb:" + shell_quote(dir + "shown.rgb")).status, 0);
        const std::string remapped = read_text(dir + "remapped.rgb");
        ASSERT_EQ(remapped.size(), 256u * 192 * 3);
        EXPECT_TRUE(remapped == read_text(dir + "shown.rgb")) << "hexpreview shows another picture than the remapped TGA";
        std::size_t outside = 0;
        for (std::size_t i = 0; i < remapped.size(); i += 3) {
            const std::vector<std::uint8_t> rgb(remapped.begin() + static_cast<long>(i), remapped.begin() + static_cast<long>(i) + 3);
            if (palette_colours.count(rgb) == 0) ++outside;
        }
        EXPECT_EQ(outside, 0u) << "pixels that are not 3-2-3 colours";
    }
}

// The committed pictures are what the project's tools make: the palette of
// the 256 byte values, and the sample picture as memory shows it.
TEST(Recipes, TheCommittedPicturesAreWhatTheToolsMake) {
    const std::string dir = make_test_directory();
    const std::string source = std::string(TGAHEX_SOURCE_DIR) + "/";
    std::vector<std::uint8_t> bytes(256);
    for (int value = 0; value < 256; ++value) bytes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(read_text(source + "examples/palette-323.hex"), reference_hex(picture_of_packed_bytes(bytes, 16)));
    ASSERT_EQ(run_hexpreview({source + "examples/palette-323.hex", "16", dir + "palette-323.png"}).status, 0);
    EXPECT_TRUE(read_text(dir + "palette-323.png") == read_text(source + "examples/palette-323.png"))
        << "examples/palette-323.png is not what hexpreview makes of examples/palette-323.hex";

    ASSERT_EQ(run_tgahex({source + "examples/test-card.tga", dir + "plain.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "plain.hex", "256", dir + "plain.png"}).status, 0);
    EXPECT_TRUE(read_text(dir + "plain.png") == read_text(source + "docs/test-card-after.png"))
        << "docs/test-card-after.png is not the sample picture's preview";
}

}  // namespace
