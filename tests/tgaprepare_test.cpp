// End-to-end tests of tgaprepare: the real program on real files, its
// outputs compared byte for byte with what tgahex makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

// The size in "tga W H 24", the line of a written output; false for any
// other console.
bool written_size(const std::string& output, int* width, int* height) {
    char end = 0;
    return std::sscanf(output.c_str(), "tga %d %d 24%c", width, height, &end) == 3 && end == '\n' && output == tga_line(*width, *height, 24);
}

std::string write_fixture(const std::string& dir, const std::string& name, const TestPicture& picture) {
    const std::string path = dir + name;
    EXPECT_TRUE(write_bytes(path, encode_tga(picture, TgaForm{})));
    return path;
}

// The colours that the records hold, red, green, blue a pixel, as hexpreview
// widens them.
std::string widened_rgb(const std::string& hex, int width) {
    const TestPicture picture = picture_of_packed_bytes(record_bytes(hex), width);
    std::string rgb;
    for (std::size_t i = 0; i < picture.bgra.size(); i += 4) {
        rgb += static_cast<char>(picture.bgra[i + 2]);
        rgb += static_cast<char>(picture.bgra[i + 1]);
        rgb += static_cast<char>(picture.bgra[i]);
    }
    return rgb;
}

// ---------------------------------------------------------------------------
// OUTPUT.hex is tgahex on OUTPUT.tga, whatever the settings.

struct Settings {
    const char* name;
    std::vector<std::string> options;
};

class EverySetting : public ::testing::TestWithParam<Settings> {};

TEST_P(EverySetting, HexIsWhatTgahexWritesFromTheTga) {
    const std::string dir = make_test_directory();
    const std::string input = write_fixture(dir, "in.tga", make_noise_picture(53, 37, 7));
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), {input, dir + "out.tga"});
    const ProgramRun to_tga = run_tgaprepare(arguments);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(written_size(to_tga.output, &width, &height)) << to_tga.output;
    EXPECT_EQ(to_tga.status, 0);
    EXPECT_EQ(to_tga.errors, "");
    EXPECT_EQ(width % 16, 0);

    const ProgramRun converted = run_tgahex({dir + "out.tga", dir + "tgahex.hex"});
    EXPECT_EQ(converted.output, tga_line(width, height, 24));
    EXPECT_EQ(converted.status, 0);

    arguments.back() = dir + "out.hex";
    const ProgramRun to_hex = run_tgaprepare(arguments);
    EXPECT_EQ(to_hex.output, to_tga.output);
    EXPECT_EQ(to_hex.status, 0);
    EXPECT_EQ(read_text(dir + "out.hex"), read_text(dir + "tgahex.hex"));
}

const Settings kSettings[] = {
    {"defaults", {}},
    {"display", {"--size", "320x240"}},
    {"width_only", {"--size=100x", "--background", "navy", "--dither", "atkinson"}},
    {"turned", {"--rotate", "90", "--flip", "v", "--invert", "--brightness", "20", "--contrast=-30", "--dither", "bayer4"}},
    {"cover", {"--fit", "cover", "--size", "64x64", "--dither", "blue-noise"}},
    {"stretch", {"--fit=stretch", "--size", "30x90", "--dither", "sierra-lite", "--scaling", "nearest"}},
    {"none", {"--fit", "none", "--size", "70x30", "--dither", "bayer8", "--background", "#123456"}},
    {"enlarged", {"--enlarge", "--size", "200x200", "--dither", "nearest"}},
};

INSTANTIATE_TEST_SUITE_P(Settings, EverySetting, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.name); });

