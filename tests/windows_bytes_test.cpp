// The Windows tgaprepare against the Linux one: under wine, the program
// under test is the Windows build and TGAPREPARE_EXECUTABLE the native one
// beside the suite, and for a PNG without colour chunks the two write the
// same records byte for byte, whatever the settings. The engine's
// arithmetic (its sines, powers and tangents among it) must not depend on
// the C library that each is linked with. Outside wine there is only one
// program, and the test skips.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "picture_files.h"
#include "run_program.h"
#include "tga_writer.h"

namespace {

// A picture whose every pixel differs from its neighbours: red and green
// ramps across it, blue a pattern of the position, so that scaling and
// dithering have fractions to round everywhere.
Bytes ramp_png(int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
            rgb.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
            rgb.push_back(static_cast<std::uint8_t>((x * 37 + y * 101) % 256));
        }
    }
    return png_file(width, height, PngForm{}, rgb);
}

struct Settings {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Settings& settings, std::ostream* out) {
    *out << settings.name;
}

class WindowsBytes : public ::testing::TestWithParam<Settings> {};

TEST_P(WindowsBytes, AreTheLinuxBytes) {
    if (!running_under_wine()) GTEST_SKIP() << "compares a Windows build under wine with the native program";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.png", ramp_png(400, 300)));
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), {dir + "in.png", dir + "windows.hex"});
    const ProgramRun windows = run_tgaprepare(arguments);
    ASSERT_EQ(windows.status, 0) << windows.output << windows.errors;

    std::string native = shell_quote(TGAPREPARE_EXECUTABLE);
    arguments.back() = dir + "linux.hex";
    for (const std::string& argument : arguments) native += " " + shell_quote(argument);
    const ProgramRun native_run = run_shell(native);
    ASSERT_EQ(native_run.status, 0) << native_run.output << native_run.errors;
    EXPECT_EQ(windows.output, native_run.output);
    EXPECT_TRUE(read_text(dir + "windows.hex") == read_text(dir + "linux.hex")) << "the records differ";
}

// Its own size; reduced with smooth scaling, by a ratio that is no whole
// number, with each kind of dithering; enlarged; and the tone curves.
const Settings kSettings[] = {
    {"own_size", {}},
    {"floyd_steinberg", {"--size", "320x240", "--dither", "floyd-steinberg"}},
    {"sierra_lite", {"--size", "320x240", "--dither", "sierra-lite"}},
    {"atkinson", {"--size", "320x240", "--dither", "atkinson"}},
    {"bayer4", {"--size", "320x240", "--dither", "bayer4"}},
    {"bayer8", {"--size", "320x240", "--dither", "bayer8"}},
    {"blue_noise", {"--size", "320x240", "--dither", "blue-noise"}},
    {"nearest", {"--size", "320x240", "--dither", "nearest"}},
    {"none", {"--size", "320x240", "--dither", "none"}},
    {"reduced", {"--size", "40x40", "--fit", "cover", "--background", "navy"}},
    {"toned", {"--enlarge", "--size", "700x500", "--brightness", "20", "--contrast=-30", "--rotate", "90"}},
};

INSTANTIATE_TEST_SUITE_P(Settings, WindowsBytes, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.name); });

}  // namespace
