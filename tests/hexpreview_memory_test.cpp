// End-to-end tests of hexpreview's outputs for firmware: the .bin against
// the records' bytes, the C header compiled by the system's C and C++
// compilers with every warning an error, and the files of the user's that
// neither may replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

// The picture's records written by tgahex into dir/logo.hex; their bytes.
std::vector<std::uint8_t> write_logo_hex(const std::string& dir, const TestPicture& picture) {
    // The bytes returned are read from the text that tgahex wrote, not from the picture, so the
    // tests compare hexpreview's output with its actual input. The checks here are EXPECT and not
    // ASSERT because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(write_bytes(dir + "logo.tga", encode_tga(picture, TgaForm{})));
    EXPECT_EQ(run_tgahex({dir + "logo.tga", dir + "logo.hex"}).status, 0);
    return record_bytes(read_text(dir + "logo.hex"));
}

// Built from the iterator range, so zero bytes are kept and the result compares directly with what
// read_text returns.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A program that includes the header, with its attribute macro defined
// when attributes is not empty, and prints the constants and the array.
const char kPrinter[] = R"(#include <stdio.h>
%ATTRIBUTES%#include "logo.h"

int main(void) {
    size_t i;
    printf("%u %u %u\n", (unsigned)logo_WIDTH, (unsigned)logo_HEIGHT, (unsigned)logo_SIZE);
    for (i = 0; i < sizeof logo; ++i) printf("%02x", logo[i]);
    printf("\n");
    return sizeof logo == logo_SIZE ? 0 : 1;
}
)";

std::string printer(const std::string& attributes) {
    std::string text = kPrinter;
    // 12 is the length of the placeholder. The definition ends in its own line feed, which puts
    // the #include back at the start of a line, and it comes ahead of the #include so that the
    // header sees the macro. With no attributes the placeholder simply vanishes.
    text.replace(text.find("%ATTRIBUTES%"), 12, attributes.empty() ? "" : "#define logo_ATTRIBUTES " + attributes + "\n");
    return text;
}

// Lower case and two digits a byte, to match the printer's "%02x": 0xAF gives "af".
std::string hex_digits(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    return text;
}

