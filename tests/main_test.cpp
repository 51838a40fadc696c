// End-to-end tests: the real executable on real files, bytes compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_forms.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

// The first bytes of an MP4 video: an "ftyp" box of brand "isom", as AVIF
// and HEIF pictures have with theirs.
const std::string kMp4Bytes = std::string(
                                  "\0\0\0\x20"
                                  "ftypisom\0\0\x02\0"
                                  "isomiso2avc1mp41",
                                  32) +
                              std::string(40, '\0');

// ---------------------------------------------------------------------------
// Every form of one picture converts to the same records.

class EveryForm : public ::testing::TestWithParam<NamedTgaForm> {};

TEST_P(EveryForm, ConvertsToThePictureItHolds) {
    const NamedTgaForm& c = GetParam();
    // 48 x 30: several records a row, rows that packets run across, bars and
    // a ramp that give runs and literals alike.
    const TestPicture picture = c.grey ? grey_version(make_test_card(48, 30)) : make_test_card(48, 30);
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, c.form)));
    const ProgramRun run = run_tgahex({dir + "in.tga", dir + "out.hex"});
    EXPECT_EQ(run.output, tga_line(48, 30, c.form.pixel_depth));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture));
}

INSTANTIATE_TEST_SUITE_P(Forms, EveryForm, ::testing::ValuesIn(every_tga_form()),
                         [](const ::testing::TestParamInfo<NamedTgaForm>& info) { return std::string(info.param.name); });

// The fixture writer and the loader could share one misreading of the
// format; an independent reader, Pillow, checks the writer on the forms that
// Pillow reads.
TEST(FixtureWriter, AgreesWithAnIndependentReader) {
    if (!pillow_installed()) {
        GTEST_SKIP() << "Debian's python3-pil is not installed";
    }
    const std::string dir = make_test_directory();
    const TestPicture colour = make_test_card(48, 30);
    const TestPicture grey = grey_version(colour);
    for (const NamedTgaForm& c : every_tga_form()) {
        if (!c.pillow_reads) continue;
        SCOPED_TRACE(c.name);
        TgaForm pillow_form = c.form;
        pillow_form.rle_rows_apart = true;
        const TestPicture& picture = c.grey ? grey : colour;
        const std::string base = dir + c.name;
        ASSERT_TRUE(write_bytes(base + ".tga", encode_tga(picture, pillow_form)));
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < picture.bgra.size(); i += 4) {
            rgb.insert(rgb.end(), {picture.bgra[i + 2], picture.bgra[i + 1], picture.bgra[i]});
        }
        ASSERT_TRUE(write_bytes(base + ".rgb", rgb));
        const std::string check =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "im = Image.open(sys.argv[1]).convert('RGB'); "
            "sys.exit(0 if im.tobytes() == open(sys.argv[2], 'rb').read() else 1)\" '" +
            base + ".tga' '" + base + ".rgb' 2>/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0) << "Pillow reads another picture from the " << c.name << " fixture";
    }
}

// ---------------------------------------------------------------------------
// Conversions that succeed.

TEST(Convert, WritesExactRecordsAndOneLine) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(64, 9, 1);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, tga_form(2, 32))));
    const ProgramRun run = run_tgahex({dir + "in.tga", dir + "out.hex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(64, 9, 32));
    EXPECT_EQ(run.errors, "");
    const std::string hex = read_text(dir + "out.hex");
    EXPECT_EQ(hex, reference_hex(picture));
    EXPECT_EQ(hex.find("\r\r"), std::string::npos);
}

TEST(Convert, AlphaNeverChangesTheRecords) {
    const std::string dir = make_test_directory();
    TestPicture picture = make_noise_picture(16, 4, 2);
    ASSERT_TRUE(write_bytes(dir + "a.tga", encode_tga(picture, tga_form(2, 32))));
    for (std::size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = static_cast<std::uint8_t>(~picture.bgra[i]);
    ASSERT_TRUE(write_bytes(dir + "b.tga", encode_tga(picture, tga_form(2, 32))));
    ASSERT_EQ(run_tgahex({dir + "a.tga", dir + "a.hex"}).status, 0);
    ASSERT_EQ(run_tgahex({dir + "b.tga", dir + "b.hex"}).status, 0);
    EXPECT_EQ(read_text(dir + "a.hex"), read_text(dir + "b.hex"));
}

TEST(Convert, PicturesWithoutPixelsGiveAnEmptyFile) {
    const std::string dir = make_test_directory();
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{0, 5}, Case{16, 0}, Case{0, 0}}) {
        ASSERT_TRUE(write_bytes(dir + "in.tga", tga_header(2, c.width, c.height, 24)));
        ASSERT_TRUE(write_text(dir + "out.hex", "old contents"));
        const ProgramRun run = run_tgahex({dir + "in.tga", dir + "out.hex"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, tga_line(c.width, c.height, 24));
        EXPECT_TRUE(file_exists(dir + "out.hex"));
        EXPECT_EQ(read_text(dir + "out.hex"), "");
    }
}

TEST(Convert, TheSamplePictureConverts) {
    const std::string dir = make_test_directory();
    const std::string sample = std::string(TGAHEX_SOURCE_DIR) + "/examples/test-card.tga";
    const TestPicture card = make_test_card(256, 192);
    // The committed sample is what the project's writer makes.
    const std::vector<std::uint8_t> expected_file = encode_tga(card, TgaForm{});
    EXPECT_EQ(read_text(sample), std::string(expected_file.begin(), expected_file.end()));
    const ProgramRun run = run_tgahex({sample, dir + "test-card.hex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(256, 192, 24));
    EXPECT_EQ(read_text(dir + "test-card.hex"), reference_hex(card));
}

TEST(Convert, PathsOutsideTheAnsiCodePage) {
    // Names that Windows' Western code page 1252 cannot spell.
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(32, 4);
    const std::string input = dir + "bild-\xC3\xA4 \xE7\x94\xBB\xE5\x83\x8F.tga";  // bild-ä 画像.tga
    const std::string output = dir + "ausgabe-\xC3\xBC.hex";                       // ausgabe-ü.hex
    ASSERT_TRUE(write_bytes(input, encode_tga(picture, tga_form(2, 24))));
    const ProgramRun run = run_tgahex({input, output});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(32, 4, 24));
    EXPECT_EQ(read_text(output), reference_hex(picture));

    const std::string missing = dir + "fehlt-\xC3\xA4 \xE7\x94\xBB\xE5\x83\x8F.tga";
    const ProgramRun failed = run_tgahex({missing, output});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "couldn't load TGA " + missing + "\n" + missing + ": No such file or directory\n");
}

// ---------------------------------------------------------------------------
// Refusals: status 1, the load-failure line, a reason, and no output.

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* first_line;  // the "tga" line, or "" when there is no header
    const char* reason;      // a phrase of the reason line
};

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

