// The CMake package and the Make rule as a user's project meets them: the
// project in consumer/ converts its pictures at build time (into targets of
// its own folders, per configuration, with previews, and from the artist's
// PNG and JPEG with tgaprepare), against an install of this build
// (TGAHEX_PREFIX) and with tgahex added from its source; the firmware/
// project cross-compiles and takes tgahex with FetchContent; the mistakes
// that would go wrong quietly are refused when the project configures; the
// Make rule of docs/build.md converts one picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "picture_files.h"
#include "run_program.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

// Two pictures in two TGA forms, so that each build step shows its own.
const char* const kImages[] = {"logo.tga", "splash.tga"};

// Only the name logo.tga gives the plain 32x6 test card, and the seed is ignored for it; every
// other name gives 48x5 noise. Both widths are multiples of 16, which tgahex insists on. A new
// seed therefore changes splash.tga and nothing else, which the rebuild test relies on.
std::vector<std::uint8_t> picture_file(const std::string& image, std::uint32_t seed) {
    if (image == "logo.tga") return encode_tga(make_test_card(32, 6), TgaForm{});
    TgaForm run_length;
    // In the TGA format, type 10 is run-length encoded true colour, so this picture takes a
    // different decoding path from the default form above.
    run_length.image_type = 10;
    run_length.pixel_depth = 32;
    return encode_tga(make_noise_picture(48, 5, seed), run_length);
}

// The settings of the consumer's second call for its art, as tgaprepare's
// options.
const std::vector<std::string> kArtSettings = {
    "--size",        "40x",      "--fit",        "cover",    "--enlarge",  "--scaling", "nearest", "--background",
    "RebeccaPurple", "--dither", "bayer8",       "--rotate", "90",         "--flip",    "h",       "--crop",
    "12x14+2+1",     "--invert", "--brightness", "10",       "--contrast", "-20",       "--frame", "0"};

// The artist's pictures in dir/src/art, written by the formats' own
// encoders: a PNG with opaque, half and fully transparent parts, and a
// JPEG as a camera held sideways stores it (EXIF orientation 6).
void write_art(const std::string& source) {
    Bytes rgba;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The square covers x 5 to 29 and y 5 to 19 and overlaps the circle of radius 25
            // around (40, 30). At (29, 19) both hold, as 121 + 121 is at most 625, and alpha tests
            // the square first, so that pixel is opaque.
            const bool square = x >= 5 && x < 30 && y >= 5 && y < 20;
            const bool circle = (x - 40) * (x - 40) + (y - 30) * (y - 30) <= 25 * 25;
            const std::uint8_t alpha = square ? 255 : circle ? 128 : 0;
            // Green goes to the square and red everywhere else, even where alpha is 0. Fully
            // transparent pixels thus still carry a colour, and a conversion that ignored alpha
            // would show red where the background belongs.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(square ? 0 : 255), static_cast<std::uint8_t>(square ? 255 : 0), 0, alpha});
        }
    }
    PngForm png;
    // Colour type 6 is PNG's RGB with alpha, matching the four bytes per pixel gathered above.
    png.color_type = 6;
    // An ASSERT leaves only this function, and gtest allows it only where the return type is void.
    // The helpers that return a string use EXPECT for that reason, and carry on after a failure.
    ASSERT_TRUE(write_bytes(source + "art/photo.png", png_file(80, 60, png, rgba)));
    Bytes rgb;
    for (int y = 0; y < 24; ++y) {
        // Colour changes by row only, from (255, 0, 0) in row 0 to (25, 0, 230) in row 23, so
        // every value fits a byte. Since the stored rows differ and the columns do not, a turn
        // that was left out changes the result.
        for (int x = 0; x < 40; ++x) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(255 - y * 10), 0, static_cast<std::uint8_t>(y * 10)});
    }
    JpegForm jpeg;
    // Orientation 6 asks the viewer to turn the stored picture 90 degrees clockwise, so these
    // 40x24 stored pixels are shown as 24x40.
    jpeg.exif_orientation = 6;
    ASSERT_TRUE(write_bytes(source + "art/sideways.jpg", jpeg_file(40, 24, jpeg, rgb)));
}

// A folder whose convert and magick fail, put first on the PATH of a
// build that must not need ImageMagick.
std::string without_imagemagick(const std::string& dir) {
    const std::string broken = dir + "no-imagemagick/";
    fs::create_directories(broken);
    for (const char* program : {"convert", "magick"}) {
        // Each script names itself on stderr before it fails. The build's stderr is merged into
        // its output, so a test can search for "was run" and notice a call even if the build went
        // on after the failure.
        EXPECT_TRUE(write_text(broken + program, "#!/bin/sh\necho \"$0 was run\" >&2\nexit 1\n"));
        // The shell passes over files on PATH that are not executable; without this step a real
        // convert or magick further along could be run unnoticed.
        fs::permissions(broken + program, fs::perms::owner_all);
    }
    return "PATH=" + shell_quote(broken) + ":\"$PATH\" ";
}

