// End-to-end tests of tgaprepare: the real program on real files, its
// outputs compared byte for byte with what tgahex makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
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

void PrintTo(const Settings& settings, std::ostream* out) {
    *out << settings.name;
}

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
TEST(Tgaprepare, UnditheredTgaAtItsOwnSizeIsTgahexsRecords) {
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
    // A TGA of tgaprepare's with a pixel's byte changed since: the user's.
    ASSERT_EQ(run_tgaprepare({input, dir + "edited.tga"}).status, 0);
    std::string edited = read_text(dir + "edited.tga");
    edited[edited.size() - 1] ^= 0x01;
    ASSERT_TRUE(write_text(dir + "edited.tga", edited));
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
        {{input, dir + "edited.tga"}, "refusing to write " + dir + "edited.tga: it holds a picture that tgaprepare did not write\n", 1},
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

// ---------------------------------------------------------------------------
// Pictures of every common format, made by ImageMagick from the sample
// picture, to a 320 x 240 TGA that tgahex converts.

struct Format {
    const char* name;
    const char* prefix;  // ImageMagick's word for the form ("PNG48:")
    const char* file;
    const char* convert;  // its options between the sample and the file
    // The picture as a TGA, made from the sample with these options, that
    // the file shows; null for the sample itself.
    const char* reference;
    bool lossless;  // the same colours as the reference exactly
    bool turned;    // stored turned, with an EXIF orientation of 6 that turns it back
};

// The sample picture for ImageMagick to make the fixtures from: stored top
// row first, which ImageMagick 6 reads the right way up (it shows a TGA's
// rows in stored order).
std::string write_sample(const std::string& dir) {
    TgaForm top_first;
    top_first.top_row_first = true;
    const std::string path = dir + "sample.tga";
    EXPECT_TRUE(write_bytes(path, encode_tga(make_test_card(256, 192), top_first)));
    return path;
}

const Format kFormats[] = {
    {"png", "", "card.png", "", nullptr, true, false},
    {"png_16_bit", "PNG48:", "card.png", "", nullptr, true, false},
    {"png_palette", "PNG8:", "card.png", "", nullptr, true, false},
    {"png_grey_alpha", "", "card.png", "-colorspace Gray -alpha set -define png:color-type=4", "-colorspace Gray -type TrueColor", true, false},
    {"jpeg_turned", "", "card.jpg", "-rotate 270 -quality 95", nullptr, false, true},
    {"jpeg_progressive", "", "card.jpg", "-interlace JPEG -quality 95", nullptr, false, false},
    {"gif", "", "card.gif", "", nullptr, true, false},
    {"bmp", "", "card.bmp", "-type TrueColor", nullptr, true, false},
    {"ico", "", "card.ico", "", nullptr, true, false},
    {"webp", "", "card.webp", "-define webp:lossless=true", nullptr, true, false},
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

class EveryFormat : public ::testing::TestWithParam<Format> {};

// The mean difference of two pictures' colours, 0 to 255.
double mean_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    return sum / static_cast<double>(a.size());
}

// Puts an EXIF block that says "turn 90 degrees clockwise" (orientation 6)
// right behind a JPEG's start of image.
bool add_exif_orientation(const std::string& path) {
    std::string jpeg = read_text(path);
    if (jpeg.size() < 2) return false;
    const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,
                                  0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,    0, 0, 0, 0};
    jpeg.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return write_text(path, jpeg);
}