std::vector<std::uint8_t> set_byte(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
    bytes[offset] = value;
    return bytes;
}

std::vector<Refusal> refusals() {
    const TestPicture picture = make_test_card(16, 2);
    const std::vector<std::uint8_t> plain = encode_tga(picture, tga_form(2, 24));
    TgaForm mapped_form = tga_form(1, 8);
    mapped_form.id_length = 4;
    const std::vector<std::uint8_t> mapped = encode_tga(picture, mapped_form);
    const std::size_t map_end = 18 + 4 + static_cast<std::size_t>(mapped[5] | (mapped[6] << 8)) * 3;
    const std::vector<std::uint8_t> rle = encode_tga(picture, tga_form(10, 24));
    const std::vector<std::uint8_t> pixels_16x2(16 * 2 * 3, 0x80);
    std::vector<Refusal> cases = {
        {"shorter_than_header", std::vector<std::uint8_t>(10, 0), "", "shorter than the 18-byte TGA header"},
        {"empty_file", {}, "", "shorter than the 18-byte TGA header"},
        {"negative_width", concat(tga_header(2, -16, 2, 24), pixels_16x2), "tga -16 2 24\n", "negative"},
        {"negative_height", concat(tga_header(2, 16, -2, 24), pixels_16x2), "tga 16 -2 24\n", "negative"},
        {"depth_8_true_colour", concat(tga_header(2, 16, 2, 8), pixels_16x2), "tga 16 2 8\n", "not 8"},
        {"depth_negative", concat(tga_header(2, 16, 2, 0xE8), pixels_16x2), "tga 16 2 -24\n", "not -24"},
        {"grey_depth_24", concat(tga_header(3, 16, 2, 24), pixels_16x2), "tga 16 2 24\n", "greyscale"},
        {"image_type_0", concat(tga_header(0, 16, 2, 24), pixels_16x2), "tga 16 2 24\n", "no image data"},
        {"image_type_32", concat(tga_header(32, 16, 2, 24), pixels_16x2), "tga 16 2 24\n", "unknown image type 32"},
        {"colour_map_type_2", set_byte(plain, 1, 2), "tga 16 2 24\n", "unknown colour map type 2"},
        {"interleaved", set_byte(plain, 17, 0x40), "tga 16 2 24\n", "interleaved"},
        {"mapped_without_map", concat(tga_header(1, 16, 2, 8), pixels_16x2), "tga 16 2 8\n", "no colour map"},
        {"mapped_depth_24", set_byte(mapped, 16, 24), "tga 16 2 24\n", "8- or 16-bit indices"},
        {"map_entries_of_12_bits", set_byte(mapped, 7, 12), "tga 16 2 8\n", "entries of 12 bits"},
        {"index_outside_map", set_byte(mapped, mapped.size() - 1, 200), "tga 16 2 8\n", "colour index 200"},
        {"index_below_map_first", set_byte(mapped, 3, 9), "tga 16 2 8\n", "outside the colour map"},
        {"ends_inside_image_id", cut(mapped, 20), "tga 16 2 8\n", "inside the image ID"},
        {"ends_inside_colour_map", cut(mapped, map_end - 1), "tga 16 2 8\n", "inside the colour map"},
        {"ends_at_colour_map_end", cut(mapped, map_end), "tga 16 2 8\n", "inside the pixel data"},
        {"ends_one_pixel_short", cut(plain, plain.size() - 1), "tga 16 2 24\n", "inside the pixel data"},
        {"ends_after_header", cut(plain, 18), "tga 16 2 24\n", "inside the pixel data"},
        {"rle_ends_inside_packet", cut(rle, rle.size() - 1), "tga 16 2 24\n", "inside a run-length packet"},
        {"rle_packets_stop_short", cut(concat(tga_header(10, 16, 2, 24), {0x80, 1, 2, 3, 0x80, 1, 2, 3, 0x80, 1, 2, 3}), 18 + 8), "tga 16 2 24\n",
         "stop short"},
        // A 100-byte file that claims the largest picture is refused from
        // its size alone, before any memory is taken for it.
        {"huge_claim_in_small_file", concat(tga_header(2, 32752, 32767, 32), std::vector<std::uint8_t>(82, 0)), "tga 32752 32767 32\n",
         "inside the pixel data (4292739136 bytes needed at least, 82 present)"},
        {"huge_rle_claim_in_small_file", concat(tga_header(10, 32752, 32767, 32), std::vector<std::uint8_t>(82, 0)), "tga 32752 32767 32\n",
         "inside the pixel data (41921285 bytes needed at least, 82 present)"},
    };
    // A colour-mapped image needs both halves of a map: the type that says
    // there is one, and entries.
    cases.push_back({"mapped_map_type_0", set_byte(mapped, 1, 0), "tga 16 2 8\n", "no colour map"});
    cases.push_back({"mapped_map_length_0", set_byte(set_byte(mapped, 5, 0), 6, 0), "tga 16 2 8\n", "no colour map"});
    // The last packet repeats the top row's last colour: an index that the
    // map does not hold, inside run-length data.
    const std::vector<std::uint8_t> rle_mapped = encode_tga(picture, tga_form(9, 8));
    cases.push_back({"rle_index_outside_map", set_byte(rle_mapped, rle_mapped.size() - 1, 200), "tga 16 2 8\n", "colour index 200"});
    return cases;
}