// A TGA at its own size, without dithering, comes out as tgahex converts it.
TEST(Tgaprepare, UndotheredTgaAtItsOwnSizeIsTgahexsRecords) {
    const std::string dir = make_test_directory();
    for (const TestPicture& picture : {make_test_card(48, 30), make_noise_picture(32, 17, 3)}) {
        const std::string input = write_fixture(dir, "in.tga", picture);
        const ProgramRun run = run_tgaprepare({"--dither", "none", input, dir + "out.hex"});
        EXPECT_EQ(run.output, tga_line(picture.width, picture.height, 24));
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run_tgahex({input, dir + "tgahex.hex"}).status, 0);
        EXPECT_EQ(read_text(dir + "out.hex"), read_text(dir + "tgahex.hex"));
        EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture));
    }
}

// Without --size the picture keeps its size, padded on the right with the
// background to whole records.
TEST(Tgaprepare, OwnSizeIsPaddedWithTheBackground) {
    const std::string dir = make_test_directory();
    const std::string input = write_fixture(dir, "in.tga", make_test_card(40, 10));
    const ProgramRun run = run_tgaprepare({"--dither=none", "--background", "Red", input, dir + "out.hex"});
    EXPECT_EQ(run.output, tga_line(48, 10, 24));
    EXPECT_EQ(run.status, 0);
    const std::vector<std::uint8_t> bytes = record_bytes(read_text(dir + "out.hex"));
    ASSERT_EQ(bytes.size(), 48u * 10u);
    for (int y = 0; y < 10; ++y) {
        for (int x = 40; x < 48; ++x) EXPECT_EQ(bytes[y * 48 + x], 0xE0) << x << ", " << y;
    }
}

// ---------------------------------------------------------------------------
// Refusals: the lines, the status, and nothing written.