TEST_P(EveryFormat, BecomesA320By240TgaUpright) {
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const Format& format = GetParam();
    // Wine's Windows Imaging Component, as a Windows without Microsoft's
    // WebP Image Extensions, has no WebP decoder.
    if (running_under_wine() && std::string(format.file).find(".webp") != std::string::npos) GTEST_SKIP() << "wine reads no WebP";
    const std::string dir = make_test_directory();
    const std::string sample = write_sample(dir);
    const std::string path = dir + format.file;
    ASSERT_EQ(run_shell("convert " + shell_quote(sample) + " " + format.convert + " " + shell_quote(format.prefix + path)).status, 0);
    if (format.turned) {
        ASSERT_TRUE(add_exif_orientation(path));
    }
    std::string reference_picture = sample;
    if (format.reference != nullptr) {
        reference_picture = dir + "reference.tga";
        ASSERT_EQ(run_shell("convert " + shell_quote(sample) + " " + format.reference + " " + shell_quote(reference_picture)).status, 0);
    }
    const std::vector<std::string> settings = {"--size", "320x240", "--dither", "none"};
    std::vector<std::string> arguments = settings;
    arguments.insert(arguments.end(), {reference_picture, dir + "reference.hex"});
    ASSERT_EQ(run_tgaprepare(arguments).status, 0);

    arguments = settings;
    arguments.insert(arguments.end(), {path, dir + "out.tga"});
    const ProgramRun run = run_tgaprepare(arguments);
    EXPECT_EQ(run.output, tga_line(320, 240, 24));
    EXPECT_EQ(run.status, 0);
    const ProgramRun converted = run_tgahex({dir + "out.tga", dir + "out.hex"});
    EXPECT_EQ(converted.output, tga_line(320, 240, 24));
    EXPECT_EQ(converted.status, 0);
    const std::string reference = read_text(dir + "reference.hex");
    const std::string hex = read_text(dir + "out.hex");
    if (format.lossless) {
        EXPECT_TRUE(hex == reference) << "the records differ from the sample's";
    } else {
        // Near the sample's own colours; a picture the wrong way up, or in
        // other colours, is far from them.
        EXPECT_LT(mean_difference(widened_rgb(hex, 320), widened_rgb(reference, 320)), 8.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// --frame picks an image of an animated GIF; an ICO gives its largest.
TEST(Tgaprepare, FramesOfAFileOfSeveral) {
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = make_test_directory();
    const std::string unquoted = write_sample(dir);
    const std::string sample = shell_quote(unquoted);
    ASSERT_EQ(run_shell("convert " + sample + " -negate " + shell_quote(dir + "negated.png")).status, 0);
    ASSERT_EQ(run_shell("cd " + shell_quote(dir) + " && convert " + sample + " negated.png -loop 0 card.gif && convert \\( " + sample +
                        " -resize 32x24 \\) " + sample + " \\( " + sample + " -resize 64x48 \\) card.ico")
                  .status,
              0);
    const struct {
        std::vector<std::string> arguments;
        std::string like;
    } cases[] = {
        {{dir + "card.gif"}, unquoted},
        {{"--frame", "1", dir + "card.gif"}, dir + "negated.png"},
        {{dir + "card.ico"}, unquoted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> arguments = {"--dither", "none"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(dir + "out.hex");
        const ProgramRun run = run_tgaprepare(arguments);
        EXPECT_EQ(run.output, tga_line(256, 192, 24));
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run_tgaprepare({"--dither", "none", c.like, dir + "like.hex"}).status, 0);
        EXPECT_EQ(read_text(dir + "out.hex"), read_text(dir + "like.hex"));
    }
}

// CRC-32 as PNG computes it, a bit at a time.
std::uint32_t png_crc(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void put_chunk(std::vector<std::uint8_t>* png, const char* type, const std::vector<std::uint8_t>& data) {
    const auto put_u32 = [png](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png->push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put_u32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    put_u32(png_crc(std::vector<std::uint8_t>(png->begin() + static_cast<std::ptrdiff_t>(start), png->end()), 0));
}

// A PNG that declares 100000 x 100000 pixels (40 GB of RGBA) and holds
// none: refused, under a limit of memory far below what it declares.
TEST(Tgaprepare, RefusesAPictureTooLargeForMemory) {
    const std::string dir = make_test_directory();
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(&png, "IHDR", {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 2, 0, 0, 0});
    put_chunk(&png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    put_chunk(&png, "IEND", {});
    ASSERT_TRUE(write_bytes(dir + "huge.png", png));
    // 1 GB of address space where POSIX limits it; a sanitizer build, which
    // cannot start under a limit, is run without one and must still refuse.
    std::string limit = running_under_wine() ? "" : "ulimit -v 1000000; ";
    if (!limit.empty() && run_shell(limit + tgaprepare_command({"--version"})).status != 0) limit.clear();
    const ProgramRun run = run_shell(limit + tgaprepare_command({"--size", "320x240", dir + "huge.png", dir + "out.hex"}));
    const std::string first = "couldn't read picture " + dir + "huge.png\n";
    EXPECT_EQ(run.output.substr(0, first.size()), first);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(file_exists(dir + "out.hex"));
}

}  // namespace