TEST(Refuse, DamagedAndUnreadableImagesLeaveNoOutput) {
    const std::string dir = make_test_directory();
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + c.name + ".tga";
        ASSERT_TRUE(write_bytes(input, c.file));
        const ProgramRun fresh = run_tgahex({input, dir + "fresh.hex"});
        EXPECT_EQ(fresh.status, 1);
        const std::string expected_start = std::string(c.first_line) + "couldn't load TGA " + input + "\n";
        EXPECT_EQ(fresh.output.substr(0, expected_start.size()), expected_start);
        const std::string reason = fresh.output.substr(std::min(expected_start.size(), fresh.output.size()));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
        EXPECT_EQ(fresh.errors, "");
        EXPECT_FALSE(file_exists(dir + "fresh.hex"));

        ASSERT_TRUE(write_text(dir + "kept.hex", "keep me"));
        EXPECT_EQ(run_tgahex({input, dir + "kept.hex"}).status, 1);
        EXPECT_EQ(read_text(dir + "kept.hex"), "keep me");
    }
}

TEST(Refuse, DirectoryAsInput) {
    const std::string dir = make_test_directory();
    fs::create_directory(dir + "pictures");
    const ProgramRun run = run_tgahex({dir + "pictures", dir + "out.hex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "couldn't load TGA " + dir + "pictures\nit is a directory, not a TGA file\n");
    EXPECT_FALSE(file_exists(dir + "out.hex"));
}

// The load failure's line, then the system's reason after the path, as for
// the output: the file named may differ from the one meant only by a digit
// (ImageMagick's anim-0.tga for anim.tga).
TEST(Refuse, MissingInputIsNamedWithTheReason) {
    const std::string dir = make_test_directory();
    const std::string missing = dir + "no such/picture .tga";
    const ProgramRun run = run_tgahex({missing, dir + "out.hex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "couldn't load TGA " + missing + "\n" + missing + ": No such file or directory\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(file_exists(dir + "out.hex"));
}

// Runs `sh -c script` with standard output into a pipe that is set not to
// wait, so that a write takes no more than the pipe has room for; reads the
// pipe until every writer has closed it. The status as a shell sees it.
ProgramRun run_into_a_non_blocking_pipe(const std::string& script) {
    ProgramRun run;
    int ends[2];
    if (pipe(ends) != 0) return run;
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd ready = {ends[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char bytes[4096];
        const ssize_t got = read(ends[0], bytes, sizeof bytes);
        if (got <= 0) break;
        run.output.append(bytes, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    if (std::chrono::steady_clock::now() >= give_up) kill(child, SIGKILL);
    int raw = 0;
    waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + raw;
    return run;
}

// Console lines are formatted in a buffer of 1024 bytes, and longer ones
// again in room of their size: lines on both sides of that edge, and far
// beyond it, come out whole; so does a line longer than a pipe holds, into
// a pipe that takes it in parts.
TEST(Refuse, ConsoleLinesOfAnyLengthComeOutWhole) {
    const std::string dir = make_test_directory();
    const std::string line_start = "couldn't load TGA ";
    for (const std::size_t line_length : {511u, 512u, 513u, 1023u, 1024u, 1025u, 3000u, 100000u}) {
        SCOPED_TRACE(line_length);
        const bool in_parts = line_length > 65536;
        if (in_parts && running_under_wine()) continue;  // a pipe that does not wait is POSIX's
        // A path through directories that do not exist, to the length that
        // makes the line (with its line feed) line_length bytes.
        std::string missing = dir + "missing";
        const std::size_t path_length = line_length - line_start.size() - 1;
        while (path_length - missing.size() > 201) missing += "/" + std::string(200, 'p');
        missing += "/" + std::string(path_length - missing.size() - 1, 'p');
        ASSERT_EQ(missing.size(), path_length);
        const ProgramRun run =
            in_parts ? run_into_a_non_blocking_pipe(tgahex_command({missing, dir + "out.hex"})) : run_tgahex({missing, dir + "out.hex"});
        EXPECT_EQ(run.status, 1);
        // The reason after the path: missing, or too long a path for the system.
        const std::string first_line = line_start + missing + "\n";
        EXPECT_EQ(run.output.substr(0, first_line.size() + missing.size() + 2), first_line + missing + ": ");
        EXPECT_EQ(run.output.find('\n') + 1, line_length);
    }
}

TEST(Refuse, WidthNotAMultipleOfSixteen) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(8, 2), tga_form(2, 24))));
    const ProgramRun fresh = run_tgahex({dir + "in.tga", dir + "out.hex"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.output,
              "tga 8 2 24\nTGA width not multiple of 16\nthe width is 8: pad it to 16 (see \"Making the TGA\" in the README or tgahex(1))\n");
    EXPECT_FALSE(file_exists(dir + "out.hex"));
    ASSERT_TRUE(write_text(dir + "out.hex", "keep me"));
    EXPECT_EQ(run_tgahex({dir + "in.tga", dir + "out.hex"}).status, 1);
    EXPECT_EQ(read_text(dir + "out.hex"), "keep me");
}

// The "tga" line for a file's first 18 bytes, whatever they are.
std::string tga_line_of(const std::string& bytes) {
    const auto field = [&](std::size_t at) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    return tga_line(field(12), field(14), static_cast<std::int8_t>(bytes[16]));
}

// The line after the width refusal names the nearest widths that fill
// whole records and that a TGA can have.
TEST(Refuse, WidthRefusalSaysWhatToDo) {
    struct Case {
        int width;
        const char* hint;  // "" when the width is accepted
    };
    const Case cases[] = {
        {8, "the width is 8: pad it to 16"},
        {70, "the width is 70: crop it to 64 or pad it to 80"},
        {4000, ""},
        {4001, "the width is 4001: crop it to 4000 or pad it to 4016"},
        {32767, "the width is 32767: crop it to 32752"},
    };
    const std::string dir = make_test_directory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(c.width, 1), tga_form(2, 24))));
        fs::remove(dir + "out.hex");
        const ProgramRun run = run_tgahex({dir + "in.tga", dir + "out.hex"});
        if (c.hint[0] == '\0') {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, tga_line(c.width, 1, 24));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  tga_line(c.width, 1, 24) + "TGA width not multiple of 16\n" + c.hint + " (see \"Making the TGA\" in the README or tgahex(1))\n");
        EXPECT_FALSE(file_exists(dir + "out.hex"));
    }
}

// Small files of the picture formats that no signature named before, each
// with the words that name it, for the input's and the output's refusals.
struct NamedFile {
    const char* name;
    std::string bytes;
    const char* format;
};