// The consumer's source in dir/src: its CMakeLists.txt files and the
// pictures; the artist's pictures too when art is asked for.
std::string write_consumer(const std::string& dir, bool art = false) {
    // dir must end in a slash, here and in the other helpers, because paths are made by joining
    // strings. The pictures are written after the copy, so they land beside the copied
    // CMakeLists.txt files.
    const std::string source = dir + "src/";
    fs::create_directories(source);
    fs::copy(CONSUMER_SOURCE_DIR, source, fs::copy_options::recursive);
    if (!art) fs::remove_all(source + "art");
    for (const char* image : kImages) EXPECT_TRUE(write_bytes(source + image, picture_file(image, 1)));
    // A header with no pixel data after it. expect_outputs_as_by_hand wants an empty hex file and
    // an empty preview from it.
    EXPECT_TRUE(write_bytes(source + "empty.tga", tga_header(2, 16, 0, 24, 0x20)));
    for (const char* set : {"day", "night"}) {
        fs::create_directories(source + "sets/" + set);
        // The seed is the first letter of the folder's name, 'd' or 'n', so the two pictures share
        // a file name but not their content. Were one written in the other's place, the comparison
        // by folder would show it.
        EXPECT_TRUE(write_bytes(source + "sets/" + set + "/logo.tga", encode_tga(make_noise_picture(16, 2, set[0]), TgaForm{})));
    }
    if (art) write_art(source);
    return source;
}

// The list is never empty, so front() and back() are valid for callers. front() is always Unix
// Makefiles; back() is Ninja where it is installed and Unix Makefiles otherwise.
std::vector<std::string> generators() {
    std::vector<std::string> found = {"Unix Makefiles"};
    if (command_installed("ninja")) found.push_back("Ninja");
    return found;
}

// Configures the consumer in dir/build; extra is more cmake arguments.
ProgramRun configure(const std::string& dir, const std::string& generator, const std::string& extra, const std::string& environment = "") {
    // extra goes into the command unquoted, as it may hold several arguments, so callers quote the
    // paths inside it. The Release build type is what names the folder build/gen/Release under a
    // single-configuration generator. stderr joins the output so that tests can search CMake's
    // messages.
    return run_shell(environment + shell_quote(CMAKE_PROGRAM) + " -S " + shell_quote(dir + "src") + " -B " + shell_quote(dir + "build") + " -G " +
                     shell_quote(generator) + " -DCMAKE_BUILD_TYPE=Release " + extra + " 2>&1");
}

ProgramRun configure_installed(const std::string& dir, const std::string& generator, const std::string& extra = "",
                               const std::string& environment = "") {
    // CMAKE_PREFIX_PATH leads find_package to the install under TGAHEX_PREFIX, which must have
    // been made before these tests run.
    return configure(dir, generator, "-DCMAKE_PREFIX_PATH=" + shell_quote(TGAHEX_PREFIX) + " " + extra, environment);
}

ProgramRun build(const std::string& dir, const std::string& environment = "") {
    // No --config is given, so this suits the single-configuration generators; the
    // multi-configuration test writes its own command. The exit status is left to the caller, as
    // some tests want the build to fail.
    return run_shell(environment + shell_quote(CMAKE_PROGRAM) + " --build " + shell_quote(dir + "build") + " --parallel 4 2>&1");
}

// What tgahex and hexpreview write for the image when run by hand.
std::string hex_by_hand(const std::string& image, const std::string& dir) {
    // Every call overwrites dir/by-hand.hex, and prepared_by_hand writes the same file. The
    // returned text is a copy and stays good, but code that reads the file itself must do so
    // before the next call by hand. A failed run is recorded and the read still happens.
    EXPECT_EQ(run_tgahex({image, dir + "by-hand.hex"}).status, 0);
    return read_text(dir + "by-hand.hex");
}

std::string preview_by_hand(const std::string& image, int width, const std::string& dir) {
    // Called for the file it leaves behind, not for its result: hexpreview reads by-hand.hex on
    // the next line. The width is passed by the caller and has to be the picture's own, 32 for
    // logo.tga and 48 for splash.tga.
    hex_by_hand(image, dir);
    EXPECT_EQ(run_hexpreview({dir + "by-hand.hex", std::to_string(width), dir + "by-hand.png"}).status, 0);
    return read_text(dir + "by-hand.png");
}

// FORMATS hex bin h for the consumer's app, which includes logo.h and
// prints the picture's size and bytes; built where there is a C compiler.
void expect_memory_as_by_hand(const std::string& dir) {
    const std::string source = dir + "src/";
    const std::string out = dir + "build/";
    // Without a C compiler none of the checks below are made, and the test that called this goes
    // on without a failure.
    if (!command_installed("cc")) return;
    const std::string hex = hex_by_hand(source + "logo.tga", dir);
    EXPECT_EQ(read_text(out + "memory/logo.hex"), hex);
    const std::vector<std::uint8_t> bytes = record_bytes(hex);
    // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message, where EXPECT_EQ
    // would print both strings.
    EXPECT_TRUE(read_text(out + "memory/logo.bin") == std::string(bytes.begin(), bytes.end()));
    // Named logo.h, as the array is named after the file.
    fs::create_directories(dir + "by-hand");
    // Uses the by-hand.hex that hex_by_hand left for logo.tga above. Another conversion by hand
    // put in between would feed this step the wrong picture.
    EXPECT_EQ(run_hexpreview({dir + "by-hand.hex", "32", dir + "by-hand/logo.h"}).status, 0);
    EXPECT_EQ(read_text(out + "memory/logo.h"), read_text(dir + "by-hand/logo.h"));
    static const char kDigits[] = "0123456789abcdef";
    std::string printed = "32 6\n";
    // The high half of the byte comes first, as with the app's %02x: 0xA3 adds 'a' and then '3'.
    // The text starts with 32 6 because that is the size picture_file gives logo.tga.
    for (const std::uint8_t byte : bytes) printed += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    const ProgramRun app = run_shell(shell_quote(out + "app"));
    // The app returns 1 when the array's length, its size constant and width times height
    // disagree, so status 0 already confirms the header agrees with itself.
    EXPECT_EQ(app.status, 0);
    EXPECT_TRUE(app.output == printed + "\n") << app.output;
    // OUTPUT_VARIABLE: every file of FORMATS.
    const std::string memory = fs::canonical(out).string() + "/memory/logo.";
    // CMake joins list items with semicolons, so the text fixes both the files and their order:
    // hex, bin, h.
    EXPECT_EQ(read_text(out + "memory-files.txt"), memory + "hex;" + memory + "bin;" + memory + "h");
}

