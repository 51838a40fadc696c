// How hexpreview marks the pictures it writes, so that it may write over
// its own earlier preview (a build that runs it again) but never over a
// picture of the user's:
//
//   TGA  the image ID field, right behind the 18-byte header, holds
//        "hexpreview" (id_length 10)
//   PNG  the first chunk behind IHDR is a tEXt chunk with the keyword
//        "Software" and the text "hexpreview"
//
// Readers skip both, so the pictures show, and convert, as unmarked ones.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kPreviewMark[] = "hexpreview";
constexpr std::size_t kPreviewMarkLength = sizeof kPreviewMark - 1;

// The tEXt chunk's data: keyword, a zero byte, text.
constexpr char kPreviewPngText[] = "Software\0hexpreview";
constexpr std::size_t kPreviewPngTextLength = sizeof kPreviewPngText - 1;

// True when a file's first count bytes show hexpreview's mark.
bool has_preview_mark(const std::uint8_t* bytes, std::size_t count);

// tgaprepare marks its TGAs the same way, with its own words, so that it
// writes over its own earlier output and never over the user's picture. The
// mark must not be 10 bytes long: the ID's length is a TGA's first byte,
// and 0x0A is the byte a PCX starts with, which Pillow would then take the
// file for.
constexpr char kPrepareMark[] = "made by tgaprepare";
constexpr std::size_t kPrepareMarkLength = sizeof kPrepareMark - 1;
static_assert(kPrepareMarkLength != 10, "an ID of 10 bytes makes the TGA look like a PCX");

// True when a file's first count bytes are a TGA with tgaprepare's mark.
bool has_prepare_mark(const std::uint8_t* bytes, std::size_t count);