std::vector<NamedFile> more_pictures() {
    const std::string filler(40, '\0');
    return {
        {"dds", "DDS \x7C" + filler, "a DDS picture"},
        {"exr", "\x76\x2F\x31\x01\x02" + filler, "an OpenEXR picture"},
        {"fits", "SIMPLE  =                    T / a FITS file\n" + filler, "a FITS picture"},
        {"hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" + filler, "a Radiance HDR picture"},
        {"jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + filler, "a JPEG 2000 picture"},
        {"j2k_codestream", "\xFF\x4F\xFF\x51" + filler, "a JPEG 2000 picture"},
        {"miff", "id=ImageMagick  version=1.0\nclass=DirectClass\n" + filler, "a MIFF picture"},
        {"pcx", "\x0A\x05\x01\x08" + filler, "a PCX picture"},
        {"sun_raster", "\x59\xA6\x6A\x95" + filler, "a Sun raster picture"},
        {"sgi", std::string("\x01\xDA\0\x01", 4) + filler, "an SGI picture"},
        {"xbm", "#define picture_width 8\n#define picture_height 1\nstatic char picture_bits[] = {0x55};\n", "an XBM picture"},
        {"xpm", "/* XPM */\nstatic char *picture[] = {\n\"1 1 1 1\",\n\"a c #FF0000\",\n\"a\"};\n", "an XPM picture"},
        {"svg_past_a_long_comment", "<?xml version=\"1.0\"?>\n<!--" + std::string(5000, 'c') + "-->\n<svg width=\"70\">", "an SVG picture"},
    };
}

// The files that users keep under the names of hex load files.
std::vector<NamedFile> kept_files() {
    return {
        {"intel_hex", ":10010000214601360121470136007EFE09D2190140\r\n:00000001FF\r\n", "an Intel HEX file"},
        {"s_record", "S00F000068656C6C6F202020202000003C\nS9030000FC\n", "an S-record file"},
        {"elf",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0",
                     8) +
             std::string(56, '\0'),
         "an ELF file"},
    };
}

// A picture of another format, or a hex load file, given as the input is
// named in the reason line; the "tga" line still comes first when the file
// holds a header's worth of bytes.
TEST(Refuse, OtherFormatsAreNamed) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* format;  // what the reason calls it; null: not named
    };
    const std::string see = ", not a TGA: make a TGA of it first (see \"Making the TGA\" in the README or tgahex(1))";
    const std::string filler(40, '\0');
    const std::string svg_after_prolog =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">\n<svg width=\"70\">";
    std::vector<Case> cases = {
        {"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + filler, "a PNG picture"},
        {"jpeg", "\xFF\xD8\xFF\xE0" + std::string("\0\x10JFIF\0", 7) + filler, "a JPEG picture"},
        {"jpeg_exif", "\xFF\xD8\xFF\xE1" + filler, "a JPEG picture"},
        {"gif87", "GIF87a" + filler, "a GIF picture"},
        {"gif89", "GIF89a" + filler, "a GIF picture"},
        {"bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18) + filler, "a BMP picture"},
        {"tiff_little_endian", std::string("II*\0\x08\0\0\0", 8) + filler, "a TIFF picture"},
        {"tiff_big_endian", std::string("MM\0*\0\0\0\x08", 8) + filler, "a TIFF picture"},
        {"webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + filler, "a WebP picture"},
        {"qoi", "qoif" + filler, "a QOI picture"},
        {"psd", "8BPS" + filler, "a Photoshop (PSD) picture"},
        {"ico", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\x04\0\0\x16\0\0\0", 22) + filler, "an ICO icon"},
        {"heic",
         std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0",
                     16) +
             filler,
         "a HEIF picture"},
        {"avif",
         std::string("\0\0\0\x1C"
                     "ftypavif\0\0\0\0",
                     16) +
             filler,
         "an AVIF picture"},
        {"pbm_short", "P1\n1 1\n1\n", "a PBM picture"},
        {"pgm", "P2\n2 1\n255\n0 255\n" + filler, "a PGM picture"},
        {"ppm", "P3\n1 1\n255\n255 0 0\n" + filler, "a PPM picture"},
        {"pbm_raw", "P4\n8 1\n\xAA" + filler, "a PBM picture"},
        {"pgm_raw", "P5 2 1 255\n\0\xFF" + filler, "a PGM picture"},
        {"ppm_raw", "P6\n1 1\n255\n\xFF\0\0" + filler, "a PPM picture"},
        {"ppm_raw_signature_alone", "P6\n", "a PPM picture"},
        {"pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", "a PAM picture"},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"46\">", "an SVG picture"},
        {"svg_after_prolog", svg_after_prolog, "an SVG picture"},
        {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<palette/>\n", "XML text"},
        // The signatures' near misses. BigTIFF, in both byte orders, is TIFF.
        {"bigtiff_little_endian", std::string("II+\0\x08\0\0\0", 8) + filler, "a TIFF picture"},
        {"bigtiff_big_endian", std::string("MM\0+\0\x08\0\0", 8) + filler, "a TIFF picture"},
        // "<svg" is looked for in the first 64 KiB: at their last place,
        // and one byte past it, where the file is only XML.
        {"svg_at_the_windows_end", "<?xml version=\"1.0\"?>" + std::string(65532 - 21, ' ') + "<svg width=\"70\">", "an SVG picture"},
        {"svg_past_the_window", "<?xml version=\"1.0\"?>" + std::string(65533 - 21, ' ') + "<svg width=\"70\">", "XML text"},
        // A TGA 40 pixels high of depth 0, whose bytes 14 to 17 read as a
        // BMP's header size; a RIFF file that holds sound; a record's head
        // whose address has a letter that is no hex digit.
        {"tga_like_a_bmp_header_size", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x28\0\0\0", 18) + filler, nullptr},
        {"riff_wave", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + filler, nullptr},
        // An MP4 video's box is the one that AVIF and HEIF pictures open
        // with; its brand tells them apart.
        {"mp4", kMp4Bytes, nullptr},
        {"hex_head_with_a_bad_address_digit", "+ 10 0000000G 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n", nullptr},
        // Text that merely starts like a signature is not named.
        {"text_bm", "BMW parts list, page one of three\n", nullptr},
        {"text_p8", "P8 is not a netpbm picture at all\n", nullptr},
        {"html", "<!DOCTYPE html>\n<html><body>no picture here</body></html>\n", nullptr},
    };
    for (const NamedFile& more : more_pictures()) cases.push_back({more.name, more.bytes, more.format});
    const std::string dir = make_test_directory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + c.name;
        ASSERT_TRUE(write_text(input, c.bytes));
        const ProgramRun run = run_tgahex({input, dir + "out.hex"});
        EXPECT_EQ(run.status, 1);
        std::string expected = "couldn't load TGA " + input + "\n";
        if (c.bytes.size() >= 18) expected = tga_line_of(c.bytes) + expected;
        if (c.format != nullptr) {
            EXPECT_EQ(run.output, expected + "it is " + c.format + see + "\n");
        } else {
            EXPECT_EQ(run.output.substr(0, expected.size()), expected);
            EXPECT_EQ(run.output.find("it is "), std::string::npos) << run.output;
        }
        EXPECT_FALSE(file_exists(dir + "out.hex"));
    }
}

// The output given where the input belongs: the records are refused as a
// TGA, and the reason says which way round the paths go.
TEST(Refuse, HexLoadFileAsTheInput) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(16, 2);
    ASSERT_TRUE(write_bytes(dir + "picture.tga", encode_tga(picture, tga_form(2, 24))));
    ASSERT_EQ(run_tgahex({dir + "picture.tga", dir + "picture.hex"}).status, 0);
    const std::string hex = read_text(dir + "picture.hex");
    const std::string image = read_text(dir + "picture.tga");
    const ProgramRun run = run_tgahex({dir + "picture.hex", dir + "picture.tga"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, tga_line_of(hex) + "couldn't load TGA " + dir +
                              "picture.hex\nit is a hex load file, not a TGA: name the TGA first and the hex load file to write second\n");
    EXPECT_EQ(read_text(dir + "picture.hex"), hex);
    EXPECT_EQ(read_text(dir + "picture.tga"), image);
}

// What a shell glob gives: more paths than two is a usage error, and two
// pictures never have the second written over.
TEST(Refuse, ExtraOperandsReadAndWriteNothing) {
    const std::string dir = make_test_directory();
    const std::vector<std::string> names = {"a.tga", "b.tga", "c.tga", "d.tga"};
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::vector<std::uint8_t> image = encode_tga(make_noise_picture(16, 2, static_cast<std::uint32_t>(i)), tga_form(2, 24));
        ASSERT_TRUE(write_bytes(dir + names[i], image));
        contents.emplace_back(image.begin(), image.end());
    }
    for (std::size_t count : {3u, 4u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < count; ++i) arguments.push_back(dir + names[i]);
        const ProgramRun run = run_tgahex(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "usage: tgahex INPUT.tga OUTPUT.hex\ntgahex: extra operand '" + dir + "c.tga'\nTry 'tgahex --help'.\n");
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_text(dir + names[i]), contents[i]) << names[i];
    }
}