// Every output of the consumer's build is what the programs write by hand.
void expect_outputs_as_by_hand(const std::string& dir) {
    const std::string source = dir + "src/";
    const std::string out = dir + "build/";
    // The expected side is made afresh from the source pictures as they are now. That lets the
    // rebuild test call this function again after it has replaced splash.tga.
    EXPECT_EQ(read_text(out + "images/logo.hex"), hex_by_hand(source + "logo.tga", dir));
    EXPECT_EQ(read_text(out + "images/splash.hex"), hex_by_hand(source + "splash.tga", dir));
    EXPECT_EQ(read_text(out + "images/logo-preview.png"), preview_by_hand(source + "logo.tga", 32, dir));
    EXPECT_EQ(read_text(out + "images/splash-preview.png"), preview_by_hand(source + "splash.tga", 48, dir));
    EXPECT_EQ(read_text(out + "flash/logo.hex"), hex_by_hand(source + "logo.tga", dir));
    EXPECT_FALSE(file_exists(out + "flash/logo-preview.png")) << "a preview was made without PREVIEW";
    // A target of the top folder given hex files from a subfolder, and a
    // folder per configuration.
    EXPECT_EQ(read_text(out + "screens/gen2/splash.hex"), hex_by_hand(source + "splash.tga", dir));
    EXPECT_EQ(read_text(out + "gen/Release/logo.hex"), hex_by_hand(source + "logo.tga", dir));
    // Had the generator expression not been evaluated, its text would have become the name of a
    // folder. This looks for exactly that folder.
    EXPECT_FALSE(fs::exists(out + "gen/$<CONFIG>"));
    // A picture without pixels: an empty hex file and an empty preview.
    EXPECT_TRUE(file_exists(out + "images/empty.hex"));
    EXPECT_EQ(read_text(out + "images/empty.hex"), "");
    EXPECT_TRUE(file_exists(out + "images/empty-preview.png"));
    EXPECT_EQ(read_text(out + "images/empty-preview.png"), "");
    // OUTPUT_VARIABLE: the hex files of the call, in order.
    const std::string images = fs::canonical(out).string() + "/images/";
    // The build folder's path is made canonical first, because the paths written by CMake may have
    // symbolic links resolved where the test's own path has not.
    EXPECT_EQ(read_text(out + "hex-files.txt"), images + "logo.hex;" + images + "splash.hex");
    // KEEP_SUBFOLDERS: two logo.tga of two folders in one call.
    const std::string kept = fs::canonical(out).string() + "/kept/sets/";
    // The order runs picture by picture and, within a picture, format by format: both files of day
    // come before those of night.
    EXPECT_EQ(read_text(out + "set-files.txt"), kept + "day/logo.hex;" + kept + "day/logo.h;" + kept + "night/logo.hex;" + kept + "night/logo.h");
    for (const char* set : {"day", "night"}) EXPECT_EQ(read_text(kept + set + "/logo.hex"), hex_by_hand(source + "sets/" + set + "/logo.tga", dir));
    expect_memory_as_by_hand(dir);
}

// What tgaprepare writes by hand, straight as the hex file, for the picture
// with options.
std::string prepared_by_hand(const std::string& picture, std::vector<std::string> options, const std::string& dir) {
    // options is taken by value, so adding the two paths leaves the caller's list, such as
    // kArtSettings, unchanged. The picture and then the output must come last, after the options.
    options.push_back(picture);
    options.push_back(dir + "by-hand.hex");
    const ProgramRun made = run_tgaprepare(options);
    EXPECT_EQ(made.status, 0) << made.output;
    return read_text(dir + "by-hand.hex");
}

bool converted(const ProgramRun& run, const std::string& image) {
    // The words on both sides pin down the whole name. A line about sets/day/logo.tga does not
    // count for logo.tga, since "Converting " must stand right before the name.
    return run.output.find("Converting " + image + " to ") != std::string::npos;
}

