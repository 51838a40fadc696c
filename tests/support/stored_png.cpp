/*
 * Takes apart a PNG held in a string and accepts one narrow form of it, checking each layer before
 * relying on the next. The chunk walk verifies CRCs and gathers the IDAT data, the stored deflate
 * blocks are then unpacked and checked against the Adler-32, and finally the filter bytes are
 * stripped to leave plain RGB. The first broken rule ends the reading with a reason.
 */
#include "stored_png.h"

namespace {

std::uint32_t big_endian_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast matters where char is signed: 0x89 would otherwise become negative and set all the
    // upper bits.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Starts from a = 1, so empty data gives 1; the single byte 97 gives a = b = 98, which is
// 0x00620062.
std::uint32_t bytewise_adler32(const std::string& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : bytes) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

bool fail(std::string* reason, const std::string& text) {
    *reason = text;
    return false;
}

}  // namespace

std::uint32_t bitwise_crc32(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = at; i < at + count; ++i) {
        crc ^= static_cast<std::uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// picture is filled in step by step, so its contents count only when the result is true; reason is
// left alone on success.
bool read_stored_png(const std::string& png, StoredPng* picture, std::string* reason) {
    static const char kSignature[] = "\x89PNG\r\n\x1A\n";
    if (png.compare(0, 8, kSignature, 8) != 0) return fail(reason, "no PNG signature");
    std::string zlib;
    std::string header;
    bool ended = false;
    std::size_t at = 8;
    while (at < png.size() && !ended) {
        if (png.size() - at < 12) return fail(reason, "a chunk is cut short");
        const std::size_t length = big_endian_u32(png, at);
        // The 12 bytes are the length, type and CRC fields. Comparing with what is left, instead
        // of adding to length, keeps a huge declared length from wrapping around.
        if (png.size() - at - 12 < length) return fail(reason, "a chunk is cut short");
        const std::string type = png.substr(at + 4, 4);
        if (bitwise_crc32(png, at + 4, 4 + length) != big_endian_u32(png, at + 8 + length)) {
            return fail(reason, "the CRC of the chunk at byte " + std::to_string(at) + " (" + type + ") is wrong");
        }
        if (at == 8 && type != "IHDR") return fail(reason, "the first chunk is not IHDR");
        if (type == "IHDR") header = png.substr(at + 8, length);
        // IDAT boundaries may fall anywhere in the zlib stream, so the pieces are joined before
        // any of it is parsed.
        if (type == "IDAT") zlib.append(png, at + 8, length);
        ended = type == "IEND";
        at += 12 + length;
    }
    if (!ended || at != png.size()) return fail(reason, "no IEND chunk at the end");
    if (header.size() != 13 || header.compare(8, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0) {
        return fail(reason, "IHDR is not 8-bit RGB, compression 0, filter 0, no interlace");
    }
    picture->width = big_endian_u32(header, 0);
    picture->height = big_endian_u32(header, 4);

    if (zlib.size() < 2 || static_cast<std::uint8_t>(zlib[0]) != 0x78 || static_cast<std::uint8_t>(zlib[1]) != 0x01) {
        return fail(reason, "the zlib header is not 78 01");
    }
    std::string data;
    std::size_t block = 2;
    bool last = false;
    while (!last) {
        // block never passes the end, because each length is checked before the step, so this
        // subtraction cannot wrap.
        if (zlib.size() - block < 5) return fail(reason, "the deflate stream ends without a last block");
        // Bit 0 marks the last block and the next two bits give the type, 0 for stored, so only 0
        // and 1 are possible with clear padding bits.
        const int kind = static_cast<std::uint8_t>(zlib[block]);
        if (kind != 0 && kind != 1) return fail(reason, "a deflate block is not a stored one");
        last = kind == 1;
        const unsigned length = static_cast<std::uint8_t>(zlib[block + 1]) | (static_cast<std::uint8_t>(zlib[block + 2]) << 8);
        const unsigned complement = static_cast<std::uint8_t>(zlib[block + 3]) | (static_cast<std::uint8_t>(zlib[block + 4]) << 8);
        // Both fields are little-endian: a length of 5 is stored as 05 00 FA FF.
        if ((length ^ complement) != 0xFFFF) return fail(reason, "a stored block's length and its complement disagree");
        if (zlib.size() - block - 5 < length) return fail(reason, "a stored block is cut short");
        data.append(zlib, block + 5, length);
        block += 5 + length;
    }
    if (zlib.size() - block != 4) return fail(reason, "the deflate stream is not followed by exactly its Adler-32");
    if (bytewise_adler32(data) != big_endian_u32(zlib, block)) return fail(reason, "the Adler-32 is wrong");

    // A width of 2 makes 7 bytes a row: the filter byte and two RGB triples.
    const std::uint64_t row_bytes = 1 + std::uint64_t{picture->width} * 3;
    if (data.size() != row_bytes * picture->height) return fail(reason, "the image data is not one filtered row for each row");
    picture->rgb.clear();
    for (std::uint64_t row = 0; row < picture->height; ++row) {
        if (data[row * row_bytes] != 0) return fail(reason, "a row's filter is not 0");
        picture->rgb.append(data, row * row_bytes + 1, row_bytes - 1);
    }
    return true;
}
