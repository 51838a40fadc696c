#include "io/picture_signature.h"

#include <cstdlib>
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

// Where text first occurs at or after from; count when it does not.
std::size_t find_from(const std::uint8_t* bytes, std::size_t count, std::size_t from, const char* text) {
    const std::size_t length = std::strlen(text);
    for (std::size_t at = from; at + length <= count; ++at) {
        if (std::memcmp(bytes + at, text, length) == 0) return at;
    }
    return count;
}

// Behind a DOCTYPE that begins at from, which may hold an internal subset
// in brackets; count when it does not end in the window.
std::size_t past_doctype(const std::uint8_t* bytes, std::size_t count, std::size_t from) {
    int depth = 0;
    for (std::size_t at = from; at < count; ++at) {
        if (bytes[at] == '[') ++depth;
        if (bytes[at] == ']' && depth > 0) --depth;
        if (bytes[at] == '>' && depth == 0) return at + 1;
    }
    return count;
}

// True when the element that begins at from (behind its "<") is named svg,
// with or without a namespace prefix.
bool is_svg_element(const std::uint8_t* bytes, std::size_t count, std::size_t from) {
    std::size_t end = from;
    while (end < count && !is_space(bytes[end]) && bytes[end] != '>' && bytes[end] != '/') ++end;
    if (end - from < 3 || std::memcmp(bytes + end - 3, "svg", 3) != 0) return false;
    return end - from == 3 || bytes[end - 4] == ':';
}