TEST(InstalledPackage, HoldsTheProgramsTheirPagesThePaletteAndTheCMakePackage) {
    const std::string prefix = TGAHEX_PREFIX "/";
    for (const char* path :
         {"bin/tgahex", "bin/hexpreview", "share/man/man1/tgahex.1.gz", "share/man/man1/hexpreview.1.gz", "share/doc/tgahex/README.md",
          "share/doc/tgahex/LICENSE", "share/doc/tgahex/copyright", "share/doc/tgahex/changelog.gz", "lib/cmake/tgahex/tgahexConfig.cmake",
          "lib/cmake/tgahex/tgahexConfigVersion.cmake", "lib/cmake/tgahex/tgahexTargets.cmake", "lib/cmake/tgahex/tgahexHexFiles.cmake",
          "lib/cmake/tgahex/tgahexPreview.cmake"}) {
        EXPECT_TRUE(file_exists(prefix + path)) << path;
    }
    // What only the .deb has: no Debian package to describe here.
    for (const char* path : {"share/doc/tgahex/changelog.Debian.gz", "share/lintian"}) EXPECT_FALSE(fs::exists(prefix + path)) << path;
    for (const char* palette : {"palette-323.png", "palette-323.hex"}) {
        // The installed palettes are compared with the source tree's examples byte for byte, so a
        // stale or damaged copy is caught as well as a missing one.
        EXPECT_EQ(read_text(prefix + "share/tgahex/" + palette), read_text(TGAHEX_SOURCE_DIR "/examples/" + std::string(palette))) << palette;
    }
}

// Touches path so that it is newer than every file of paths, even where the
// file system keeps whole seconds.
void make_newer(const std::string& path, const std::vector<std::string>& paths) {
    // paths must hold at least one file, as the first one's time starts the search for the newest.
    fs::file_time_type newest = fs::last_write_time(paths.front());
    for (const std::string& other : paths) newest = std::max(newest, fs::last_write_time(other));
    // An equal time is not enough, because a build tool takes an output as old as its input for up
    // to date. With whole seconds, if the newest is 12 and the clock says 12.9, the touch is
    // stored as 12 and the loop goes round until 13 is stored. A path that is already newer is
    // left alone.
    while (fs::last_write_time(path) <= newest) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::last_write_time(path, fs::file_time_type::clock::now());
    }
}

TEST(InstalledPackage, PreparesTheArtistsPicturesWithTgaprepareWithoutImageMagickAndAgainOnlyTheOneThatChanged) {
    for (const std::string& generator : generators()) {
        SCOPED_TRACE(generator);
        const std::string dir = make_test_directory();
        const std::string source = write_consumer(dir, true);
        // The same environment goes to both configuring and building, since a program may be
        // looked up in the first and run in the second.
        const std::string environment = without_imagemagick(dir);
        const ProgramRun configured = configure_installed(dir, generator, "", environment);
        ASSERT_EQ(configured.status, 0) << configured.output;
        const ProgramRun built = build(dir, environment);
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(built.output.find("was run"), std::string::npos) << built.output;
        const std::string out = dir + "build/art/";
        std::vector<std::string> outputs;
        for (const char* picture : {"photo.png", "sideways.jpg"}) {
            SCOPED_TRACE(picture);
            const std::string name = fs::path(picture).stem().string();
            const std::string hex = read_text(out + name + ".hex");
            // The line tgahex prints gives the size it read, so this confirms that the prepared
            // TGA is 320x240 at 24 bits whatever the shape of the artist's picture.
            EXPECT_EQ(run_tgahex({out + name + ".tga", dir + "check.hex"}).output, tga_line(320, 240, 24));
            // The hex file is checked in two ways: here by running tgahex on the TGA the build
            // left, and below by running tgaprepare on the artist's picture straight to hex. A
            // step that used the wrong TGA or the wrong settings fails at least one of them.
            EXPECT_EQ(hex, hex_by_hand(out + name + ".tga", dir)) << "the hex file is not tgahex's of the prepared TGA";
            EXPECT_EQ(hex, prepared_by_hand(source + "art/" + picture, {"--size", "320x240"}, dir)) << "the hex file is not tgaprepare's";
            EXPECT_FALSE(file_exists(out + name + ".part.tga"));
            // The order matters later: entries 0 and 1 are the TGA and hex file of photo, 2 and 3
            // those of sideways.
            outputs.push_back(out + name + ".tga");
            outputs.push_back(out + name + ".hex");
        }
        // Every other setting reaches tgaprepare as its option.
        EXPECT_EQ(read_text(dir + "build/art-settings/photo.hex"), prepared_by_hand(source + "art/photo.png", kArtSettings, dir));

        std::vector<fs::file_time_type> times;
        for (const std::string& path : outputs) times.push_back(fs::last_write_time(path));
        // Only the time of sideways.jpg changes, not its content, and it is made newer than all
        // four outputs so that its steps are due again.
        make_newer(source + "art/sideways.jpg", outputs);
        const ProgramRun rebuilt = build(dir, environment);
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
        EXPECT_NE(rebuilt.output.find("Preparing sideways.jpg as art/sideways.tga"), std::string::npos) << rebuilt.output;
        EXPECT_EQ(rebuilt.output.find("Preparing photo"), std::string::npos) << rebuilt.output;
        EXPECT_EQ(rebuilt.output.find("Converting art/photo"), std::string::npos) << rebuilt.output;
        // Covers entries 0 and 1, the outputs of photo. Their times show they were not rewritten,
        // which the absence of messages alone would not prove.
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(fs::last_write_time(outputs[i]), times[i]) << outputs[i];
    }
}

