#include "io/picture_signature.h"

#include <cstring>

#include "formats/hex_format.h"
#include "formats/little_endian.h"
#include "formats/png_format.h"
#include "io/making_the_tga.h"

namespace {

bool starts_with(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const char* text, std::size_t length) {
    return count >= offset + length && std::memcmp(bytes + offset, text, length) == 0;
}

// A literal's bytes, without its terminating zero; the literal may hold
// zero bytes of its own.
template <std::size_t N>
bool has_at(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const char (&text)[N]) {
    return starts_with(bytes, count, offset, text, N - 1);
}

bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_bmp(const std::uint8_t* bytes, std::size_t count) {
    if (!has_at(bytes, count, 0, "BM") || count < 18) return false;
    switch (read_le32(bytes + 14)) {
        case 12:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124: return true;
        default: return false;
    }
}

// The directory's first entry must make sense too: its four bytes alone also
// begin a damaged TGA (a colour-mapped image without a map).
bool is_ico(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kDirectoryBytes = 6;
    constexpr std::size_t kEntryBytes = 16;
    if (!has_at(bytes, count, 0, "\0\0\1\0") || count < kDirectoryBytes + kEntryBytes) return false;
    const std::uint16_t images = read_le16(bytes + 4);
    const std::uint8_t* entry = bytes + kDirectoryBytes;
    const std::uint16_t planes = read_le16(entry + 4);
    const std::uint32_t data_offset = read_le32(entry + 12);
    return images > 0 && entry[3] == 0 && planes <= 1 && data_offset >= kDirectoryBytes + kEntryBytes * images;
}

const char* heif_name(const std::uint8_t* bytes, std::size_t count) {
    if (!has_at(bytes, count, 4, "ftyp")) return nullptr;
    for (const char* brand : {"heic", "heix", "mif1", "msf1"}) {
        if (starts_with(bytes, count, 8, brand, 4)) return "a HEIF picture";
    }
    for (const char* brand : {"avif", "avis"}) {
        if (starts_with(bytes, count, 8, brand, 4)) return "an AVIF picture";
    }
    return nullptr;
}

const char* netpbm_name(const std::uint8_t* bytes, std::size_t count) {
    if (count < 3 || bytes[0] != 'P' || !is_space(bytes[2])) return nullptr;
    switch (bytes[1]) {
        case '1':
        case '4': return "a PBM picture";
        case '2':
        case '5': return "a PGM picture";
        case '3':
        case '6': return "a PPM picture";
        case '7': return "a PAM picture";
        default: return nullptr;
    }
}

const char* markup_name(const std::uint8_t* bytes, std::size_t count) {
    std::size_t start = has_at(bytes, count, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (start < count && is_space(bytes[start])) ++start;
    // A tag begins with a letter, "?" or "!", never with the 0 or 1 of a
    // TGA's colour map type.
    if (start + 1 >= count || bytes[start] != '<') return nullptr;
    const std::uint8_t opening = bytes[start + 1];
    if (opening != '?' && opening != '!' && !((opening | 0x20) >= 'a' && (opening | 0x20) <= 'z')) return nullptr;
    for (std::size_t at = start; at + 4 <= count; ++at) {
        if (has_at(bytes, count, at, "<svg")) return "an SVG picture";
    }
    return has_at(bytes, count, start, "<?xml") ? "XML text" : nullptr;
}

bool is_hex_load_file(const std::uint8_t* bytes, std::size_t count) {
    if (!has_at(bytes, count, 0, kRecordMarkAndCount) || count < static_cast<std::size_t>(kRecordHeadLength)) return false;
    for (int i = kRecordMarkAndCountLength; i < kRecordHeadLength; ++i) {
        if (!is_record_hex_digit(static_cast<char>(bytes[i]))) return false;
    }
    return true;
}

const char* signature_picture_name(const std::uint8_t* bytes, std::size_t count) {
    if (has_at(bytes, count, 0, kPngSignature)) return "a PNG picture";
    if (has_at(bytes, count, 0, "\xFF\xD8\xFF")) return "a JPEG picture";
    if (has_at(bytes, count, 0, "GIF87a") || has_at(bytes, count, 0, "GIF89a")) return "a GIF picture";
    if (is_bmp(bytes, count)) return "a BMP picture";
    if (has_at(bytes, count, 0, "II*\0") || has_at(bytes, count, 0, "MM\0*") || has_at(bytes, count, 0, "II+\0") ||
        has_at(bytes, count, 0, "MM\0+")) {
        return "a TIFF picture";
    }
    if (has_at(bytes, count, 0, "RIFF") && has_at(bytes, count, 8, "WEBP")) return "a WebP picture";
    if (has_at(bytes, count, 0, "qoif")) return "a QOI picture";
    if (has_at(bytes, count, 0, "8BPS")) return "a Photoshop (PSD) picture";
    if (is_ico(bytes, count)) return "an ICO icon";
    if (const char* name = heif_name(bytes, count)) return name;
    if (const char* name = netpbm_name(bytes, count)) return name;
    return markup_name(bytes, count);
}

// Fills window with the file's first bytes: read_so_far, then what follows
// from the file's position. Returns how many it holds.
std::size_t fill_window(InputFile* input, const std::uint8_t* read_so_far, std::size_t count, std::uint8_t (&window)[kSignatureWindowBytes]) {
    const std::size_t kept = count < kSignatureWindowBytes ? count : kSignatureWindowBytes;
    if (kept > 0) std::memcpy(window, read_so_far, kept);
    std::size_t held = 0;
    int error = 0;
    const std::uint8_t* following = input_peek(input, kSignatureWindowBytes - kept, &held, &error);
    if (held > kSignatureWindowBytes - kept) held = kSignatureWindowBytes - kept;
    if (held > 0) std::memcpy(window + kept, following, held);
    return kept + held;
}

}  // namespace

Signature signature_of(const std::uint8_t* bytes, std::size_t count) {
    if (is_hex_load_file(bytes, count)) return {SignatureKind::kHexLoadFile, "a hex load file"};
    if (const char* name = signature_picture_name(bytes, count)) return {SignatureKind::kPicture, name};
    return {SignatureKind::kNone, nullptr};
}

bool signature_refusal_reason(InputFile* input, const std::uint8_t* read_so_far, std::size_t count, std::string* reason) {
    std::uint8_t window[kSignatureWindowBytes] = {};
    const Signature signature = signature_of(window, fill_window(input, read_so_far, count, window));
    switch (signature.kind) {
        case SignatureKind::kNone: return false;
        case SignatureKind::kHexLoadFile:
            // The usual slip: the two paths in the wrong order.
            *reason = "it is a hex load file, not a TGA: name the TGA first and the hex load file to write second";
            return true;
        case SignatureKind::kPicture:
            *reason = std::string("it is ") + signature.name + ", not a TGA: make a TGA of it first " + kMakingTheTgaHint;
            return true;
    }
    return false;
}