TEST(HexPreviewMemory, BinIsTheRecordsBytes) {
    const std::string dir = make_test_directory();
    const std::vector<std::uint8_t> bytes = write_logo_hex(dir, make_test_card(48, 6));
    // 48 x 6 is 288 bytes, or 18 records; the height in the console line is 288 / 48.
    const ProgramRun run = run_hexpreview({dir + "logo.hex", "48", dir + "logo.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "preview 48 6\n");
    EXPECT_EQ(read_text(dir + "logo.bin"), as_text(bytes));
    // Any width that divides them gives the same bytes; no records, none.
    ASSERT_EQ(run_hexpreview({dir + "logo.hex", "16", dir + "narrow.BIN"}).status, 0);
    // The extension in capitals selects the same output, and the width leaves no trace in a .bin.
    EXPECT_EQ(read_text(dir + "narrow.BIN"), as_text(bytes));
    ASSERT_TRUE(write_text(dir + "none.hex", ""));
    EXPECT_EQ(run_hexpreview({dir + "none.hex", "8", dir + "none.bin"}).status, 0);
    EXPECT_EQ(read_text(dir + "none.bin"), "");
    // A header cannot hold no bytes.
    const ProgramRun empty = run_hexpreview({dir + "none.hex", "8", dir + "none.h"});
    // Status 1 and not 2: the arguments are in order, it is the data that the output cannot hold.
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.output, "the file holds no records, and a C array cannot be empty; write a .bin\n");
    EXPECT_FALSE(file_exists(dir + "none.h"));
}

TEST(HexPreviewMemory, HeaderCompilesAsCAndCxxAndHoldsThePicture) {
    const std::string dir = make_test_directory();
    const std::vector<std::uint8_t> bytes = write_logo_hex(dir, make_noise_picture(48, 7, 41));
    const ProgramRun run = run_hexpreview({dir + "logo.hex", "48", dir + "logo.h"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "preview 48 7\n");
    struct Compiler {
        const char* program;
        const char* source;
        const char* options;
    };
    const Compiler compilers[] = {{"cc", "main.c", "-std=c99 -pedantic"}, {"cc", "main.c", "-std=c11"}, {"c++", "main.cpp", "-std=c++11 -pedantic"}};
    // What the printer prints: width, height and size, 48 * 7 = 336, then the array's digits.
    const std::string expected = "48 7 336\n" + hex_digits(bytes) + "\n";
    // Counts the programs that were built and run, so that the test is skipped only when neither
    // compiler was there.
    int ran = 0;
    for (const Compiler& compiler : compilers) {
        if (!command_installed(compiler.program)) continue;
        // Plain, and placed in a section of its own with an alignment.
        for (const std::string attributes : {"", "__attribute__((section(\".rodata.images\"), aligned(16)))"}) {
            SCOPED_TRACE(std::string(compiler.program) + " " + compiler.options + " " + attributes);
            ASSERT_TRUE(write_text(dir + compiler.source, printer(attributes)));
            // Compiling from inside the directory lets the source find "logo.h" beside it. The
            // diagnostics are sent to standard output so that a failure can show them, and -Werror
            // makes a mere warning in the header fail the build.
            const ProgramRun built = run_shell("cd " + shell_quote(dir) + " && " + compiler.program + " " + compiler.options +
                                               " -Wall -Wextra -Werror -o printer " + compiler.source + " 2>&1");
            ASSERT_EQ(built.status, 0) << built.output;
            const ProgramRun printed = run_shell(shell_quote(dir + "printer"));
            // The printer itself returns 1 when sizeof logo differs from logo_SIZE.
            EXPECT_EQ(printed.status, 0);
            // Compared inside EXPECT_TRUE so that a failure prints 200 characters rather than both
            // full texts.
            EXPECT_TRUE(printed.output == expected) << printed.output.substr(0, 200);
            ++ran;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no cc or c++ to compile the header with";
}

// The file names that are not C identifiers as they are, and the array's
// name made of each; every header compiles beside the others.
TEST(HexPreviewMemory, TheArrayIsNamedAfterTheFile) {
    const std::string dir = make_test_directory();
    write_logo_hex(dir, make_noise_picture(16, 2, 42));
    struct Name {
        const char* file;
        const char* array;
    };
    // The rows show the rules: a leading digit gets "image_" in front; a word already taken by C,
    // C++ or the header's own type gets "_image" behind; other characters become an underscore,
    // with runs joined and the ends trimmed. Only the last ".h" is dropped, so "v2" stays, and a
    // name with nothing left becomes "image".
    const Name names[] = {
        {"plain_name.h", "plain_name"}, {"2nd logo.h", "image_2nd_logo"}, {"int.h", "int_image"}, {"class.h", "class_image"},
        {"__a--b_.h", "a_b"},           {"\xc3\xa9lan.v2.h", "lan_v2"},   {"-.h", "image"},       {"uint8_t.h", "uint8_t_image"},
    };
    std::string all = "#include <stddef.h>\n";
    std::string uses = "int main(void) {\n    size_t total = 0;\n";
    for (const Name& name : names) {
        SCOPED_TRACE(name.file);
        ASSERT_EQ(run_hexpreview({dir + "logo.hex", "16", dir + name.file}).status, 0);
        const std::string header = read_text(dir + name.file);
        EXPECT_NE(header.find(std::string("static const uint8_t ") + name.array + "[" + name.array + "_SIZE] = {"), std::string::npos);
        EXPECT_NE(header.find(std::string("#define ") + name.array + "_WIDTH 16u\n#define " + name.array + "_HEIGHT 2u\n"), std::string::npos);
        // All headers go into one source, so two that shared an array or macro name would clash
        // there.
        all += std::string("#include \"") + name.file + "\"\n";
        uses += std::string("    total += sizeof ") + name.array + ";\n";
    }
    if (!command_installed("cc")) GTEST_SKIP() << "no cc to compile the headers with";
    // Each array holds 16 * 2 = 32 bytes and there are eight names, so the program returns 0 only
    // for a total of 256.
    ASSERT_TRUE(write_text(dir + "all.c", all + uses + "    return total == 8 * 32 ? 0 : 1;\n}\n"));
    const ProgramRun built = run_shell("cd " + shell_quote(dir) + " && cc -std=c99 -pedantic -Wall -Wextra -Werror -o all all.c 2>&1 && ./all");
    EXPECT_EQ(built.status, 0) << built.output;
}

TEST(HexPreviewMemory, RewritesItsOwnHeaderAndKeepsTheUsersFiles) {
    const std::string dir = make_test_directory();
    write_logo_hex(dir, make_noise_picture(16, 4, 43));
    // The earlier outputs are made from a different picture than logo.hex, so a rewrite is visible
    // as a change of content.
    ASSERT_TRUE(write_bytes(dir + "other.tga", encode_tga(make_noise_picture(16, 4, 44), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "other.tga", dir + "other.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "other.hex", "16", dir + "own.h"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "other.hex", "16", dir + "own.bin"}).status, 0);
    const std::string own = read_text(dir + "own.h");
    ASSERT_EQ(own.rfind("/* hexpreview ", 0), 0u);
    std::string edited = own;
    // Flips one bit of the character after the first "0x": the length and the opening mark stay as
    // they were, only the content differs.
    edited[edited.find("0x") + 2] ^= 0x01;
    std::string wrong_check = own;
    wrong_check[14] = wrong_check[14] == '0' ? '1' : '0';
    ASSERT_TRUE(write_text(dir + "edited.h", edited));
    ASSERT_TRUE(write_text(dir + "wrong-check.h", wrong_check));
    // Everything hexpreview wrote is still there unchanged; text added after it is enough to make
    // the file the user's.
    ASSERT_TRUE(write_text(dir + "grown.h", own + "/* mine */\n"));
    ASSERT_TRUE(write_text(dir + "users.h", "#define LOGO 1\n"));
    ASSERT_TRUE(write_text(dir + "empty.h", ""));
    ASSERT_TRUE(write_text(dir + "empty.bin", ""));
    // The literal is split because \x7f would otherwise take the E as another hex digit. With the
    // 60 zeros the file is 64 bytes, exactly the size of the 16 x 4 output, so its size cannot
    // give it away.
    ASSERT_TRUE(write_text(dir + "firmware.bin", std::string("\x7f"
                                                             "ELF",
                                                             4) +
                                                     std::string(60, '\0')));
    ASSERT_TRUE(write_text(dir + "raw.bin", std::string(64, '\x55')));
    const std::string not_own_header = ": it holds a file that hexpreview did not write (or one changed since)\n";
    const std::string not_empty_bin = ": it is not empty, and a .bin carries no mark to tell hexpreview's from another's: remove it first\n";
    struct Case {
        const char* name;
        const std::string* refusal;  // null: written
    };
    // own.h and own.bin both came from hexpreview, yet only the header may be replaced: a .bin is
    // raw bytes with nowhere to put a mark, so any that is not empty is refused.
    const Case cases[] = {
        {"own.h", nullptr},
        {"empty.h", nullptr},
        {"new.h", nullptr},
        {"edited.h", &not_own_header},
        {"wrong-check.h", &not_own_header},
        {"grown.h", &not_own_header},
        {"users.h", &not_own_header},
        {"empty.bin", nullptr},
        {"new.bin", nullptr},
        {"own.bin", &not_empty_bin},
        {"firmware.bin", &not_empty_bin},
        {"raw.bin", &not_empty_bin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir + c.name;
        // A missing file counts as empty, so for the new files the last check of the loop asks
        // that something was written.
        const std::string before = file_exists(output) ? read_text(output) : "";
        const ProgramRun run = run_hexpreview({dir + "logo.hex", "16", output});
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "refusing to write " + output + *c.refusal);
            EXPECT_TRUE(read_text(output) == before);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "preview 16 4\n");
            EXPECT_NE(read_text(output), before);
        }
    }
    // The rewritten header is the one that a new file gets.
    std::filesystem::create_directories(dir + "fresh");
    // A directory of its own, because the array is named after the file: only another own.h can be
    // identical to this one.
    ASSERT_EQ(run_hexpreview({dir + "logo.hex", "16", dir + "fresh/own.h"}).status, 0);
    EXPECT_EQ(read_text(dir + "own.h"), read_text(dir + "fresh/own.h"));
    EXPECT_EQ(read_text(dir + "empty.bin"), read_text(dir + "new.bin"));
}

}  // namespace