TEST(InstalledPackage, RefusedPictureFailsTheBuildWithTgapreparesLineAndLeavesNoTga) {
    const std::string dir = make_test_directory();
    const std::string source = write_consumer(dir, true);
    // Written over the JPEG before configuring. Configuring must still succeed, as the picture's
    // content only comes into play when the build runs tgaprepare.
    ASSERT_TRUE(write_text(source + "art/sideways.jpg", "GIF89a, but cut short"));
    ASSERT_EQ(configure_installed(dir, generators().front()).status, 0);
    const ProgramRun built = build(dir);
    EXPECT_NE(built.status, 0);
    EXPECT_NE(built.output.find("couldn't read picture " + source + "art/sideways.jpg\n"), std::string::npos) << built.output;
    // None of the three may remain. A TGA left behind would be newer than its picture, and the
    // next build could take it for finished and go on to convert it.
    EXPECT_FALSE(file_exists(dir + "build/art/sideways.tga"));
    EXPECT_FALSE(file_exists(dir + "build/art/sideways.part.tga"));
    EXPECT_FALSE(file_exists(dir + "build/art/sideways.hex"));
}

// A mistake in a project's call, refused while it configures: what it
// writes after find_package, its subfolders, and what the message names.
struct Refusal {
    // Names the case in the test's output, through SCOPED_TRACE; it plays no part in the project
    // that is written.
    const char* mistake;
    std::string calls;
    // Maps a folder, relative to src, to the text of its CMakeLists.txt. Each folder also gets an
    // empty logo.tga; an empty text means the folder holds that picture and no CMakeLists.txt.
    std::map<std::string, std::string> subfolders;
    // Pieces that must each appear somewhere in the message, after its broken lines are joined.
    // They are searched for separately, so the paths between them, which vary with the test
    // folder, need not be written out.
    std::vector<std::string> named;
};