// An existing output that holds a picture is refused and kept; one that
// holds none is rewritten as before.
TEST(Refuse, OutputThatHoldsAPicture) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(16, 2);
    const std::vector<std::uint8_t> image = encode_tga(picture, tga_form(2, 24));
    ASSERT_TRUE(write_bytes(dir + "in.tga", image));
    const std::string records = reference_hex(picture);
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string(40, '\0');
    const std::vector<std::uint8_t> other = encode_tga(make_noise_picture(48, 3, 4), tga_form(2, 32));
    const auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // A colour-mapped TGA given type 32, which the loader does not read.
    std::string type_32 = text(encode_tga(make_test_card(48, 3), tga_form(1, 8)));
    type_32[2] = 32;
    struct Case {
        const char* name;
        std::string contents;
        bool holds_picture;
    };
    std::vector<Case> cases = {
        {"tga_true_colour", text(other), true},
        {"tga_run_length", text(encode_tga(make_test_card(48, 3), tga_form(10, 24))), true},
        {"tga_colour_mapped", text(encode_tga(make_test_card(48, 3), tga_form(1, 8))), true},
        {"tga_grey", text(encode_tga(make_test_card(48, 3), tga_form(3, 8))), true},
        {"tga_without_pixels", text(tga_header(2, 0, 0, 24)), true},
        {"png", png, true},
        {"jpeg", "\xFF\xD8\xFF\xE0" + std::string(40, '\0'), true},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", true},
        {"empty", "", false},
        {"hex_load_file", records, false},
        {"other_hex_load_file", reference_hex(make_noise_picture(32, 4, 8)), false},
        {"text", "notes about the picture\n", false},
        {"tga_cut_short", text(other).substr(0, 100), true},
        {"tga_cut_short_by_a_byte", text(other).substr(0, other.size() - 1), true},
        {"tga_interleaved", text(tga_header(2, 48, 3, 32, 0x40)) + text(other).substr(18), true},
        {"tga_type_32", type_32, true},
        // Header of no form the loader knows, but a TGA 2.0 footer.
        {"tga_2_with_footer", text(tga_header(2, 48, 3, 7)) + std::string(20, '\x01') + std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18),
         true},
        {"text_ending_like_a_footer_but_short", std::string("TRUEVISION-XFILE.\0", 18), false},
        {"binary", std::string("\0\0\x21\0", 4) + std::string(60, '\x55'), false},
        {"mp4", kMp4Bytes, false},
    };
    for (const NamedFile& more : more_pictures()) cases.push_back({more.name, more.bytes, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir + c.name;
        ASSERT_TRUE(write_text(output, c.contents));
        const ProgramRun run = run_tgahex({dir + "in.tga", output});
        if (c.holds_picture) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "tga 16 2 24\nrefusing to write " + output + ": it holds a picture, not a hex load file\n");
            EXPECT_EQ(read_text(output), c.contents);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "tga 16 2 24\n");
            EXPECT_EQ(read_text(output), records);
        }
    }
    // The files kept under hex load files' names are refused and named, as
    // outputs and as inputs.
    for (const NamedFile& kept : kept_files()) {
        SCOPED_TRACE(kept.name);
        const std::string output = dir + kept.name + ".hex";
        ASSERT_TRUE(write_text(output, kept.bytes));
        const ProgramRun run = run_tgahex({dir + "in.tga", output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\nrefusing to write " + output + ": it holds " + kept.format + ", not a hex load file\n");
        EXPECT_EQ(read_text(output), kept.bytes);
        const ProgramRun as_input = run_tgahex({output, dir + "from_kept.hex"});
        EXPECT_EQ(as_input.status, 1);
        EXPECT_NE(as_input.output.find(std::string("it is ") + kept.format + ", not a TGA\n"), std::string::npos) << as_input.output;
        EXPECT_FALSE(file_exists(dir + "from_kept.hex"));
    }
    // Two pictures from a glob: the first converts, the second is kept.
    const ProgramRun glob = run_tgahex({dir + "in.tga", dir + "tga_true_colour"});
    EXPECT_EQ(glob.status, 1);
    EXPECT_EQ(read_text(dir + "tga_true_colour"), text(other));
    EXPECT_EQ(read_text(dir + "in.tga"), text(image));
}

TEST(Refuse, MissingArgumentsPrintUsage) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 1), tga_form(2, 24))));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{dir + "in.tga"}}) {
        const ProgramRun run = run_tgahex(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output.rfind("usage: tgahex", 0), 0u) << run.output;
        EXPECT_NE(run.output.find("INPUT"), std::string::npos);
        EXPECT_NE(run.output.find("OUTPUT"), std::string::npos);
        EXPECT_EQ(run.output.substr(run.output.find('\n') + 1), "Try 'tgahex --help'.\n");
    }
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "in.tga");
}