TEST(Tgaprepare, RefusesWithTheLinesOfTheOtherTwo) {
    const std::string dir = make_test_directory();
    const std::string input = write_fixture(dir, "in.tga", make_test_card(32, 8));
    const std::vector<std::uint8_t> users = encode_tga(make_test_card(16, 4), TgaForm{});
    ASSERT_TRUE(write_bytes(dir + "users.tga", users));
    ASSERT_TRUE(write_bytes(dir + "users-named.hex", users));
    ASSERT_TRUE(write_text(dir + "notes.txt", "not a picture\n"));
    ASSERT_EQ(run_tgahex({input, dir + "in.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "in.hex", "32", dir + "preview.tga"}).status, 0);
    const std::string preview = read_text(dir + "preview.tga");
    const std::string usage = "usage: tgaprepare [OPTIONS] INPUT OUTPUT.tga|OUTPUT.hex\n";
    const std::string try_help = "Try 'tgaprepare --help'.\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {{dir + "missing.png", dir + "new.tga"}, "couldn't read picture " + dir + "missing.png\nNo such file or directory\n", 1},
        {{dir, dir + "new.tga"}, "couldn't read picture " + dir + "\nit is a directory, not a picture file\n", 1},
        {{input, dir + "users.tga"}, "refusing to write " + dir + "users.tga: it holds a picture that tgaprepare did not write\n", 1},
        {{input, dir + "preview.tga"}, "refusing to write " + dir + "preview.tga: it holds a picture that tgaprepare did not write\n", 1},
        {{input, dir + "users-named.hex"}, "refusing to write " + dir + "users-named.hex: it holds a picture, not a hex load file\n", 1},
        {{input, input}, "refusing to write " + input + ": it is the input picture\n", 1},
        {{"--dither", "fs", input, dir + "new.tga"},
         usage +
             "tgaprepare: invalid argument 'fs' for '--dither': give one of floyd-steinberg, sierra-lite, atkinson, bayer4, bayer8, blue-noise, "
             "nearest, none\n" +
             try_help,
         2},
        {{"--background=ultraviolet", input, dir + "new.tga"},
         usage + "tgaprepare: invalid argument 'ultraviolet' for '--background': give #rrggbb or a CSS colour name\n" + try_help,
         2},
        {{input, dir + "new.bmp"}, usage + "tgaprepare: the output must end in .tga or .hex\n" + try_help, 2},
        {{input}, usage + try_help, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const ProgramRun run = run_tgaprepare(c.arguments);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_FALSE(file_exists(dir + "new.tga"));
    EXPECT_EQ(read_text(dir + "users.tga"), std::string(users.begin(), users.end()));
    EXPECT_EQ(read_text(dir + "users-named.hex"), std::string(users.begin(), users.end()));
    EXPECT_EQ(read_text(dir + "preview.tga"), preview);

    // A file that is no picture: named, with the decoder's reason on the
    // next line.
    const ProgramRun run = run_tgaprepare({dir + "notes.txt", dir + "new.hex"});
    const std::string first = "couldn't read picture " + dir + "notes.txt\n";
    EXPECT_EQ(run.output.substr(0, first.size()), first);
    EXPECT_GT(run.output.size(), first.size() + 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(file_exists(dir + "new.hex"));
}

// What it may write over: an empty file, its own TGA, and for .hex a hex
// load file.
TEST(Tgaprepare, WritesOverItsOwnOutputAndEmptyFiles) {
    const std::string dir = make_test_directory();
    const std::string input = write_fixture(dir, "in.tga", make_test_card(32, 8));
    ASSERT_TRUE(write_text(dir + "empty.tga", ""));
    ASSERT_EQ(run_tgahex({input, dir + "old.hex"}).status, 0);
    const std::vector<std::vector<std::string>> runs = {
        {"--invert", input, dir + "empty.tga"}, {input, dir + "empty.tga"}, {"--invert", input, dir + "old.hex"}};
    for (const std::vector<std::string>& arguments : runs) {
        const ProgramRun run = run_tgaprepare(arguments);
        EXPECT_EQ(run.output, tga_line(32, 8, 24));
        EXPECT_EQ(run.status, 0);
    }
    ASSERT_EQ(run_tgahex({dir + "empty.tga", dir + "again.hex"}).status, 0);
    const ProgramRun plain = run_tgaprepare({input, dir + "plain.hex"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(read_text(dir + "again.hex"), read_text(dir + "plain.hex"));
    EXPECT_NE(read_text(dir + "old.hex"), read_text(dir + "plain.hex"));
}

// Other readers take the written TGA for a TGA (not a PCX: its ID is not
// 10 bytes long), the right way up.
TEST(Tgaprepare, OtherReadersReadTheTgaUpright) {
    const bool pillow = pillow_installed();
    const bool imagemagick = command_installed("convert");
    if (!pillow && !imagemagick) GTEST_SKIP() << "neither Pillow (python3-pil) nor ImageMagick is installed";
    const std::string dir = make_test_directory();
    const std::string input = write_fixture(dir, "in.tga", make_test_card(48, 30));
    ASSERT_EQ(run_tgaprepare({"--size", "64x", input, dir + "out.tga"}).status, 0);
    ASSERT_EQ(run_tgahex({dir + "out.tga", dir + "out.hex"}).status, 0);
    ASSERT_TRUE(write_text(dir + "expected.rgb", widened_rgb(read_text(dir + "out.hex"), 64)));
    if (pillow) {
        const std::string check =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "sys.exit(0 if im.format == 'TGA' and im.convert('RGB').tobytes() == open(sys.argv[2], 'rb').read() else 1)\" " +
            shell_quote(dir + "out.tga") + " " + shell_quote(dir + "expected.rgb") + " 2>/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0) << "Pillow reads another picture";
    }
    if (imagemagick) {
        const ProgramRun run = run_shell("convert " + shell_quote(dir + "out.tga") + " -depth 8 " + shell_quote("rgb:" + dir + "magick.rgb") +
                                         " && identify -format %m " + shell_quote(dir + "out.tga"));
        EXPECT_EQ(run.output, "TGA");
        EXPECT_EQ(read_text(dir + "magick.rgb"), read_text(dir + "expected.rgb")) << "ImageMagick reads another picture";
    }
}

}  // namespace
