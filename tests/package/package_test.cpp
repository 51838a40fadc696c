// The CMake package and the Make rule as a user's project meets them: the
// project in consumer/ converts two pictures at build time, against an
// install of this build (TGAHEX_PREFIX) and with tgahex added from its
// source; the Make rule of docs/build.md converts one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

// Two pictures in two TGA forms, so that each build step shows its own.
const char* const kImages[] = {"logo.tga", "splash.tga"};

std::vector<std::uint8_t> picture_file(const std::string& image, std::uint32_t seed) {
    if (image == "logo.tga") return encode_tga(make_test_card(32, 6), TgaForm{});
    TgaForm run_length;
    run_length.image_type = 10;
    run_length.pixel_depth = 32;
    return encode_tga(make_noise_picture(48, 5, seed), run_length);
}

// The consumer's source in dir/src: its CMakeLists.txt and the pictures.
std::string write_consumer(const std::string& dir) {
    const std::string source = dir + "src/";
    fs::create_directories(source);
    fs::copy_file(CONSUMER_SOURCE_DIR "/CMakeLists.txt", source + "CMakeLists.txt");
    for (const char* image : kImages) EXPECT_TRUE(write_bytes(source + image, picture_file(image, 1)));
    return source;
}

std::vector<std::string> generators() {
    std::vector<std::string> found = {"Unix Makefiles"};
    if (command_installed("ninja")) found.push_back("Ninja");
    return found;
}

// Configures the consumer in dir/build; extra is more cmake arguments.
ProgramRun configure(const std::string& dir, const std::string& generator, const std::string& extra) {
    return run_shell(shell_quote(CMAKE_PROGRAM) + " -S " + shell_quote(dir + "src") + " -B " + shell_quote(dir + "build") + " -G " +
                     shell_quote(generator) + " " + extra + " 2>&1");
}

ProgramRun configure_installed(const std::string& dir, const std::string& generator) {
    return configure(dir, generator, "-DCMAKE_PREFIX_PATH=" + shell_quote(TGAHEX_PREFIX));
}

ProgramRun build(const std::string& dir) {
    return run_shell(shell_quote(CMAKE_PROGRAM) + " --build " + shell_quote(dir + "build") + " --parallel 4 2>&1");
}

// What tgahex and hexpreview write for the image when run by hand.
std::string hex_by_hand(const std::string& image, const std::string& dir) {
    EXPECT_EQ(run_tgahex({image, dir + "by-hand.hex"}).status, 0);
    return read_text(dir + "by-hand.hex");
}

std::string preview_by_hand(const std::string& image, int width, const std::string& dir) {
    hex_by_hand(image, dir);
    EXPECT_EQ(run_hexpreview({dir + "by-hand.hex", std::to_string(width), dir + "by-hand.png"}).status, 0);
    return read_text(dir + "by-hand.png");
}

// Every output of the consumer's build is what the programs write by hand.
void expect_outputs_as_by_hand(const std::string& dir) {
    const std::string source = dir + "src/";
    const std::string out = dir + "build/";
    EXPECT_EQ(read_text(out + "images/logo.hex"), hex_by_hand(source + "logo.tga", dir));
    EXPECT_EQ(read_text(out + "images/splash.hex"), hex_by_hand(source + "splash.tga", dir));
    EXPECT_EQ(read_text(out + "images/logo-preview.png"), preview_by_hand(source + "logo.tga", 32, dir));
    EXPECT_EQ(read_text(out + "images/splash-preview.png"), preview_by_hand(source + "splash.tga", 48, dir));
    EXPECT_EQ(read_text(out + "flash/logo.hex"), hex_by_hand(source + "logo.tga", dir));
    EXPECT_FALSE(file_exists(out + "flash/logo-preview.png")) << "a preview was made without PREVIEW";
}

bool converted(const ProgramRun& run, const std::string& image) {
    return run.output.find("Converting " + image + " to ") != std::string::npos;
}

TEST(InstalledPackage, HoldsTheProgramsTheirPagesThePaletteAndTheCMakePackage) {
    const std::string prefix = TGAHEX_PREFIX "/";
    for (const char* path :
         {"bin/tgahex", "bin/hexpreview", "share/man/man1/tgahex.1", "share/man/man1/hexpreview.1", "share/doc/tgahex/README.md",
          "lib/cmake/tgahex/tgahexConfig.cmake", "lib/cmake/tgahex/tgahexConfigVersion.cmake", "lib/cmake/tgahex/tgahexTargets.cmake",
          "lib/cmake/tgahex/tgahexHexFiles.cmake", "lib/cmake/tgahex/tgahexPreview.cmake"}) {
        EXPECT_TRUE(file_exists(prefix + path)) << path;
    }
    for (const char* palette : {"palette-323.png", "palette-323.hex"}) {
        EXPECT_EQ(read_text(prefix + "share/tgahex/" + palette), read_text(TGAHEX_SOURCE_DIR "/examples/" + std::string(palette))) << palette;
    }
}

TEST(InstalledPackage, BuildsTheHexFilesThatTgahexWritesByHand) {
    for (const std::string& generator : generators()) {
        SCOPED_TRACE(generator);
        const std::string dir = make_test_directory();
        write_consumer(dir);
        const ProgramRun configured = configure_installed(dir, generator);
        ASSERT_EQ(configured.status, 0) << configured.output;
        // The package found is the install of this build, not another one.
        EXPECT_NE(read_text(dir + "build/CMakeCache.txt").find("tgahex_DIR:PATH=" TGAHEX_PREFIX "/lib/cmake/tgahex"), std::string::npos);
        const ProgramRun built = build(dir);
        ASSERT_EQ(built.status, 0) << built.output;
        expect_outputs_as_by_hand(dir);
    }
}