// The conventions users type first: help and the version, as the only
// argument; any other lone argument is a usage error.
TEST(CommandLine, HelpAndVersion) {
    struct Case {
        std::string argument;
        int status;
        std::string output_start;
    };
    std::vector<Case> cases = {
        {"--help", 0, "usage: tgahex INPUT.tga OUTPUT.hex\nConverts a TGA image"},
        {"-h", 0, "usage: tgahex INPUT.tga OUTPUT.hex\nConverts a TGA image"},
        {"--version", 0, "tgahex " TGAHEX_VERSION "\n"},
        {"--helpful", 2, "usage: tgahex INPUT.tga OUTPUT.hex\nTry 'tgahex --help'.\n"},
    };
    if (running_under_wine()) cases.push_back({"/?", 0, "usage: tgahex INPUT.tga OUTPUT.hex\nConverts a TGA image"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRun run = run_tgahex({c.argument});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output.substr(0, c.output_start.size()), c.output_start);
        if (c.status != 0 || c.argument == "--version") {
            EXPECT_EQ(run.output, c.output_start);
        }
    }
}

TEST(Refuse, OutputThatIsTheInputImage) {
    const std::string dir = make_test_directory();
    const std::vector<std::uint8_t> image = encode_tga(make_test_card(16, 2), tga_form(2, 24));
    ASSERT_TRUE(write_bytes(dir + "in.tga", image));
    fs::create_hard_link(dir + "in.tga", dir + "hard-link.tga");
    std::vector<std::string> spellings = {dir + "in.tga", dir + "./in.tga", dir + "../" + fs::path(dir).parent_path().filename().string() + "/in.tga",
                                          dir + "hard-link.tga"};
    if (running_under_wine()) {
        // Windows spellings: another case, and backslashes.
        spellings.push_back(dir + "IN.TGA");
        std::string backslashed = dir + "in.tga";
        for (char& c : backslashed) {
            if (c == '/') c = '\\';
        }
        spellings.push_back(backslashed);
        spellings.push_back("Z:" + backslashed);  // wine's drive for the Unix root
    } else {
        fs::create_symlink("in.tga", dir + "symlink.tga");
        spellings.push_back(dir + "symlink.tga");
    }
    for (const std::string& output : spellings) {
        SCOPED_TRACE(output);
        const ProgramRun run = run_tgahex({dir + "in.tga", output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\nrefusing to write " + output + ": it is the input image\n");
        EXPECT_EQ(read_text(dir + "in.tga"), std::string(image.begin(), image.end()));
    }
}

// ---------------------------------------------------------------------------
// Output failures are reported, never taken for success.

TEST(OutputFailure, CannotBeOpened) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    fs::create_directory(dir + "a directory");
    struct Case {
        std::string path;
        const char* reason;  // the same words on Windows as on Linux
    };
    const Case cases[] = {
        {dir + "missing/out.hex", "No such file or directory"},
        {dir + "a directory", "Is a directory"},
        {dir + "in.tga/out.hex", "Not a directory"},
        {dir + std::string(300, 'n') + ".hex", "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProgramRun run = run_tgahex({dir + "in.tga", c.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\ncouldn't open " + c.path + " for writing: " + c.reason + "\n");
    }
}

// The system's words for what an ordinary user may not do, shown by running
// the programs as nobody where the tests run as root.
TEST(OutputFailure, AnUnprivilegedUserHearsWhyNot) {
    if (running_under_wine() || geteuid() != 0 || !command_installed("setpriv")) GTEST_SKIP() << "needs root, setpriv and the Linux build";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    ASSERT_TRUE(write_text(dir + "in.hex", reference_hex(make_test_card(16, 2))));
    fs::create_directory(dir + "closed");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir + "closed", fs::perms::owner_all);
    ASSERT_TRUE(write_bytes(dir + "private.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    fs::permissions(dir + "private.tga", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_text(dir + "private.hex", reference_hex(make_test_card(16, 2))));
    fs::permissions(dir + "private.hex", fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::uint8_t> picture = encode_tga(make_noise_picture(16, 2, 3), tga_form(2, 24));
    ASSERT_TRUE(write_bytes(dir + "picture.tga", picture));
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    struct Case {
        std::string command;
        std::string console;
    };
    const Case cases[] = {
        {tgahex_command({dir + "in.tga", dir + "out.hex"}), "tga 16 2 24\ncouldn't open " + dir + "out.hex for writing: Permission denied\n"},
        {tgahex_command({dir + "in.tga", dir + "closed/out.hex"}),
         "tga 16 2 24\ncouldn't open " + dir + "closed/out.hex for writing: Permission denied\n"},
        {tgahex_command({dir + "private.tga", dir + "closed/out.hex"}),
         "couldn't load TGA " + dir + "private.tga\n" + dir + "private.tga: Permission denied\n"},
        {hexpreview_command({dir + "private.hex", "16", dir + "closed/out.png"}), "couldn't read " + dir + "private.hex: Permission denied\n"},
        {hexpreview_command({dir + "in.hex", "16", dir + "closed/out.png"}),
         "preview 16 2\ncouldn't open " + dir + "closed/out.png for writing: Permission denied\n"},
        // A file that cannot be opened for writing is still named for what
        // it is: the input, or a picture.
        {tgahex_command({dir + "in.tga", dir + "in.tga"}), "tga 16 2 24\nrefusing to write " + dir + "in.tga: it is the input image\n"},
        {tgahex_command({dir + "in.tga", dir + "picture.tga"}),
         "tga 16 2 24\nrefusing to write " + dir + "picture.tga: it holds a picture, not a hex load file\n"},
        {hexpreview_command({dir + "in.hex", "16", dir + "picture.tga"}),
         "refusing to write " + dir + "picture.tga: it holds a picture that hexpreview did not write\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramRun run = run_shell(as_nobody + c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.console);
    }
    EXPECT_FALSE(file_exists(dir + "out.hex"));
    EXPECT_EQ(read_text(dir + "picture.tga"), std::string(picture.begin(), picture.end()));
}

// Paths beyond Windows' old limit of 260 characters work on both systems.
TEST(Convert, PathsLongerThanTwoHundredSixtyCharacters) {
    std::string dir = make_test_directory();
    for (int level = 0; level < 3; ++level) dir += std::string(100, static_cast<char>('a' + level)) + "/";
    fs::create_directories(dir);
    const std::string input = dir + "picture.tga";
    const std::string output = dir + "picture.hex";
    ASSERT_GT(output.size(), 300u);
    const TestPicture picture = make_test_card(32, 3);
    ASSERT_TRUE(write_bytes(input, encode_tga(picture, tga_form(2, 24))));
    const ProgramRun run = run_tgahex({input, output});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(32, 3, 24));
    EXPECT_EQ(read_text(output), reference_hex(picture));
    // A second conversion over the first output, and the same-file check,
    // on the long names too.
    EXPECT_EQ(run_tgahex({input, output}).status, 0);
    EXPECT_EQ(run_tgahex({input, input}).status, 1);
}

// A new output is made as any new file: read and write for everyone, less
// the caller's umask, also when it is made through a link that points to
// where it does not exist yet.
TEST(Convert, NewOutputsTakeTheUmasksPermissions) {
    if (running_under_wine()) GTEST_SKIP() << "permissions and the umask are POSIX";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "reference.hex"}).status, 0);
    struct Case {
        const char* name;
        const char* umask;
        fs::perms permissions;
        bool through_link;
    };
    const fs::perms read_write_all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                                     fs::perms::others_read | fs::perms::others_write;
    const fs::perms read_write_owner_read_group = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const Case cases[] = {
        {"umask_000", "000", read_write_all, false},
        {"umask_027", "027", read_write_owner_read_group, false},
        {"umask_000_dangling_link", "000", read_write_all, true},
        {"umask_027_dangling_link", "027", read_write_owner_read_group, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = dir + c.name + ".hex";
        std::string output = made;
        if (c.through_link) {
            output = dir + c.name + "-link.hex";
            fs::create_symlink(fs::path(made).filename(), output);
        }
        const ProgramRun run = run_shell(std::string("umask ") + c.umask + "; " + tgahex_command({dir + "in.tga", output}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_text(made), read_text(dir + "reference.hex"));
        EXPECT_EQ(fs::status(made).permissions(), c.permissions);
        if (c.through_link) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(output)));
        }
    }
}

