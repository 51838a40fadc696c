// End-to-end tests of hexpreview: round trips through tgahex, PNGs checked
// by an independent decoder, and damaged files refused line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "stored_png.h"
#include "tga_writer.h"

namespace {

// A picture whose pixels pack to every byte value in turn.
TestPicture every_byte_value_picture() {
    // 256 bytes at width 32 make 8 rows, or 16 records, so each packed value passes through both
    // programs.
    std::vector<std::uint8_t> bytes(256);
    for (int value = 0; value < 256; ++value) bytes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    return picture_of_packed_bytes(bytes, 32);
}

// The size is taken from the picture; the name serves only to tell the cases apart in a failure.
struct RoundTrip {
    const char* name;
    TestPicture picture;
};

TEST(HexPreview, RoundTripsThroughTgahexAndShowsThePixels) {
    const std::string dir = make_test_directory();
    // Asked once, ahead of the loop: without Pillow the TGA round trips and the PNG's console line
    // are still checked, and only the decoding is left out.
    const bool check_png = pillow_installed();
    const RoundTrip cases[] = {
        {"test_card", make_test_card(48, 30)},
        {"noise", make_noise_picture(64, 9, 5)},
        {"one_record", make_noise_picture(16, 1, 6)},
        {"every_byte_value", every_byte_value_picture()},
        // The tallest picture that a TGA holds.
        {"tallest_tga", make_noise_picture(16, 32767, 7)},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.picture.width;
        const int height = c.picture.height;
        const std::string size = std::to_string(width) + " " + std::to_string(height);
        ASSERT_TRUE(write_bytes(dir + "picture.tga", encode_tga(c.picture, TgaForm{})));
        // first.hex is the reference for this case: both previews are made from it, and the TGA
        // must convert back to it.
        ASSERT_EQ(run_tgahex({dir + "picture.tga", dir + "first.hex"}).status, 0);

        const ProgramRun tga = run_hexpreview({dir + "first.hex", std::to_string(width), dir + "preview.tga"});
        EXPECT_EQ(tga.status, 0);
        EXPECT_EQ(tga.output, "preview " + size + "\n");
        EXPECT_EQ(tga.errors, "");
        ASSERT_EQ(run_tgahex({dir + "preview.tga", dir + "second.hex"}).status, 0);
        // Equal texts show that widening a byte to a 24-bit pixel and packing it again loses
        // nothing.
        EXPECT_EQ(read_text(dir + "second.hex"), read_text(dir + "first.hex"));

        // The extension in capitals must select the PNG writer as well.
        const ProgramRun png = run_hexpreview({dir + "first.hex", std::to_string(width), dir + "preview.PNG"});
        EXPECT_EQ(png.status, 0);
        EXPECT_EQ(png.output, "preview " + size + "\n");
        if (!check_png) continue;
        // The expected RGB bytes, widened here from the records' bytes.
        const TestPicture shown = picture_of_packed_bytes(record_bytes(read_text(dir + "first.hex")), width);
        std::vector<std::uint8_t> rgb;
        // The picture holds blue, green, red and a fourth byte for each pixel; Pillow's tobytes
        // gives red, green, blue, so the order is turned round and the fourth byte dropped.
        for (std::size_t i = 0; i < shown.bgra.size(); i += 4) rgb.insert(rgb.end(), {shown.bgra[i + 2], shown.bgra[i + 1], shown.bgra[i]});
        ASSERT_TRUE(write_bytes(dir + "expected.rgb", rgb));
        // Python exits with 0 only if mode, size and every pixel byte match. The script stands in
        // double quotes for the shell, which leaves single quotes free for its strings; the paths
        // stand in single quotes, so the test directory's name must not contain one.
        const std::string check =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "im.load(); sys.exit(0 if im.mode == 'RGB' and im.size == (" +
            std::to_string(width) + ", " + std::to_string(height) + ") and im.tobytes() == open(sys.argv[2], 'rb').read() else 1)\" '" + dir +
            "preview.PNG' '" + dir + "expected.rgb'";
        EXPECT_EQ(std::system(check.c_str()), 0) << "Pillow does not read the PNG as the expected picture";
    }
    // Comes last, so the round trips have run by the time the test is marked as skipped.
    if (!check_png) GTEST_SKIP() << "PNGs not checked: Debian's python3-pil is not installed";
}

TEST(HexPreview, AnyWidthThatDividesTheBytesAndBareLineFeeds) {
    const std::string dir = make_test_directory();
    // 32 x 2 is 64 bytes, four records; the widths tried below divide 64 but are not the picture's
    // own.
    ASSERT_TRUE(write_bytes(dir + "picture.tga", encode_tga(make_noise_picture(32, 2, 9), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "picture.tga", dir + "crlf.hex"}).status, 0);
    std::string lf = read_text(dir + "crlf.hex");
    // Erases only the carriage return. The line feed moves into its place, so the next search
    // finds the following line's end and the loop stops when no pair is left.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    ASSERT_TRUE(write_text(dir + "lf.hex", lf));
    for (const char* width : {"1", "8", "64"}) {
        const ProgramRun run = run_hexpreview({dir + "lf.hex", width, dir + "out.tga"});
        EXPECT_EQ(run.status, 0);
        // The height follows from the width: 64 / 1, 64 / 8 and 64 / 64 give 64, 8 and 1 rows.
        EXPECT_EQ(run.output, "preview " + std::string(width) + " " + std::to_string(64 / std::atoi(width)) + "\n");
        // The same picture, to the last record's last byte, as from CR LF.
        ASSERT_EQ(run_hexpreview({dir + "crlf.hex", width, dir + "crlf.tga"}).status, 0);
        EXPECT_TRUE(read_text(dir + "out.tga") == read_text(dir + "crlf.tga")) << "width " << width;
    }
}

// Takes the line by value, so the caller's line1 to line3 stay intact for the other cases. The
// index counts from 0 and must lie inside the line.
std::string with_character(std::string line, std::size_t at, char c) {
    line[at] = c;
    return line;
}

// The name is also the input's file name, so it must be unique and fit for a path. The text is the
// whole file; the test adds the path in front of the message and the line feed after it.
struct Damage {
    const char* name;
    std::string text;
    const char* message;  // the expected line after "PATH: "
};

TEST(HexPreview, RefusesDamagedFilesNamingTheLine) {
    const std::string dir = make_test_directory();
    // Sixteen data bytes of three characters each, 48 in all. With the 13 characters of the head
    // that is the 61 of a record, to which CR LF adds two.
    const std::string data = " 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";
    // The address counts bytes, so it rises by 0x10 from one record to the next.
    const std::string line1 = "+ 10 00000000" + data + "\r\n";
    const std::string line2 = "+ 10 00000010" + data + "\r\n";
    const std::string line3 = "+ 10 00000020" + data + "\r\n";
    std::string lower = line2;
    lower[20] = 'a';
    // In a line, characters 2 and 3 are the count, 5 to 12 the address, and data byte n, counted
    // from 1, has its space at 13 + 3 * (n - 1). Index 19 is thus the space of byte 3, and 60 the
    // second digit of byte 16. The lengths quoted leave out the line end: one byte too many gives
    // 61 + 3 = 64, and a second carriage return counts as a character, giving 62. A line of 5000
    // characters is refused without its length.
    const Damage cases[] = {
        {"not_hex", line1 + "+ 10 00000010 00 11 22 3G 44 55 66 77 88 99 AA BB CC DD EE FF\r\n" + line3,
         "line 2: data byte 4 is not a space and two hex digits"},
        {"lower_case", line1 + "+ 10 00000010 00 11 22 33 44 55 66 77 88 99 aa BB CC DD EE FF\r\n",
         "line 2: data byte 11 is not a space and two hex digits"},
        {"wrong_count", "+ 0F 00000000" + data + "\r\n", "line 1: wrong byte count 0F (records hold 10)"},
        {"count_not_hex", "+ 1O 00000000" + data + "\r\n", "line 1: the byte count is not hex"},
        {"address_not_hex", line1 + "+ 10 0000001x" + data + "\r\n", "line 2: the address is not hex"},
        {"address_out_of_sequence", line1 + line3, "line 2: address 00000020 out of sequence (expected 00000010)"},
        {"first_address_not_zero", line2, "line 1: address 00000010 out of sequence (expected 00000000)"},
        {"line_too_long", line1 + "+ 10 00000010" + data + " 00\r\n", "line 2: line too long (64 characters; a record is 61)"},
        {"line_too_short", line1 + "+ 10 00000010" + data.substr(0, 45) + "\r\n", "line 2: line too short (58 characters; a record is 61)"},
        {"ends_inside_a_record", line1 + line2 + line3.substr(0, 40), "line 3: the file ends inside a record (no line end)"},
        {"ends_before_line_feed", line1 + line2.substr(0, 62), "line 2: the file ends inside a record (no line end)"},
        {"blank_line_after_last", line1 + line2 + "\r\n", "line 3: line too short (0 characters; a record is 61)"},
        {"carriage_return_twice", line1 + "+ 10 00000010" + data + "\r\r\n", "line 2: line too long (62 characters; a record is 61)"},
        {"not_a_record", "- 10 00000000" + data + "\r\n", "line 1: not a record (it must start with \"+ 10 \")"},
        {"very_long_line", std::string(5000, 'F') + "\r\n", "line 1: line too long (a record is 61 characters)"},
        {"second_character_not_a_space", "+x10 00000000" + data + "\r\n", "line 1: not a record (it must start with \"+ 10 \")"},
        {"fifth_character_not_a_space", line1 + "+ 10x00000010" + data + "\r\n", "line 2: not a record (it must start with \"+ 10 \")"},
        {"data_byte_without_its_space", line1 + with_character(line2, 19, '0'), "line 2: data byte 3 is not a space and two hex digits"},
        // The characters on either side of the digits' ranges.
        {"slash_before_0", with_character(line1, 14, '/') + line2, "line 1: data byte 1 is not a space and two hex digits"},
        {"colon_after_9", line1 + with_character(line2, 60, ':'), "line 2: data byte 16 is not a space and two hex digits"},
        {"at_sign_before_A", with_character(line1, 3, '@'), "line 1: the byte count is not hex"},
        {"G_after_F", line1 + with_character(line2, 12, 'G'), "line 2: the address is not hex"},
        {"backquote_before_a", line1 + with_character(line2, 33, '`'), "line 2: data byte 7 is not a space and two hex digits"},
        {"g_after_f", line1 + line2 + with_character(line3, 41, 'g'), "line 3: data byte 10 is not a space and two hex digits"},
        // A record ended by a bare LF has its head checked as one ended by
        // CR LF does: its address and its count.
        {"bare_line_feed_address_out_of_sequence", line1 + "+ 10 00000030" + data + "\n" + line3,
         "line 2: address 00000030 out of sequence (expected 00000010)"},
        {"bare_line_feed_wrong_count", line1 + "+ 0F 00000010" + data + "\n" + line3, "line 2: wrong byte count 0F (records hold 10)"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + c.name + ".hex";
        ASSERT_TRUE(write_text(input, c.text));
        // Width 16 divides any whole number of records, so the width cannot be the reason for a
        // refusal.
        const ProgramRun run = run_hexpreview({input, "16", dir + "out.png"});
        EXPECT_EQ(run.status, 1);
        // The whole output is compared, so a second message after the first damaged line would
        // fail the case.
        EXPECT_EQ(run.output, input + ": " + c.message + "\n");
        // The cases share one output path, which must still be free after each of them: a damaged
        // file leaves no partial preview behind.
        EXPECT_FALSE(file_exists(dir + "out.png"));
    }
}

TEST(HexPreview, UsageErrors) {
    const std::string dir = make_test_directory();
    const std::string hex = "+ 10 00000000 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
    // Two records, 32 bytes: 16 divides them, 7 does not.
    ASSERT_TRUE(write_text(dir + "in.hex", hex + "+ 10 00000010 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n"));
    // The rows with three arguments have one thing wrong each, so none is refused for a reason
    // meant for another. 99999999999 is a number, but one beyond the range of an int.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir + "in.hex"},
        {dir + "in.hex", "16"},
        {dir + "in.hex", "0", dir + "out.tga"},
        {dir + "in.hex", "-16", dir + "out.tga"},
        {dir + "in.hex", "16px", dir + "out.tga"},
        {dir + "in.hex", "", dir + "out.tga"},
        {dir + "in.hex", "99999999999", dir + "out.tga"},
        {dir + "in.hex", "7", dir + "out.tga"},
        {dir + "in.hex", "16", dir + "out.bmp"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : "too few arguments");
        const ProgramRun run = run_hexpreview(arguments);
        EXPECT_EQ(run.status, 2);
        // Only the start is compared here; the lines after the usage line have tests of their own
        // below.
        EXPECT_EQ(run.output.rfind("usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png|OUTPUT.bin|OUTPUT.h\n", 0), 0u) << run.output;
        EXPECT_FALSE(file_exists(dir + "out.tga"));
        EXPECT_FALSE(file_exists(dir + "out.bmp"));
    }
}

// Every usage error ends by pointing to --help; a fourth path (a glob) is
// named and nothing is read or written.
TEST(HexPreview, UsageErrorsPointToHelpAndExtraOperandsAreRefused) {
    const std::string dir = make_test_directory();
    const std::string hex = "+ 10 00000000 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
    ASSERT_TRUE(write_text(dir + "in.hex", hex));
    // Stands for a file that a glob would have put on the command line; its text must survive each
    // case.
    ASSERT_TRUE(write_text(dir + "b.tga", "an earlier preview"));
    const std::string usage = "usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png|OUTPUT.bin|OUTPUT.h\n";
    const std::string try_help = "Try 'hexpreview --help'.\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // With two operands too many only the first is named, so the last two rows expect the same
    // output. The row with too few arguments has no line between the usage and the pointer to
    // help.
    const Case cases[] = {
        {{dir + "in.hex"}, usage + try_help},
        {{dir + "in.hex", "0", dir + "out.tga"}, usage + "WIDTH must be a positive whole number\n" + try_help},
        {{dir + "in.hex", "16", dir + "out.tga", dir + "b.tga"}, usage + "hexpreview: extra operand '" + dir + "b.tga'\n" + try_help},
        {{dir + "in.hex", "16", dir + "out.tga", dir + "b.tga", dir + "c.tga"}, usage + "hexpreview: extra operand '" + dir + "b.tga'\n" + try_help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        const ProgramRun run = run_hexpreview(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(file_exists(dir + "out.tga"));
        EXPECT_EQ(read_text(dir + "b.tga"), "an earlier preview");
    }
}

// A TGA preview is stored top row first, with the origin bit set, so that a
// viewer that shows rows in stored order shows it the right way up too.
TEST(HexPreview, TgaPreviewsAreStoredTopRowFirst) {
    const std::string dir = make_test_directory();
    // 16 x 2: red top left, green top right, blue bottom left, white bottom
    // right.
    std::vector<std::uint8_t> bytes(32, 0x00);
    // Index 15 ends the first row of 16 and index 16 starts the second. Four different corners
    // tell the possible mistakes apart: upside down would put blue at the top left, mirrored would
    // put green there.
    bytes[0] = 0xE0;
    bytes[15] = 0x18;
    bytes[16] = 0x07;
    bytes[31] = 0xFF;
    const TestPicture picture = picture_of_packed_bytes(bytes, 16);
    // The records come from reference_hex, so tgahex has no part in this test.
    ASSERT_TRUE(write_text(dir + "in.hex", reference_hex(picture)));
    ASSERT_EQ(run_hexpreview({dir + "in.hex", "16", dir + "preview.tga"}).status, 0);
    std::string pixels;
    std::string rgb;
    for (std::size_t i = 0; i < picture.bgra.size(); i += 4) {
        // Two copies of the same pixels: blue, green, red as a TGA stores them, and red, green,
        // blue as ImageMagick's rgb: format writes them. The fourth byte goes into neither.
        pixels.append(picture.bgra.begin() + static_cast<long>(i), picture.bgra.begin() + static_cast<long>(i) + 3);
        rgb += {static_cast<char>(picture.bgra[i + 2]), static_cast<char>(picture.bgra[i + 1]), static_cast<char>(picture.bgra[i])};
    }
    // The image ID is hexpreview's mark and the CRC-32 of the pixels, 19
    // bytes.
    char check[10];
    // A space and eight digits, with the terminating zero, fill the 10 bytes of check. Ten letters
    // of "hexpreview" and these nine characters make the 19 of the image ID.
    std::snprintf(check, sizeof check, " %08X", static_cast<unsigned>(bitwise_crc32(pixels, 0, pixels.size())));
    // The length 18 is passed because the header contains zero bytes, at which a plain C string
    // would end. In order: ID length 0x13, type 2 for uncompressed true color, width 0x10 at
    // offset 12, height 2 at offset 14, 0x18 for 24 bits a pixel, and 0x20 for the origin at the
    // top.
    const std::string expected = std::string("\x13\0\2\0\0\0\0\0\0\0\0\0\x10\0\2\0\x18\x20", 18) + "hexpreview" + check + pixels;
    EXPECT_TRUE(read_text(dir + "preview.tga") == expected) << "not 24-bit, top row first, origin bit set";

    // The comparison byte for byte needs no other program, so it has already been made when the
    // test is skipped here.
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick 6 shows a bottom-first TGA upside down; this one it reads
    // the right way up, and converts to a PNG the right way up.
    ASSERT_EQ(run_shell("convert " + shell_quote(dir + "preview.tga") + " -depth 8 rgb:" + shell_quote(dir + "read.rgb")).status, 0);
    EXPECT_TRUE(read_text(dir + "read.rgb") == rgb) << "ImageMagick reads the TGA preview upside down or mirrored";
    // The second convert reads the PNG back to raw pixels; joined by &&, a failure of either one
    // shows in the status.
    ASSERT_EQ(run_shell("convert " + shell_quote(dir + "preview.tga") + " " + shell_quote(dir + "preview.png") + " && convert " +
                        shell_quote(dir + "preview.png") + " -depth 8 rgb:" + shell_quote(dir + "png.rgb"))
                  .status,
              0);
    EXPECT_TRUE(read_text(dir + "png.rgb") == rgb) << "ImageMagick's PNG of the TGA preview is upside down or mirrored";
}

// The second line says what is wrong, and WIDTH is a plain decimal number
// from 1 to 2147483647.
TEST(HexPreview, UsageErrorsSayWhatIsWrong) {
    const std::string dir = make_test_directory();
    const std::string record = " 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
    ASSERT_TRUE(write_text(dir + "in.hex", "+ 10 00000000" + record + "+ 10 00000010" + record));
    const std::string usage = "usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png|OUTPUT.bin|OUTPUT.h\n";
    const std::string try_help = "Try 'hexpreview --help'.\n";
    const std::string not_a_width = usage + "WIDTH must be a positive whole number\n" + try_help;
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // 2147483647 is read as a number and fails only because it does not divide 32; one more is no
    // longer accepted as a width at all. "+16" and " 16" are refused although strtol would take
    // both, so the digits must stand alone.
    const Case cases[] = {
        {{dir + "in.hex", "16"}, usage + try_help},
        {{dir + "in.hex", "-16", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "16px", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "+16", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", " 16", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "0", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "2147483648", dir + "out.tga"}, not_a_width},
        {{dir + "in.hex", "2147483647", dir + "out.tga"}, usage + "WIDTH 2147483647 does not divide the 32 bytes of the file\n" + try_help},
        {{dir + "in.hex", "7", dir + "out.tga"}, usage + "WIDTH 7 does not divide the 32 bytes of the file\n" + try_help},
        {{dir + "in.hex", "16", dir + "out.bmp"}, usage + "the output must end in .tga, .png, .bin or .h\n" + try_help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 2 ? "WIDTH \"" + c.arguments[1] + "\", " + c.arguments[2] : "too few arguments");
        const ProgramRun run = run_hexpreview(c.arguments);
        EXPECT_EQ(run.status, 2);
        // Compared in full, which fixes the order of the lines as well: usage, the reason if there
        // is one, then the pointer to help.
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(file_exists(dir + "out.tga"));
        EXPECT_FALSE(file_exists(dir + "out.bmp"));
        // Each row on its own: a picture that one wrongly wrote fails only it.
        std::filesystem::remove(dir + "out.tga");
        // Removing a file that does not exist is no error, so nothing needs to be checked first.
        std::filesystem::remove(dir + "out.bmp");
    }
}

// A TGA's sizes are signed 16-bit numbers: a preview wider or taller than
// 32767 is refused with the advice to write a PNG, which holds it.
TEST(HexPreview, TgaPreviewsStopAt32767PixelsAndPngsDoNot) {
    const std::string dir = make_test_directory();
    struct Case {
        const char* name;
        std::size_t bytes;  // in the hex file
        long width;
        const char* output;
        std::string console;
    };
    // The byte counts are multiples of 16, so they fill whole records: 32767 * 16 bytes are 32767
    // records, and 32768 bytes are 2048. Both limits are tried from just outside, with one row too
    // wide by one pixel and one too tall by one. The last two rows use the same data and width,
    // and only the output's extension decides between refusal and success.
    const Case cases[] = {
        {"widest_tga", std::size_t{32767} * 16, 32767, "widest.tga", "preview 32767 16\n"},
        {"one_wider", 32768, 32768, "wide.tga", "a 32768 x 1 picture is too large for a TGA (at most 32767 x 32767); write a PNG\n"},
        {"one_taller", 32768, 1, "tall.tga", "a 1 x 32768 picture is too large for a TGA (at most 32767 x 32767); write a PNG\n"},
        {"far_wider", 40000, 40000, "far.tga", "a 40000 x 1 picture is too large for a TGA (at most 32767 x 32767); write a PNG\n"},
        {"far_wider_png", 40000, 40000, "far.png", "preview 40000 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(c.bytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        const std::string input = dir + c.name + ".hex";
        // Built at width 16 whatever the case's width is: the records carry addresses but no
        // width, so the picture's shape comes from the argument alone.
        ASSERT_TRUE(write_text(input, reference_hex(picture_of_packed_bytes(bytes, 16))));
        const std::string output = dir + c.output;
        const ProgramRun run = run_hexpreview({input, std::to_string(c.width), output});
        // The expected console line decides the outcome too, so a case needs no separate field for
        // it. A picture too large for the format is status 1, not a usage error.
        const bool accepted = c.console.rfind("preview ", 0) == 0;
        EXPECT_EQ(run.status, accepted ? 0 : 1);
        EXPECT_EQ(run.output, c.console);
        if (!accepted) {
            EXPECT_FALSE(file_exists(output));
            continue;
        }
        // The size fields: little-endian 16 bits at 12 and 14 in a TGA,
        // big-endian 32 bits at 16 and 20 in a PNG's header chunk.
        const std::string file = read_text(output);
        const std::uint64_t height = c.bytes / static_cast<std::uint64_t>(c.width);
        // Builds the number from its most significant byte down, which is the first in a
        // big-endian field and the last in a little-endian one. For width 32767 a TGA holds FF 7F
        // at offset 12: 7F is read first, then FF, giving 0x7FFF. The cast to std::uint8_t keeps a
        // char above 0x7F from being widened as a negative number, and at() throws if the file is
        // too short.
        const auto field = [&file](std::size_t at, int size, bool big_endian) {
            std::uint64_t value = 0;
            for (int i = 0; i < size; ++i) {
                const std::size_t byte_at = at + static_cast<std::size_t>(big_endian ? i : size - 1 - i);
                value = value << 8 | static_cast<std::uint8_t>(file.at(byte_at));
            }
            return value;
        };
        if (std::string(c.output).find(".tga") != std::string::npos) {
            // For the widest picture, 37 + 524272 * 3 = 1572853 bytes. The exact size also shows
            // that nothing follows the pixels.
            EXPECT_EQ(file.size(), 18 + 19 + c.bytes * 3);  // the header, the mark and its check, the pixels
            EXPECT_EQ(field(12, 2, false), static_cast<std::uint64_t>(c.width));
            EXPECT_EQ(field(14, 2, false), height);
        } else {
            // Offset 16 is what comes after the 8-byte signature and the header chunk's length and
            // type, 4 bytes each.
            EXPECT_EQ(field(16, 4, true), static_cast<std::uint64_t>(c.width));
            EXPECT_EQ(field(20, 4, true), height);
        }
    }
}

TEST(HexPreview, HelpAndVersion) {
    const ProgramRun help = run_hexpreview({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the opening is fixed, so the rest of the help text can change without touching this
    // test.
    EXPECT_EQ(help.output.rfind("usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png|OUTPUT.bin|OUTPUT.h\nShows what a hex load file", 0), 0u)
        << help.output;
    const ProgramRun version = run_hexpreview({"--version"});
    EXPECT_EQ(version.status, 0);
    // TGAHEX_VERSION must be a string literal, as it is joined to its neighbors at compile time.
    EXPECT_EQ(version.output, "hexpreview " TGAHEX_VERSION "\n");
}

TEST(HexPreview, WriteFailuresAreReportedAndTheDeviceKept) {
    // A Linux device on which writes fail with "No space left on device".
    if (!file_exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "picture.tga", encode_tga(make_noise_picture(1024, 64, 4), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "picture.tga", dir + "in.hex"}).status, 0);
    // A full disk, reached through a link with a picture's name.
    std::filesystem::create_symlink("/dev/full", dir + "out.png");
    const ProgramRun run = run_hexpreview({dir + "in.hex", "1024", dir + "out.png"});
    EXPECT_EQ(run.status, 1);
    // The size is announced before the output is known to be written, so the console shows both
    // lines, and the status alone tells that the run failed.
    EXPECT_EQ(run.output, "preview 1024 64\ncouldn't write " + dir + "out.png: No space left on device\n");
    // Cleaning up after a failed write must not delete what the path leads to: here that would
    // take away the link or the device itself.
    EXPECT_TRUE(file_exists(dir + "out.png"));
    EXPECT_TRUE(file_exists("/dev/full"));
}

// The same reasons on Windows as on Linux.
TEST(HexPreview, InputsThatCannotBeReadSayWhy) {
    const std::string dir = make_test_directory();
    std::filesystem::create_directory(dir + "a directory");
    // Empty, but a regular file: the path in.hex/x.hex below goes through it as if it were a
    // directory.
    ASSERT_TRUE(write_text(dir + "in.hex", ""));
    struct Case {
        std::string path;
        const char* reason;
    };
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name. The
    // directory is the one case whose reason is hexpreview's own wording and not the system's
    // error text.
    const Case cases[] = {
        {dir + "missing.hex", "No such file or directory"},
        {dir + "a directory", "it is not a regular file"},
        {dir + "in.hex/x.hex", "Not a directory"},
        {dir + std::string(300, 'n') + ".hex", "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProgramRun run = run_hexpreview({c.path, "16", dir + "out.tga"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "couldn't read " + c.path + ": " + c.reason + "\n");
        EXPECT_FALSE(file_exists(dir + "out.tga"));
    }
}

TEST(HexPreview, NeverOverwritesItsInput) {
    const std::string dir = make_test_directory();
    const std::string hex = "+ 10 00000000 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
    ASSERT_TRUE(write_text(dir + "in.png", hex));
    // The "./" makes the two paths differ as strings while they lead to the same file, so
    // comparing the names would not be enough. The input is named .png to make it acceptable as an
    // output, and width 4 divides its 16 bytes, which leaves the shared file as the only obstacle.
    const ProgramRun run = run_hexpreview({dir + "in.png", "4", dir + "./in.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_text(dir + "in.png"), hex);
}

// hexpreview writes over its own earlier preview, as a build that runs it
// again must, but over no picture that it did not write; an empty file and
// a file that is no picture are written as any other output.
TEST(HexPreview, KeepsEveryPictureItDidNotWrite) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(16, 4, 31);
    ASSERT_TRUE(write_text(dir + "in.hex", reference_hex(picture)));
    // The earlier previews show another picture than in.hex, so writing over them really changes
    // them.
    ASSERT_TRUE(write_text(dir + "other.hex", reference_hex(make_noise_picture(16, 4, 32))));
    ASSERT_EQ(run_hexpreview({dir + "other.hex", "16", dir + "own.png"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "other.hex", "16", dir + "own.tga"}).status, 0);
    // Shows the same picture that hexpreview is about to write, but without its mark: what counts
    // is who wrote the file, not what it shows.
    ASSERT_TRUE(write_bytes(dir + "photo.tga", encode_tga(picture, TgaForm{})));
    ASSERT_TRUE(write_text(dir + "shot.png", read_text(std::string(TGAHEX_SOURCE_DIR) + "/docs/test-card-before.png")));
    ASSERT_TRUE(write_text(dir + "empty.png", ""));
    ASSERT_TRUE(write_text(dir + "notes.tga", "not a picture"));
    // A picture of the user's that only looks like a preview at first sight.
    std::vector<std::uint8_t> lookalike = encode_tga(picture, TgaForm{});
    // Ten more bytes of image ID go in after the 18-byte header, and the length byte says so,
    // which leaves a well-formed TGA. Its ID differs from the mark in the last letter only.
    lookalike[0] = 10;
    lookalike.insert(lookalike.begin() + 18, {'h', 'e', 'x', 'p', 'r', 'e', 'v', 'i', 'e', 'X'});
    ASSERT_TRUE(write_bytes(dir + "lookalike.tga", lookalike));
    // Previews edited since they were written are the user's: a pixel's
    // byte changed, bytes added at the end.
    const std::string own_tga = read_text(dir + "own.tga");
    const std::string own_png = read_text(dir + "own.png");
    std::string edited_tga = own_tga;
    // The pixels end the file, three bytes each, so the fifth byte from the end belongs to the
    // last pixel but one. Header and mark are untouched; only the check over the pixels can
    // notice.
    edited_tga[edited_tga.size() - 5] ^= 0x01;
    std::string edited_png = own_png;
    // Far enough from the end to lie ahead of the closing 12-byte IEND chunk and of the 4-byte CRC
    // before it.
    edited_png[edited_png.size() - 30] ^= 0x01;
    ASSERT_TRUE(write_text(dir + "edited.tga", edited_tga));
    ASSERT_TRUE(write_text(dir + "edited.png", edited_png));
    // 26 bytes in the form of a TGA 2.0 footer: two zero offsets and the signature with its final
    // zero, for which the length 18 is given. The pixels still match their check, so the added
    // length has to be noticed too.
    ASSERT_TRUE(write_text(dir + "grown.tga", own_tga + std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18)));
    // The marks written before they carried a check still count as
    // hexpreview's own: the ID "hexpreview", the text "hexpreview".
    constexpr std::size_t kCheckBytes = 9;
    std::string old_tga = own_tga;
    // Cuts the space and the eight digits that follow the ten letters of the ID. The length byte
    // must drop from 19 to 10 with them, or the first nine bytes of pixels would be read as part
    // of the ID.
    old_tga.erase(18 + 10, kCheckBytes);
    old_tga[0] = 10;
    ASSERT_TRUE(write_text(dir + "old-mark.tga", old_tga));
    std::string old_png = own_png;
    // The 8-byte signature and the 25 bytes of the IHDR chunk: length, type, 13 bytes of data and
    // CRC.
    const std::size_t text_at = 8 + 25;
    // Past the chunk's length and type, 8 bytes, the first 19 bytes of data stay and the check
    // behind them goes.
    old_png.erase(text_at + 8 + 19, kCheckBytes);
    // A chunk's length is four bytes, big-endian, and this one is below 256, so only the last byte
    // has to change.
    old_png[text_at + 3] = 19;
    // A PNG chunk's CRC covers the type and the data but not the length, hence the start at
    // text_at + 4. It has to be computed after the cut, over the shortened data.
    const std::uint32_t crc = bitwise_crc32(old_png, text_at + 4, 4 + 19);
    // Stored with the most significant byte first, directly behind the 19 bytes of data; without
    // this the chunk would be damaged and not merely old.
    for (int i = 0; i < 4; ++i) old_png[text_at + 8 + 19 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    ASSERT_TRUE(write_text(dir + "old-mark.png", old_png));
    struct Case {
        const char* name;
        bool kept;
    };
    // notes.tga is replaced although hexpreview did not write it: only pictures are protected
    // under these extensions. Each row has a file of its own, so no row depends on an earlier one.
    for (const Case& c : {Case{"own.png", false}, Case{"own.tga", false}, Case{"photo.tga", true}, Case{"shot.png", true},
                          Case{"lookalike.tga", true}, Case{"empty.png", false}, Case{"notes.tga", false}, Case{"edited.tga", true},
                          Case{"edited.png", true}, Case{"grown.tga", true}, Case{"old-mark.tga", false}, Case{"old-mark.png", false}}) {
        SCOPED_TRACE(c.name);
        const std::string output = dir + c.name;
        const std::string before = read_text(output);
        const ProgramRun run = run_hexpreview({dir + "in.hex", "16", output});
        if (c.kept) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "refusing to write " + output + ": it holds a picture that hexpreview did not write\n");
            // Compared inside EXPECT_TRUE to keep the picture's bytes out of a failure message.
            EXPECT_TRUE(read_text(output) == before);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "preview 16 4\n");
        }
    }
    // A preview converts back to the records it was made from.
    ASSERT_EQ(run_tgahex({dir + "own.tga", dir + "back.hex"}).status, 0);
    // own.tga was first made from other.hex, so a match with this picture's records also shows
    // that the loop replaced it.
    EXPECT_EQ(read_text(dir + "back.hex"), reference_hex(picture));
}

// The TGA previews, hexpreview's and tgaprepare's, open in Pillow as TGAs:
// an image ID of 10 bytes would make them start with PCX's first byte.
TEST(HexPreview, TgaPreviewsOpenInPillowAsTgas) {
    if (!pillow_installed()) GTEST_SKIP() << "Debian's python3-pil is not installed";
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(16, 4, 33);
    ASSERT_TRUE(write_text(dir + "in.hex", reference_hex(picture)));
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, TgaForm{})));
    ASSERT_EQ(run_hexpreview({dir + "in.hex", "16", dir + "preview.tga"}).status, 0);
    // tgaprepare starts from a TGA and hexpreview from records, but both have to produce a file of
    // the same 16 x 4 size, so one expected line serves for both.
    ASSERT_EQ(run_tgaprepare({dir + "in.tga", dir + "prepared.tga"}).status, 0);
    for (const char* name : {"preview.tga", "prepared.tga"}) {
        SCOPED_TRACE(name);
        // Image.open alone reads just the header; load() makes Pillow decode the pixels too, so a
        // file cut short would fail here. Printing the format shows which of its readers took the
        // file.
        const ProgramRun run = run_shell(
            "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
            "print(im.format, im.size[0], im.size[1])' " +
            shell_quote(dir + name));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "TGA 16 4\n");
    }
}

// A picture given in place of the records is named as tgahex names what it
// is given in place of a TGA.
TEST(HexPreview, NamesAPictureGivenInPlaceOfRecords) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "photo.tga", encode_tga(make_noise_picture(16, 4, 33), TgaForm{})));
    const std::string png = std::string(TGAHEX_SOURCE_DIR) + "/docs/test-card-before.png";
    // The PNG is read from the source tree, the TGA is made on the spot; the message must name the
    // kind of each.
    for (const auto& [input, name] : {std::pair<std::string, std::string>{dir + "photo.tga", "a TGA picture"}, {png, "a PNG picture"}}) {
        const ProgramRun run = run_hexpreview({input, "16", dir + "out.png"});
        // Status 1, as for a damaged hex file: the command line is correct, the content is not.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, input + ": it is " + name + ", not a hex load file: give hexpreview the .hex file that tgahex wrote\n");
        EXPECT_FALSE(file_exists(dir + "out.png"));
    }
}

}  // namespace
