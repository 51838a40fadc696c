// How hexpreview and tgaprepare mark the pictures they write, so that each
// may write over its own earlier output (a build that runs it again) but
// never over a picture of the user's. The mark names the program and
// carries a check: the CRC-32 (as PNG computes it), in eight upper-case hex
// digits, of every byte behind the mark to the end of the file, so that a
// picture edited since (drawn on, re-saved, changed a byte) no longer
// counts as the program's own.
//
//   TGA  the image ID field, right behind the 18-byte header, holds the
//        program's words, a space and the check: "hexpreview 1A2B3C4D",
//        "made by tgaprepare 1A2B3C4D"; the check covers the pixels
//   PNG  the first chunk behind IHDR is a tEXt chunk with the keyword
//        "Software" and the text "hexpreview 1A2B3C4D"; the check covers
//        the chunks behind it (the pixel data and IEND)
//
//   C header  (hexpreview's OUTPUT.h) the first line is the comment
//        "/* hexpreview 1A2B3C4D */"; the check covers the lines behind it
//
// Readers skip all three, so the pictures show, and convert, as unmarked
// ones, and the header compiles as any other.
// The marks that hexpreview wrote before they carried a check (the ID
// "hexpreview" and the text "Software" "hexpreview", exactly) still count
// as its own: builds rewrite the previews they made, and the next run puts
// the checked mark in.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kPreviewMark[] = "hexpreview";
constexpr std::size_t kPreviewMarkLength = sizeof kPreviewMark - 1;

// The tEXt chunk's data without its check: keyword, a zero byte, text.
constexpr char kPreviewPngText[] = "Software\0hexpreview";
constexpr std::size_t kPreviewPngTextLength = sizeof kPreviewPngText - 1;

// The header's first line around its check: the comment's opening with
// the words, and its close with the line's end.
constexpr char kPreviewHeaderOpening[] = "/* hexpreview";
constexpr std::size_t kPreviewHeaderOpeningLength = sizeof kPreviewHeaderOpening - 1;
constexpr char kPreviewHeaderClosing[] = " */\n";
constexpr std::size_t kPreviewHeaderClosingLength = sizeof kPreviewHeaderClosing - 1;

// tgaprepare's words. A marked TGA's ID must not be 10 bytes long: the ID's
// length is a TGA's first byte, and 0x0A is the byte a PCX starts with,
// which Pillow would then take the file for.
constexpr char kPrepareMark[] = "made by tgaprepare";
constexpr std::size_t kPrepareMarkLength = sizeof kPrepareMark - 1;

// The check as written behind the words: a space and eight hex digits.
constexpr std::size_t kMarkCheckLength = 9;
static_assert(kPreviewMarkLength + kMarkCheckLength != 10 && kPrepareMarkLength + kMarkCheckLength != 10,
              "an ID of 10 bytes makes the TGA look like a PCX");

// Puts the check of crc (a finished CRC-32) at out.
void mark_check_text(std::uint32_t crc, char (&out)[kMarkCheckLength]);

// kHexpreviewHeader: a C header that hexpreview wrote (never a picture).
enum class MarkedBy { kNobody, kHexpreview, kHexpreviewHeader, kTgaprepare };

// What a file's first bytes say about its mark.
struct FoundMark {
    MarkedBy by;
    bool checked;               // false for hexpreview's marks from before the check
    std::uint32_t crc;          // the check, when checked
    std::uint64_t covers_from;  // the first byte that the check covers
};

// The mark in a file's first count bytes; by is kNobody for none.
FoundMark find_mark(const std::uint8_t* bytes, std::size_t count);
