/*
 * Looks in a file's first bytes for a mark and reports which program it names, the stored check
 * and where the covered bytes begin. find_mark tries the C header's line first, then a PNG
 * signature, and only then the two TGA marks. Its helpers all fill one FoundMark, and their return
 * value alone decides whether by is set, so the other fields mean nothing while by is kNobody. The
 * CRC is only read here, not compared with the covered bytes.
 */
#include "formats/preview_mark.h"

#include <cstring>

#include "formats/png_format.h"
#include "formats/tga_format.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The length is tested before memcmp runs, so a file cut short gives false and no byte behind
// count is read.
bool holds_at(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const void* text, std::size_t length) {
    return count >= offset + length && std::memcmp(bytes + offset, text, length) == 0;
}

// The check behind words at offset: true with *crc when it is there.
bool read_check(const std::uint8_t* bytes, std::size_t count, std::size_t offset, std::uint32_t* crc) {
    if (count < offset + kMarkCheckLength || bytes[offset] != ' ') return false;
    *crc = 0;
    for (std::size_t i = 1; i < kMarkCheckLength; ++i) {
        // Searching 16 characters leaves out the string's terminating zero, so a zero byte is no
        // digit; lower-case letters fail too.
        const char* digit = static_cast<const char*>(std::memchr(kHexDigits, bytes[offset + i], 16));
        if (digit == nullptr) return false;
        *crc = (*crc << 4) | static_cast<std::uint32_t>(digit - kHexDigits);
    }
    return true;
}

// A true-colour TGA whose image ID is words and a check, or (unchecked)
// words alone when old_form allows them.
bool has_tga_mark(const std::uint8_t* bytes, std::size_t count, const char* words, std::size_t length, bool old_form, FoundMark* found) {
    if (count < static_cast<std::size_t>(kTgaHeaderBytes) || bytes[kTgaImageTypeAt] != kTgaTypeTrueColor ||
        !holds_at(bytes, count, kTgaHeaderBytes, words, length)) {
        return false;
    }
    // The ID's length must fit exactly: 19 for hexpreview with its check (10 + 9), which puts
    // covers_from at 18 + 19 = 37. A longer ID that merely begins with the words is no mark.
    const std::size_t id_length = bytes[kTgaIdLengthAt];
    found->covers_from = kTgaHeaderBytes + id_length;
    if (id_length == length + kMarkCheckLength) return found->checked = read_check(bytes, count, kTgaHeaderBytes + length, &found->crc);
    found->checked = false;
    return old_form && id_length == length;
}

// hexpreview's tEXt chunk, right behind IHDR.
bool has_png_mark(const std::uint8_t* bytes, std::size_t count, FoundMark* found) {
    constexpr std::size_t kTextAt = kPngSignatureBytes + kPngHeaderChunkBytes;
    constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
    const std::uint8_t type[4] = {'t', 'E', 'X', 't'};
    if (!holds_at(bytes, count, kTextAt + 4, type, 4) || !holds_at(bytes, count, kTextAt + 8, kPreviewPngText, kPreviewPngTextLength)) return false;
    const std::uint8_t* size = bytes + kTextAt;
    // PNG lengths are big-endian, unlike TGA's numbers. With the check the text is 19 + 9 = 28
    // bytes, so covers_from is 33 + 12 + 28 = 73, the start of the next chunk.
    const std::uint32_t length = (std::uint32_t{size[0]} << 24) | (std::uint32_t{size[1]} << 16) | (std::uint32_t{size[2]} << 8) | size[3];
    found->covers_from = kTextAt + kChunkFrame + length;
    if (length == kPreviewPngTextLength + kMarkCheckLength)
        return found->checked = read_check(bytes, count, kTextAt + 8 + kPreviewPngTextLength, &found->crc);
    found->checked = false;
    return length == kPreviewPngTextLength;
}

// hexpreview's header: its first line, always with the check.
bool has_header_mark(const std::uint8_t* bytes, std::size_t count, FoundMark* found) {
    constexpr std::size_t kCheckAt = kPreviewHeaderOpeningLength;
    constexpr std::size_t kClosingAt = kCheckAt + kMarkCheckLength;
    found->checked = true;
    found->covers_from = kClosingAt + kPreviewHeaderClosingLength;
    return holds_at(bytes, count, 0, kPreviewHeaderOpening, kPreviewHeaderOpeningLength) && read_check(bytes, count, kCheckAt, &found->crc) &&
           holds_at(bytes, count, kClosingAt, kPreviewHeaderClosing, kPreviewHeaderClosingLength);
}

}  // namespace

void mark_check_text(std::uint32_t crc, char (&out)[kMarkCheckLength]) {
    out[0] = ' ';
    // The highest digit comes first: i = 1 shifts by 28, i = 8 by 0. No terminating zero is
    // written.
    for (std::size_t i = 1; i < kMarkCheckLength; ++i) out[i] = kHexDigits[(crc >> (4 * (kMarkCheckLength - 1 - i))) & 0xF];
}

FoundMark find_mark(const std::uint8_t* bytes, std::size_t count) {
    FoundMark found = {MarkedBy::kNobody, false, 0, 0};
    if (has_header_mark(bytes, count, &found)) {
        found.by = MarkedBy::kHexpreviewHeader;
        return found;
    }
    // The signature settles the format: an unmarked PNG returns here as kNobody and is not tried
    // as a TGA.
    if (holds_at(bytes, count, 0, kPngSignature, kPngSignatureBytes)) {
        if (has_png_mark(bytes, count, &found)) found.by = MarkedBy::kHexpreview;
        return found;
    }
    // tgaprepare's mark counts only with its check: no build relied on its
    // TGAs before the check came.
    if (has_tga_mark(bytes, count, kPrepareMark, kPrepareMarkLength, false, &found)) {
        found.by = MarkedBy::kTgaprepare;
    } else if (has_tga_mark(bytes, count, kPreviewMark, kPreviewMarkLength, true, &found)) {
        found.by = MarkedBy::kHexpreview;
    }
    return found;
}