// Markup is read up to its first element, past declarations, comments and
// a DOCTYPE: an SVG when that element is <svg>, else XML text when it
// begins with "<?xml" or the prologue fills the whole window.
const char* markup_name(const std::uint8_t* bytes, std::size_t count) {
    std::size_t start = has_at(bytes, count, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (start < count && is_space(bytes[start])) ++start;
    // A tag begins with a letter, "?" or "!", never with the 0 or 1 of a
    // TGA's colour map type.
    if (start + 1 >= count || bytes[start] != '<') return nullptr;
    const std::uint8_t opening = bytes[start + 1];
    if (opening != '?' && opening != '!' && !((opening | 0x20) >= 'a' && (opening | 0x20) <= 'z')) return nullptr;
    const char* otherwise = has_at(bytes, count, start, "<?xml") ? "XML text" : nullptr;
    std::size_t at = start;
    while (true) {
        while (at < count && is_space(bytes[at])) ++at;
        if (at >= count) return "XML text";
        if (bytes[at] != '<') return otherwise;
        if (has_at(bytes, count, at, "<?")) {
            at = find_from(bytes, count, at + 2, "?>");
            at = at < count ? at + 2 : count;
        } else if (has_at(bytes, count, at, "<!--")) {
            at = find_from(bytes, count, at + 4, "-->");
            at = at < count ? at + 3 : count;
        } else if (has_at(bytes, count, at, "<!")) {
            at = past_doctype(bytes, count, at + 2);
        } else {
            return is_svg_element(bytes, count, at + 1) ? "an SVG picture" : otherwise;
        }
    }
}

bool is_hex_load_file(const std::uint8_t* bytes, std::size_t count) {
    if (!has_at(bytes, count, 0, kRecordMarkAndCount) || count < static_cast<std::size_t>(kRecordHeadLength)) return false;
    for (int i = kRecordMarkAndCountLength; i < kRecordHeadLength; ++i) {
        if (!is_record_hex_digit(static_cast<char>(bytes[i]))) return false;
    }
    return true;
}

bool is_any_hex_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// How many hex digits follow from offset on, and whether a line end or the
// window's end comes right behind them.
std::size_t hex_run(const std::uint8_t* bytes, std::size_t count, std::size_t offset, bool* ends_line) {
    std::size_t at = offset;
    while (at < count && is_any_hex_digit(bytes[at])) ++at;
    *ends_line = at == count || bytes[at] == '\r' || bytes[at] == '\n';
    return at - offset;
}

// A first record ":" LL AAAA TT ... CC, an even number of digits, of a
// record type from 00 to 05.
bool is_intel_hex(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kLeastDigits = 10;  // count, address, type, checksum
    bool ends_line = false;
    if (count < 1 + kLeastDigits || bytes[0] != ':') return false;
    const std::size_t digits = hex_run(bytes, count, 1, &ends_line);
    return ends_line && digits >= kLeastDigits && digits % 2 == 0 && bytes[7] == '0' && bytes[8] >= '0' && bytes[8] <= '5';
}

// A first record "S" and its type digit, then a byte count and exactly that
// many bytes in hex digits.
bool is_s_record(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kLeastBytes = 3;  // a 16-bit address and the checksum
    bool ends_line = false;
    if (count < 4 || bytes[0] != 'S' || bytes[1] < '0' || bytes[1] > '9' || bytes[1] == '4') return false;
    const std::size_t digits = hex_run(bytes, count, 2, &ends_line);
    if (!ends_line || digits < 2) return false;
    const char pair[3] = {static_cast<char>(bytes[2]), static_cast<char>(bytes[3]), '\0'};
    const std::size_t listed = std::strtoul(pair, nullptr, 16);
    return listed >= kLeastBytes && digits == 2 + 2 * listed;
}

// The files that users keep under the names of hex load files.
const char* kept_file_name(const std::uint8_t* bytes, std::size_t count) {
    if (is_intel_hex(bytes, count)) return "an Intel HEX file";
    if (is_s_record(bytes, count)) return "an S-record file";
    if (has_at(bytes, count, 0,
               "\x7F"
               "ELF"))
        return "an ELF file";
    return nullptr;
}

// PCX: the maker byte, a version, run-length encoding, 1 to 8 bits per
// plane; SGI: the magic number, a storage form and 1 or 2 bytes a channel.
bool is_pcx(const std::uint8_t* bytes, std::size_t count) {
    if (count < 4 || bytes[0] != 0x0A || bytes[2] != 1) return false;
    const bool version = bytes[1] == 0 || (bytes[1] >= 2 && bytes[1] <= 5);
    return version && (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8);
}

bool is_sgi(const std::uint8_t* bytes, std::size_t count) {
    return has_at(bytes, count, 0, "\x01\xDA") && count >= 4 && bytes[2] <= 1 && (bytes[3] == 1 || bytes[3] == 2);
}

// XBM is C text: a #define of the picture's width comes first.
bool is_xbm(const std::uint8_t* bytes, std::size_t count) {
    if (!has_at(bytes, count, 0, "#define ")) return false;
    const std::size_t line_end = find_from(bytes, count, 0, "\n");
    return find_from(bytes, line_end, 0, "_width ") < line_end;
}

// The formats that the table's second part lists.
const char* more_picture_name(const std::uint8_t* bytes, std::size_t count) {
    if (has_at(bytes, count, 0, "DDS ")) return "a DDS picture";
    if (has_at(bytes, count, 0, "\x76\x2F\x31\x01")) return "an OpenEXR picture";
    if (has_at(bytes, count, 0, "SIMPLE  =")) return "a FITS picture";
    if (has_at(bytes, count, 0, "#?RADIANCE") || has_at(bytes, count, 0, "#?RGBE")) return "a Radiance HDR picture";
    if (has_at(bytes, count, 0, "\0\0\0\x0CjP  \r\n\x87\n") || has_at(bytes, count, 0, "\xFF\x4F\xFF\x51")) return "a JPEG 2000 picture";
    if (has_at(bytes, count, 0, "id=ImageMagick")) return "a MIFF picture";
    if (is_pcx(bytes, count)) return "a PCX picture";
    if (has_at(bytes, count, 0, "\x59\xA6\x6A\x95")) return "a Sun raster picture";
    if (is_sgi(bytes, count)) return "an SGI picture";
    if (is_xbm(bytes, count)) return "an XBM picture";
    if (has_at(bytes, count, 0, "/* XPM */") || has_at(bytes, count, 0, "! XPM2")) return "an XPM picture";
    return nullptr;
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
    if (const char* name = more_picture_name(bytes, count)) return name;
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
    if (const char* name = kept_file_name(bytes, count)) return {SignatureKind::kKeptFile, name};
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
        case SignatureKind::kKeptFile: *reason = std::string("it is ") + signature.name + ", not a TGA"; return true;
        case SignatureKind::kPicture:
            *reason = std::string("it is ") + signature.name + ", not a TGA: make a TGA of it first " + kMakingTheTgaHint;
            return true;
    }
    return false;
}