TEST(InstalledPackage, RefusesTheMistakesThatWouldGoWrongQuietly) {
    // ${CMAKE_BINARY_DIR} is plain text to C++ and is expanded by CMake to the top build folder.
    // Two subfolders that name gen through it therefore mean one folder, and their logo.hex files
    // collide.
    const std::string shared = "tgahex_add_hex_files(TARGET imgy IMAGES logo.tga OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gen)\n";
    const std::vector<Refusal> refusals = {
        {"the same name from two folders",
         "add_subdirectory(x)\nadd_subdirectory(y)\n",
         {{"x", "tgahex_add_hex_files(TARGET imgx IMAGES logo.tga OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gen)\n"}, {"y", shared}},
         {"src/y/logo.tga and ", "src/x/logo.tga would both be made into ", "build/gen/logo.hex"}},
        {"the same output from two calls in one folder",
         "tgahex_add_hex_files(TARGET a IMAGES logo.tga)\ntgahex_add_hex_files(TARGET b IMAGES art/logo.tga)\n",
         {{"art", ""}},
         {"src/art/logo.tga and ", "src/logo.tga would both be made into ", "build/logo.hex"}},
        {"two images of one name in one call",
         "tgahex_add_hex_files(TARGET a IMAGES logo.tga art/logo.tga PREVIEW)\n",
         {{"art", ""}},
         {"logo.tga would both be made into ", "build/logo.hex"}},
        {"a generator expression in IMAGES",
         "tgahex_add_hex_files(TARGET a IMAGES $<CONFIG>/logo.tga)\n",
         {},
         {"IMAGES may not hold generator expressions ($<CONFIG>/logo.tga)",
          "so name the pictures themselves; a per-configuration folder goes in OUTPUT_DIRECTORY"}},
        {"a picture outside the source directory with KEEP_SUBFOLDERS",
         "tgahex_add_hex_files(TARGET a IMAGES ../elsewhere/logo.tga KEEP_SUBFOLDERS)\n",
         {{"../elsewhere", ""}},
         {"elsewhere/logo.tga is not under ", "KEEP_SUBFOLDERS keeps"}},
        {"a format that is not one",
         "tgahex_add_hex_files(TARGET a IMAGES logo.tga FORMATS hex png)\n",
         {},
         {"FORMATS png is none of hex, bin and h"}},
        {"a PNG without PREPARE", "tgahex_add_hex_files(TARGET a IMAGES logo.png)\n", {}, {"logo.png is not a TGA: write PREPARE SIZE"}},
        {"PREPARE without SIZE", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE)\n", {}, {"PREPARE needs SIZE WIDTHxHEIGHT"}},
        {"a size that is not one", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 320)\n", {}, {"SIZE 320 is not a size"}},
        {"a size of 0", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 0x240)\n", {}, {"SIZE 0x240 is out of range"}},
        {"a size past a TGA's", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 320x32768)\n", {}, {"SIZE 320x32768 is out of range"}},
        {"an unknown fit",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 FIT fill)\n",
         {},
         {"FIT fill is none of contain, cover, stretch and none"}},
        {"an unknown dithering",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 DITHER ordered)\n",
         {},
         {"DITHER ordered is none of floyd-steinberg, sierra-lite, atkinson, bayer4, bayer8, blue-noise, nearest and none"}},
        {"an unknown colour",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 BACKGROUND blak)\n",
         {},
         {"BACKGROUND blak is not a colour"}},
        {"a colour of five digits",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 BACKGROUND \"#12345\")\n",
         {},
         {"BACKGROUND #12345"}},
        {"a turn that is none",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 ROTATE 45)\n",
         {},
         {"ROTATE 45 is none of 0, 90, 180 and 270"}},
        {"a contrast past 100",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 CONTRAST 101)\n",
         {},
         {"CONTRAST 101 is out of range"}},
        {"a crop without its place", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 CROP 5x7)\n", {}, {"CROP 5x7 is not a crop"}},
        {"a signed crop", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 CROP 5x7+-5+3)\n", {}, {"CROP 5x7+-5+3 is not a crop"}},
        {"a crop 0 wide", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 CROP 0x7+5+3)\n", {}, {"CROP 0x7+5+3 is out of range"}},
        {"a crop past an int",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 CROP 5x7+2147483648+3)\n",
         {},
         {"CROP 5x7+2147483648+3 is out of range: the width and height from 1, the left and top from 0, each at most 2147483647"}},
        {"a frame with a sign",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 FRAME -1)\n",
         {},
         {"FRAME -1 is not a whole number"}},
        {"a misspelt keyword",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 DITHR none)\n",
         {},
         {"unknown arguments: DITHR none", "DITHER, ROTATE"}},
        {"a keyword without its value", "tgahex_add_hex_files(TARGET a IMAGES logo.png PREPARE SIZE 16x16 FIT)\n", {}, {"FIT given without a value"}},
        {"a picture that is not there",
         "tgahex_add_hex_files(TARGET a IMAGES logo.png missing.jpg PREPARE SIZE 16x16)\n",
         {},
         {"missing.jpg is not there", "src/missing.jpg"}},
        {"a setting of PREPARE without it", "tgahex_add_hex_files(TARGET a IMAGES logo.tga DITHER none)\n", {}, {"DITHER is a setting of PREPARE"}},
        {"a flag of PREPARE without it", "tgahex_add_hex_files(TARGET a IMAGES logo.tga ENLARGE)\n", {}, {"ENLARGE is a setting of PREPARE"}},
        {"an imported target", "tgahex_add_hex_files(TARGET tgahex::tgahex IMAGES logo.tga)\n", {}, {"TARGET tgahex::tgahex is an imported target"}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.mistake);
        const std::string dir = make_test_directory();
        fs::create_directories(dir + "src");
        // The language NONE keeps CMake from looking for a compiler, so each of these many
        // projects configures quickly, even on a machine without one. The mistaken call comes
        // after find_package because that is what defines tgahex_add_hex_files.
        ASSERT_TRUE(write_text(dir + "src/CMakeLists.txt",
                               "cmake_minimum_required(VERSION 3.25)\nproject(mistake NONE)\n"
                               "find_package(tgahex 1.0 CONFIG REQUIRED)\n" +
                                   refusal.calls));
        // The pictures that the calls name, there to be found.
        for (const char* picture : {"logo.tga", "logo.png"}) ASSERT_TRUE(write_text(dir + "src/" + picture, ""));
        for (const auto& [folder, calls] : refusal.subfolders) {
            // A folder may begin with "../": "../elsewhere" becomes dir/elsewhere, next to src,
            // which puts its picture outside the project's source directory.
            fs::create_directories(dir + "src/" + folder);
            ASSERT_TRUE(write_text(dir + "src/" + folder + "/logo.tga", ""));
            if (!calls.empty()) {
                ASSERT_TRUE(write_text(dir + "src/" + folder + "/CMakeLists.txt", calls));
            }
        }
        const ProgramRun configured = configure_installed(dir, generators().front());
        EXPECT_NE(configured.status, 0);
        // CMake breaks long messages over lines: the words are compared
        // with the breaks undone.
        std::string message;
        for (std::size_t at = 0; at < configured.output.size(); ++at) {
            // A line break followed by two spaces becomes one space: "both be", a break and "
            // made into" turn into "both be made into". The length test keeps the comparison
            // inside the text, and the extra step of 2 passes over the indent. Breaks without an
            // indent are kept.
            if (configured.output[at] == '\n' && at + 2 < configured.output.size() && configured.output.compare(at + 1, 2, "  ") == 0) {
                message += ' ';
                at += 2;
            } else {
                message += configured.output[at];
            }
        }
        // The function's name at the start of the message shows that tgahex_add_hex_files itself
        // refused the call, and that configuring did not fail for some other reason.
        EXPECT_NE(message.find("tgahex_add_hex_files: "), std::string::npos) << configured.output;
        for (const std::string& words : refusal.named) EXPECT_NE(message.find(words), std::string::npos) << words << "\n" << configured.output;
        // These are the words of CMake's own error for two rules with one output. Their absence
        // shows that the package noticed the clash before CMake did.
        EXPECT_EQ(configured.output.find("Attempt to add a custom rule"), std::string::npos) << configured.output;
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
        // All three are made from logo.tga, which the test leaves alone. Their times are taken
        // before splash.tga changes and compared after the rebuild.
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
        // splash.tga is now the noise of seed 2, so this also fails if the rebuild left any output
        // of the old picture in place.
        expect_outputs_as_by_hand(dir);

        // A third build with nothing changed must convert nothing. A step whose outputs stayed
        // older than its input would run again here each time.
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
        // 8 is not a multiple of 16, so tgahex refuses the picture. It replaces the good logo.tga
        // before configuring, and the build is where the refusal has to appear.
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