// Windows will not let the C library's "w" replace a hidden or system file;
// the output is emptied and rewritten whatever its attributes.
TEST(Convert, OverAHiddenSystemFile) {
    if (!running_under_wine()) GTEST_SKIP() << "file attributes are a Windows thing";
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(16, 2);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, tga_form(2, 24))));
    ASSERT_TRUE(write_text(dir + "out.hex", "an older picture"));
    ASSERT_EQ(run_shell(wine_command() + " cmd /c attrib +h +s " + shell_quote(dir + "out.hex")).status, 0);
    const ProgramRun run = run_tgahex({dir + "in.tga", dir + "out.hex"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture));
}

// On a Windows console the lines are written as UTF-16, so that any path
// shows as typed whatever the console's code page.
TEST(Console, PathsShowAsTypedOnAWindowsConsole) {
    if (!running_under_wine()) GTEST_SKIP() << "a Windows console; Linux writes the bytes as they are";
    if (!command_installed("script")) GTEST_SKIP() << "needs script(1) for a terminal";
    const std::string dir = make_test_directory();
    // A name relative to the test's directory keeps the line within the
    // console's 80 columns, where it would wrap.
    const std::string missing = "\xE7\x94\xBB\xE5\x83\x8F-\xC3\xA4.tga";  // 画像-ä.tga
    for (const char* code_page : {"65001", "1252", "437", "932"}) {
        SCOPED_TRACE(code_page);
        const std::string session =
            wine_command() + " cmd /c 'chcp " + code_page + " >nul & " + windows_executable("tgahex") + " " + missing + " out.hex'";
        // script(1) gives the session a terminal, which wine makes a console.
        const ProgramRun run = run_shell("cd " + shell_quote(dir) + " && script -qec " + shell_quote(session) +
                                         " /dev/null | sed 's/\\x1b\\[[?0-9;]*[a-zA-Z]//g' | tr -d '\\r'");
        EXPECT_EQ(run.output, "couldn't load TGA " + missing + "\n" + missing + ": No such file or directory\n");
    }
}

TEST(OutputFailure, FullDeviceFailsWithStatusMinusOne) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    const std::string dir = make_test_directory();
    for (int height : {1, 400}) {  // a write that fails at the flush, and one long before it
        ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(1024, height, 3), tga_form(2, 24))));
        const ProgramRun run = run_tgahex({dir + "in.tga", "/dev/full"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, tga_line(1024, height, 24) + "couldn't write /dev/full: No space left on device\n");
    }
}

// ---------------------------------------------------------------------------
// Names that Windows reads its own way, and their Linux counterparts.

// --help gives the status of a failed write as the platform's shell shows
// -1: %errorlevel% on Windows, $? in a POSIX shell.
TEST(CommandLine, HelpGivesTheWriteFailureStatusAsTheShellShowsIt) {
    const ProgramRun run = run_tgahex({"--help"});
    const std::string status = running_under_wine() ? "-1" : "255";
    EXPECT_NE(run.output.find("\nExit status: 0 converted, 1 refused, 2 usage error, " + status + " writing failed.\n"), std::string::npos)
        << run.output;
}