TEST(InstalledPackage, ConvertsAgainOnlyTheImageThatChanged) {
    for (const std::string& generator : generators()) {
        SCOPED_TRACE(generator);
        const std::string dir = make_test_directory();
        const std::string source = write_consumer(dir);
        ASSERT_EQ(configure_installed(dir, generator).status, 0);
        ASSERT_EQ(build(dir).status, 0);
        const std::string out = dir + "build/";
        const std::vector<std::string> unchanged = {out + "images/logo.hex", out + "images/logo-preview.png", out + "flash/logo.hex"};
        std::vector<fs::file_time_type> times;
        for (const std::string& path : unchanged) times.push_back(fs::last_write_time(path));

        // Another picture in splash.tga, newer than every output even where
        // the file system keeps whole seconds.
        ASSERT_TRUE(write_bytes(source + "splash.tga", picture_file("splash.tga", 2)));
        const fs::file_time_type newest = *std::max_element(times.begin(), times.end());
        while (fs::last_write_time(source + "splash.tga") <= newest) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fs::last_write_time(source + "splash.tga", fs::file_time_type::clock::now());
        }
        const ProgramRun rebuilt = build(dir);
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
        EXPECT_TRUE(converted(rebuilt, "splash.tga")) << rebuilt.output;
        EXPECT_FALSE(converted(rebuilt, "logo.tga")) << rebuilt.output;
        for (std::size_t i = 0; i < unchanged.size(); ++i) {
            EXPECT_EQ(fs::last_write_time(unchanged[i]), times[i]) << unchanged[i] << " was written again";
        }
        expect_outputs_as_by_hand(dir);

        const ProgramRun again = build(dir);
        ASSERT_EQ(again.status, 0);
        EXPECT_FALSE(converted(again, "splash.tga") || converted(again, "logo.tga")) << again.output;
    }
}

TEST(InstalledPackage, RefusedImageFailsTheBuildWithTgahexsLine) {
    for (const std::string& generator : generators()) {
        SCOPED_TRACE(generator);
        const std::string dir = make_test_directory();
        const std::string source = write_consumer(dir);
        ASSERT_TRUE(write_bytes(source + "logo.tga", encode_tga(make_test_card(8, 4), TgaForm{})));
        ASSERT_EQ(configure_installed(dir, generator).status, 0);
        const ProgramRun built = build(dir);
        EXPECT_NE(built.status, 0);
        EXPECT_NE(built.output.find(tga_line(8, 4, 24) + "TGA width not multiple of 16\n"), std::string::npos) << built.output;
        EXPECT_FALSE(file_exists(dir + "build/images/logo.hex"));
        EXPECT_FALSE(file_exists(dir + "build/images/logo-preview.png"));
        EXPECT_FALSE(file_exists(dir + "build/flash/logo.hex"));
    }
}

TEST(Subdirectory, BuildsTheSameHexFilesAndInstallsNoneOfTgahex) {
    const std::string dir = make_test_directory();
    write_consumer(dir);
    const ProgramRun configured = configure(dir, generators().back(), "-DTGAHEX_SOURCE_DIR=" + shell_quote(TGAHEX_SOURCE_DIR));
    ASSERT_EQ(configured.status, 0) << configured.output;
    const ProgramRun built = build(dir);
    ASSERT_EQ(built.status, 0) << built.output;
    expect_outputs_as_by_hand(dir);

    const ProgramRun installed =
        run_shell(shell_quote(CMAKE_PROGRAM) + " --install " + shell_quote(dir + "build") + " --prefix " + shell_quote(dir + "prefix") + " 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_FALSE(fs::exists(dir + "prefix")) << "installing the project installed tgahex too";
}

// The Make rule of docs/build.md, pasted into a makefile as it stands.
std::string build_guide_make_rule() {
    const std::string guide = read_text(TGAHEX_SOURCE_DIR "/docs/build.md");
    const std::string opening = "```make\n";
    const std::size_t start = guide.find(opening);
    if (start == std::string::npos) return "";
    const std::size_t end = guide.find("```", start + opening.size());
    return guide.substr(start + opening.size(), end - start - opening.size());
}

TEST(MakeRule, ConvertsAPictureAndStopsAtARefusedOne) {
    const std::string rule = build_guide_make_rule();
    ASSERT_NE(rule.find("%.hex: %.tga"), std::string::npos) << "docs/build.md has no Make rule";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_text(dir + "Makefile", rule));
    ASSERT_TRUE(write_bytes(dir + "logo.tga", picture_file("logo.tga", 1)));
    ASSERT_TRUE(write_bytes(dir + "narrow.tga", encode_tga(make_test_card(8, 4), TgaForm{})));
    const std::string make =
        "PATH=" + shell_quote(fs::path(TGAHEX_EXECUTABLE).parent_path().string()) + ":\"$PATH\" make -C " + shell_quote(dir) + " ";

    const ProgramRun made = run_shell(make + "logo.hex 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(read_text(dir + "logo.hex"), hex_by_hand(dir + "logo.tga", dir));

    const ProgramRun refused = run_shell(make + "narrow.hex 2>&1");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("TGA width not multiple of 16\n"), std::string::npos) << refused.output;
    EXPECT_FALSE(file_exists(dir + "narrow.hex"));
}

}  // namespace