// Every file under root, as paths relative to it.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> files;
    // The directory iterator throws on a folder that does not exist, so a missing root is answered
    // with an empty list.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    }
    // The iterator gives files in no fixed order; sorting lets callers compare the result with a
    // written list.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Subdirectory, BuildsTheSameHexFilesAndInstallsOnlyTheProjectsOwnUnderThePrefix) {
    const std::string dir = make_test_directory();
    const std::string source = write_consumer(dir, true);
    // A workbench site named, as one lying in the source tree might be: an
    // add_subdirectory build installs none of tgahex.
    fs::create_directories(dir + "site");
    ASSERT_TRUE(write_text(dir + "site/index.html", "<!doctype html>\n"));
    const ProgramRun configured = configure(
        dir, generators().back(), "-DTGAHEX_SOURCE_DIR=" + shell_quote(TGAHEX_SOURCE_DIR) + " -DTGAHEX_WEB_SITE=" + shell_quote(dir + "site"));
    ASSERT_EQ(configured.status, 0) << configured.output;
    const ProgramRun built = build(dir);
    ASSERT_EQ(built.status, 0) << built.output;
    expect_outputs_as_by_hand(dir);
    // tgaprepare built from the source, as the project PREPAREs.
    EXPECT_EQ(read_text(dir + "build/art/photo.hex"), prepared_by_hand(source + "art/photo.png", {"--size", "320x240"}, dir));

    // DESTDIR is put in front of the prefix, so files for /opt/fw land in dir/staged/opt/fw and
    // the machine's real /opt is not touched.
    const ProgramRun installed = run_shell("DESTDIR=" + shell_quote(dir + "staged") + " " + shell_quote(CMAKE_PROGRAM) + " --install " +
                                           shell_quote(dir + "build") + " --prefix /opt/fw 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.output;
    // The whole list is compared, so one extra file from tgahex, such as a program, a page or the
    // site named above, fails the test just as a missing hex file does.
    EXPECT_EQ(files_under(dir + "staged"), (std::vector<std::string>{"opt/fw/share/firmware/logo.hex", "opt/fw/share/firmware/splash.hex"}))
        << installed.output;
}

TEST(Subdirectory, NinjaMultiConfigMakesAFolderForEachConfiguration) {
    if (!command_installed("ninja")) GTEST_SKIP() << "ninja is not installed";
    const std::string dir = make_test_directory();
    const std::string source = write_consumer(dir);
    const ProgramRun configured = configure(dir, "Ninja Multi-Config", "-DTGAHEX_SOURCE_DIR=" + shell_quote(TGAHEX_SOURCE_DIR));
    ASSERT_EQ(configured.status, 0) << configured.output;
    for (const char* config : {"Debug", "Release"}) {
        // One build folder serves both configurations, and --config picks which is built. The
        // build helper passes no such option, hence the separate command.
        const ProgramRun built = run_shell(shell_quote(CMAKE_PROGRAM) + " --build " + shell_quote(dir + "build") + " --config " + config + " 2>&1");
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(read_text(dir + "build/gen/" + config + "/logo.hex"), hex_by_hand(source + "logo.tga", dir)) << config;
    }
    // A project that PREPAREs nothing builds no tgaprepare, nor its picture
    // libraries' code.
    for (const std::string& file : files_under(dir + "build")) EXPECT_NE(fs::path(file).filename(), "tgaprepare") << file;
}