// A name ending in a separator can only be a directory's, as Linux says for
// x.hex/, whether a file of that name is there or not.
TEST(OutputFailure, NameEndingInASeparator) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    const std::string separator = running_under_wine() ? "\\" : "/";
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir + "x.hex" + separator, "Is a directory"},
        {dir + "in.tga" + separator, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = run_tgahex({dir + "in.tga", c.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\ncouldn't open " + c.path + " for writing: " + c.reason + "\n");
    }
    EXPECT_FALSE(file_exists(dir + "x.hex"));
}

// The characters that no Windows file name may hold are named in the reason
// (Linux allows them all).
TEST(OutputFailure, CharactersThatWindowsForbids) {
    if (!running_under_wine()) GTEST_SKIP() << "Linux allows these characters in names";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    struct Case {
        char character;
        std::string words;  // what the refusal names
    };
    std::vector<Case> cases;
    for (const char character : std::string("*?<>|:\"")) cases.push_back({character, std::string(1, character)});
    cases.push_back({'\t', "a TAB"});
    cases.push_back({'\x1b', "a control character"});
    for (const Case& c : cases) {
        const std::string output = dir + "a" + c.character + "b.hex";
        SCOPED_TRACE(output);
        const ProgramRun run = run_tgahex({dir + "in.tga", output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\ncouldn't open " + output + " for writing: a Windows file name cannot hold " + c.words + "\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A link to a file that does not exist yet makes that file, and the link
// stays, as the manual page says; on Windows it is refused, and nothing is
// made.
TEST(Convert, ADanglingLinkAsTheOutput) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(16, 2);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, tga_form(2, 24))));
    fs::create_directory(dir + "folder");
    fs::create_symlink("folder/target.hex", dir + "link.hex");
    const ProgramRun run = run_tgahex({dir + "in.tga", dir + "link.hex"});
    if (running_under_wine()) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "tga 16 2 24\ncouldn't open " + dir +
                                  "link.hex for writing: it is a link to a file that does not exist, which Windows does not make through a link\n");
        EXPECT_FALSE(file_exists(dir + "folder/target.hex"));
    } else {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "tga 16 2 24\n");
        EXPECT_EQ(read_text(dir + "folder/target.hex"), reference_hex(picture));
    }
    EXPECT_TRUE(fs::is_symlink(dir + "link.hex"));
}

// A file reached through the system's namespaces is a file like any other:
// \\.\ before a drive is not a device, and GLOBALROOT\DosDevices\Z: is the
// drive with its colon. Each is written when it exists and when it does not.
TEST(Convert, FilesThroughTheWindowsNamespaces) {
    if (!running_under_wine()) GTEST_SKIP() << "the namespaces are Windows'";
    const std::string dir = make_test_directory();
    const TestPicture picture = make_test_card(16, 2);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, tga_form(2, 24))));
    std::string backslashed = dir;
    for (char& c : backslashed) {
        if (c == '/') c = '\\';
    }
    for (const std::string prefix : {"\\\\.\\Z:", "\\\\?\\GLOBALROOT\\DosDevices\\Z:", "\\\\?\\Z:"}) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(prefix + (existing ? " existing" : " new"));
            fs::remove(dir + "out.hex");
            if (existing) {
                ASSERT_TRUE(write_text(dir + "out.hex", "older records"));
            }
            const std::string output = prefix + backslashed + "out.hex";
            const ProgramRun run = run_tgahex({dir + "in.tga", output});
            if (run.status != 0 && prefix.find("GLOBALROOT") != std::string::npos) {
                // Wine finds no file through GLOBALROOT, not even an input:
                // the system's answer, not a refusal of the colon.
                EXPECT_EQ(run.output, "tga 16 2 24\ncouldn't open " + output + " for writing: No such file or directory\n");
                EXPECT_EQ(read_text(dir + "out.hex"), existing ? "older records" : "");
                continue;
            }
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "tga 16 2 24\n");
            EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture));
        }
    }
}

// A device name stays the device at any length of the path before it: NUL
// takes the records, and as the input it is not a regular file.
TEST(Convert, DeviceNameAtTheEndOfALongPath) {
    if (!running_under_wine()) GTEST_SKIP() << "NUL.hex is an ordinary name on Linux";
    const std::string short_dir = make_test_directory();
    std::string long_dir = short_dir;
    for (int level = 0; level < 3; ++level) long_dir += std::string(100, static_cast<char>('a' + level)) + "/";
    fs::create_directories(long_dir);
    ASSERT_TRUE(write_bytes(short_dir + "in.tga", encode_tga(make_test_card(16, 2), tga_form(2, 24))));
    for (const std::string& dir : {short_dir, long_dir}) {
        for (const char* device : {"NUL.hex", "nul"}) {
            const std::string path = dir + device;
            SCOPED_TRACE(path);
            const ProgramRun output = run_tgahex({short_dir + "in.tga", path});
            EXPECT_EQ(output.status, 0);
            EXPECT_EQ(output.output, "tga 16 2 24\n");
            const ProgramRun input = run_tgahex({path, short_dir + "out.hex"});
            EXPECT_EQ(input.status, 1);
            EXPECT_EQ(input.output, "couldn't load TGA " + path + "\nit is not a regular file, so its size cannot be checked before reading\n");
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(long_dir), fs::directory_iterator()), 0);
    EXPECT_FALSE(file_exists(short_dir + "out.hex"));
}

// A short relative name whose full path passes 260 characters. The folder
// itself stays under that length: no Windows (nor wine) takes a longer
// current directory without the long-path registry setting.
TEST(Convert, RelativeNameWhoseFullPathIsLong) {
    std::string dir = make_test_directory();
    constexpr std::size_t kFolderLength = 230;
    if (dir.size() + 1 >= kFolderLength) GTEST_SKIP() << "the test directory is too deep already";
    dir += std::string(kFolderLength - dir.size(), 'f') + "/";
    fs::create_directories(dir);
    const TestPicture picture = make_test_card(32, 3);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, tga_form(2, 24))));
    const std::string output = std::string(60, 'o') + ".hex";
    ASSERT_GT(dir.size() + output.size(), 260u);
    const ProgramRun run = run_shell("cd " + shell_quote(dir) + " && " + tgahex_command({"in.tga", output}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(32, 3, 24));
    EXPECT_EQ(read_text(dir + output), reference_hex(picture));
    EXPECT_EQ(run_shell("cd " + shell_quote(dir) + " && " + tgahex_command({output, "in.tga"})).status, 1);
}

}  // namespace
