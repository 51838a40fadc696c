/*
 * Writes a byte array as C source in two passes over the same generator. The file name is first
 * turned into an identifier; put_body then runs into a checking block, which yields only a CRC-32,
 * and once more into a writing block, behind the mark line that carries this CRC. Both passes must
 * give the same bytes, so the body may depend on nothing but its arguments. Each pass has its own
 * start and finish of the shared PreviewBlocks.
 */
#include "preview/preview_header.h"

#include <cstdio>
#include <cstring>

#include "formats/preview_mark.h"
#include "preview/preview_blocks.h"

namespace {

// Words that cannot name the array: C's and C++'s keywords (and the
// alternative tokens), and the type that the header declares it with.
const char* const kNotNames[] = {
    "alignas",  "alignof",  "and",       "and_eq",        "asm",          "auto",       "bitand",       "bitor",         "bool",
    "break",    "case",     "catch",     "char",          "char8_t",      "char16_t",   "char32_t",     "class",         "compl",
    "concept",  "const",    "consteval", "constexpr",     "constinit",    "const_cast", "continue",     "co_await",      "co_return",
    "co_yield", "decltype", "default",   "delete",        "do",           "double",     "dynamic_cast", "else",          "enum",
    "explicit", "export",   "extern",    "false",         "float",        "for",        "friend",       "goto",          "if",
    "inline",   "int",      "long",      "mutable",       "namespace",    "new",        "noexcept",     "not",           "not_eq",
    "nullptr",  "operator", "or",        "or_eq",         "private",      "protected",  "public",       "register",      "reinterpret_cast",
    "requires", "restrict", "return",    "short",         "signed",       "sizeof",     "static",       "static_assert", "static_cast",
    "struct",   "switch",   "template",  "this",          "thread_local", "throw",      "true",         "try",           "typedef",
    "typeid",   "typename", "typeof",    "typeof_unqual", "union",        "unsigned",   "using",        "virtual",       "void",
    "volatile", "wchar_t",  "while",     "xor",           "xor_eq",       "uint8_t",
};

// Bytes of the array a line: a line of 76 characters.
constexpr int kBytesPerLine = 12;

// Plain ASCII ranges, so the locale has no say and the bytes of a UTF-8 letter count as other
// characters, whether char is signed or not.
bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void put_text(PreviewBlocks* blocks, const std::string& text) {
    preview_blocks_put(blocks, text.data(), text.size());
}

// Everything behind the mark's line; blocks only checked or written.
void put_body(PreviewBlocks* blocks, const std::string& name, const std::uint8_t* memory, std::uint64_t width, std::uint64_t height) {
    // The size of the array and the loop's bound; with at least one byte the initializer is never
    // empty.
    const std::uint64_t count = width * height;
    char numbers[192];
    std::snprintf(numbers, sizeof numbers, "#define %s_WIDTH %lluu\n#define %s_HEIGHT %lluu\n#define %s_SIZE %lluu\n\n", name.c_str(),
                  static_cast<unsigned long long>(width), name.c_str(), static_cast<unsigned long long>(height), name.c_str(),
                  static_cast<unsigned long long>(count));
    const std::string guard = "HEXPREVIEW_" + name + "_H";
    const std::string attributes = name + "_ATTRIBUTES";
    put_text(blocks,
             "/* The bytes that a hex load file puts into memory, read back by hexpreview:\n"
             "   a byte of 3-2-3 colour a pixel, top row first. hexpreview writes over\n"
             "   this file while the line above checks what follows it. */\n");
    put_text(blocks, "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n");
    put_text(blocks, numbers);
    put_text(blocks, "/* Define " + attributes + " before including this file to place the array:\n" +
                         "   a section or an alignment, such as __attribute__((section(\".rodata.images\"), aligned(4))). */\n" + "#ifndef " +
                         attributes + "\n#define " + attributes + "\n#endif\n\n");
    put_text(blocks, attributes + " static const uint8_t " + name + "[" + name + "_SIZE] = {\n");
    static const char kDigits[] = "0123456789abcdef";
    for (std::uint64_t at = 0; at < count; ++at) {
        const std::uint8_t byte = memory[at];
        const bool first = at % kBytesPerLine == 0;
        // The final byte ends its line even when the line is short: with 14 bytes, the breaks come
        // after at = 11 and at = 13.
        const bool last = at + 1 == count || at % kBytesPerLine == kBytesPerLine - 1;
        // Ten characters without a terminating zero, so sizeof is the exact length. Byte 0x1A
        // gives "0x1a," behind four spaces; a byte that does not open a line skips these and puts
        // six characters.
        const char text[] = {' ', ' ', ' ', ' ', '0', 'x', kDigits[byte >> 4], kDigits[byte & 0xF], ',', last ? '\n' : ' '};
        // The first of a line with its indent, each other with the space
        // of the one before.
        preview_blocks_put(blocks, first ? text : text + 4, first ? sizeof text : sizeof text - 4);
    }
    put_text(blocks, "};\n\n#endif\n");
}

}  // namespace

// Builds the name in steps whose order matters: the folder and suffix go first, then other
// characters are folded into underscores, and only the finished name is tested for being empty,
// for a leading digit and for a keyword.
std::string header_identifier(const char* output_path) {
    const char* base = output_path;
    for (const char* c = output_path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') base = c + 1;
    }
    // Searched from base, so a dot in a folder's name does not count. Only the last suffix goes:
    // "a.tar.gz" keeps "a.tar" and becomes a_tar, while ".h" leaves nothing and becomes image.
    const char* dot = std::strrchr(base, '.');
    const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - base) : std::strlen(base);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        // An underscore is added only behind a letter or digit, which both drops leading ones and
        // folds runs: "--my  logo" becomes my_logo.
        if (is_letter_or_digit(base[i])) {
            name += base[i];
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // A trailing one would make a double one of NAME_WIDTH, which C++ keeps
    // for the compiler.
    if (!name.empty() && name.back() == '_') name.pop_back();
    if (name.empty()) return "image";
    // "48px.h" gives image_48px.
    if (name[0] >= '0' && name[0] <= '9') name = "image_" + name;
    // The comparison is exact and minds case: "int.h" gives int_image, but "Int.h" stays Int.
    for (const char* word : kNotNames) {
        if (name == word) return name + "_image";
    }
    return name;
}

bool write_memory_header(OutputFile* output, const char* output_path, const std::uint8_t* memory, std::uint64_t width, std::uint64_t height) {
    const std::string name = header_identifier(output_path);
    PreviewBlocks blocks;
    if (!preview_blocks_start_checking(&blocks, output)) return false;
    put_body(&blocks, name, memory, width, height);
    // Needed before the CRC is read: the bytes still in the block enter it only here. It also
    // frees the block, so that the struct can be started again below.
    preview_blocks_finish(&blocks);
    char check[kMarkCheckLength];
    mark_check_text(preview_blocks_checked(blocks), check);

    // Should a write fail, nothing stays: a header cut short would not
    // compile, nor count as the program's own.
    output_keep_whole(output, UINT64_MAX, 1);
    if (!preview_blocks_start(&blocks, output)) return false;
    preview_blocks_put(&blocks, kPreviewHeaderOpening, kPreviewHeaderOpeningLength);
    preview_blocks_put(&blocks, check, sizeof check);
    preview_blocks_put(&blocks, kPreviewHeaderClosing, kPreviewHeaderClosingLength);
    // The same arguments as in the checking pass, or the check in the mark would not match what
    // follows it.
    put_body(&blocks, name, memory, width, height);
    return preview_blocks_finish(&blocks);
}