// A copy of this source tree as a git repository of its own, with what is
// not committed yet, for FetchContent to clone.
std::string source_repository(const std::string& dir) {
    const std::string repository = dir + "tgahex.git";
    // git lists tracked files and new ones that are not ignored, separated by null bytes so that
    // odd names survive, and cp --parents keeps their folders. "|| true" is needed because the
    // list still holds tracked files deleted from the working tree: cp fails on those, and set -e
    // would stop the script. The name and email are given on the command line since the machine
    // may have no git identity.
    const ProgramRun made =
        run_shell("set -e; mkdir -p " + shell_quote(repository) + "; cd " + shell_quote(TGAHEX_SOURCE_DIR) +
                  "; git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t " + shell_quote(repository) + " 2>/dev/null || true; cd " +
                  shell_quote(repository) +
                  "; git init -q -b main; git add -A; git -c user.name=tgahex -c user.email=tgahex@example.org commit -q -m copy 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    return repository;
}

TEST(CrossCompiling, FirmwareTakesTgahexWithFetchContentOrInstalledAndRunsItOnTheBuildMachine) {
    if (!command_installed("git")) GTEST_SKIP() << "git is not installed";
    // Debian's gcc-arm-none-eabi where it is installed; else another system
    // with the build machine's compiler, which cross-compiles all the same.
    const bool arm = command_installed("arm-none-eabi-gcc");
    const std::string toolchain = std::string(TGAHEX_SOURCE_DIR "/tests/package/toolchains/") + (arm ? "arm-none-eabi" : "generic-host") + ".cmake";
    const std::string dir = make_test_directory();
    const std::string repository = source_repository(dir);
    std::vector<std::pair<std::string, std::string>> builds;  // generator, how tgahex is taken
    for (const std::string& generator : generators()) builds.emplace_back(generator, "-DTGAHEX_GIT_REPOSITORY=" + shell_quote(repository));
    // Besides one FetchContent build per generator, one build takes the installed package, so
    // there are two builds without Ninja and three with it.
    builds.emplace_back(generators().front(), "-Dtgahex_DIR=" + shell_quote(TGAHEX_PREFIX "/lib/cmake/tgahex"));
    for (std::size_t n = 0; n < builds.size(); ++n) {
        const auto& [generator, taken] = builds[n];
        SCOPED_TRACE(generator + " " + taken);
        // Each build gets a numbered folder, 0/, 1/ and so on, so no cache or output is carried
        // from one to the next. The repository and the by-hand files stay in the shared dir.
        const std::string project = dir + std::to_string(n) + "/";
        fs::create_directories(project + "src");
        fs::copy(TGAHEX_SOURCE_DIR "/tests/package/firmware", project + "src", fs::copy_options::recursive);
        ASSERT_TRUE(write_bytes(project + "src/splash.tga", picture_file("splash.tga", 3)));
        // The 12 bytes are 2 x 2 pixels of three bytes each.
        ASSERT_TRUE(write_bytes(project + "src/logo.png", png_file(2, 2, PngForm{}, Bytes(12, 0x80))));
        const ProgramRun configured = configure(project, generator, "-DCMAKE_TOOLCHAIN_FILE=" + shell_quote(toolchain) + " " + taken);
        ASSERT_EQ(configured.status, 0) << configured.output;
        const ProgramRun built = build(project);
        ASSERT_EQ(built.status, 0) << built.output;
        // The build machine's build shares the outer make's jobs.
        EXPECT_EQ(built.output.find("jobserver unavailable"), std::string::npos) << built.output;
        // A correct file here means that tgahex ran on the build machine although the project
        // itself is compiled with the toolchain file for another system.
        EXPECT_EQ(read_text(project + "build/flash/splash.hex"), hex_by_hand(project + "src/splash.tga", dir));
        EXPECT_EQ(read_text(project + "build/flash/logo.hex"), prepared_by_hand(project + "src/logo.png", {"--size", "32x16"}, dir));
        if (arm) {
            const std::string firmware = read_text(project + "build/firmware");
            ASSERT_GT(firmware.size(), 20u);
            // Byte 18 of an ELF file is the low byte of its machine field, and 40 stands for ARM.
            // The size is asserted first so that the index is in range, and the cast avoids a
            // negative value where char is signed.
            EXPECT_EQ(static_cast<unsigned char>(firmware[18]), 40u) << "the firmware is not built for ARM";
        }
        const ProgramRun again = build(project);
        ASSERT_EQ(again.status, 0) << again.output;
        EXPECT_FALSE(converted(again, "splash.tga")) << again.output;
        EXPECT_EQ(again.output.find("Preparing logo.png"), std::string::npos) << again.output;
    }
}

// The Make rule of docs/build.md, pasted into a makefile as it stands.
std::string build_guide_make_rule() {
    const std::string guide = read_text(TGAHEX_SOURCE_DIR "/docs/build.md");
    const std::string opening = "```make\n";
    const std::size_t start = guide.find(opening);
    // An empty result makes the caller's search for the pattern rule fail with its message about
    // docs/build.md.
    if (start == std::string::npos) return "";
    const std::size_t end = guide.find("```", start + opening.size());
    // Takes the text between the fences. With the opening found at 100 and the closing at 300, the
    // rule starts at 108, as the opening is 8 characters long, and is 192 long. Nothing is
    // trimmed, so the tabs that make needs before its commands are kept.
    return guide.substr(start + opening.size(), end - start - opening.size());
}

TEST(MakeRule, ConvertsAPictureAndStopsAtARefusedOne) {
    const std::string rule = build_guide_make_rule();
    ASSERT_NE(rule.find("%.hex: %.tga"), std::string::npos) << "docs/build.md has no Make rule";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_text(dir + "Makefile", rule));
    ASSERT_TRUE(write_bytes(dir + "logo.tga", picture_file("logo.tga", 1)));
    ASSERT_TRUE(write_bytes(dir + "narrow.tga", encode_tga(make_test_card(8, 4), TgaForm{})));
    // The folder of this build's tgahex goes first on PATH, because the rule is used as written
    // and calls the program by name; another tgahex on the machine would otherwise be the one
    // tested.
    const std::string make =
        "PATH=" + shell_quote(fs::path(TGAHEX_EXECUTABLE).parent_path().string()) + ":\"$PATH\" make -C " + shell_quote(dir) + " ";

    // The target is named outright, so the pattern rule has to work out that logo.hex comes from
    // logo.tga.
    const ProgramRun made = run_shell(make + "logo.hex 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(read_text(dir + "logo.hex"), hex_by_hand(dir + "logo.tga", dir));

    const ProgramRun refused = run_shell(make + "narrow.hex 2>&1");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("TGA width not multiple of 16\n"), std::string::npos) << refused.output;
    // No hex file may remain after the refusal, or the next make would find narrow.hex newer than
    // narrow.tga and report nothing to do.
    EXPECT_FALSE(file_exists(dir + "narrow.hex"));
}

}  // namespace
