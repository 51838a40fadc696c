#include "hex_records.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Records are formatted into a block this large and written in one call.
constexpr int kRecordsPerBlock = 4096;
char g_block[kRecordsPerBlock * kRecordLineLength];

// For each byte value, the text " XX" and one spare byte, so that a data
// byte is written as one 4-byte copy (the spare byte is overwritten next).
struct SpacedHex {
    char text[4];
};

struct SpacedHexTable {
    SpacedHex entries[256];
};

SpacedHexTable make_spaced_hex_table() {
    SpacedHexTable table{};
    for (int value = 0; value < 256; ++value) {
        table.entries[value].text[0] = ' ';
        table.entries[value].text[1] = kHexDigits[value >> 4];
        table.entries[value].text[2] = kHexDigits[value & 0xF];
        table.entries[value].text[3] = ' ';
    }
    return table;
}

const SpacedHexTable g_spaced_hex = make_spaced_hex_table();

char* format_record_head(char* out, std::uint32_t address) {
    std::memcpy(out, "+ 10 ", 5);
    for (int shift = 28, i = 5; shift >= 0; shift -= 4, ++i) out[i] = kHexDigits[(address >> shift) & 0xF];
    return out + 13;
}

// Formats the record of 16 pixels starting at address; returns its end.
char* format_record(char* out, const std::uint8_t* pixels, std::uint32_t address) {
    char* data = format_record_head(out, address);
    for (int i = 0; i < kRecordDataBytes; ++i, pixels += kBytesPerPixel) {
        const std::uint8_t value = pack_pixel(pixels[0], pixels[1], pixels[2]);
        std::memcpy(data + 3 * i, g_spaced_hex.entries[value].text, 4);
    }
    std::memcpy(out + kRecordTextLength, kRecordLineEnd, kRecordLineEndLength);
    return out + kRecordLineLength;
}

}  // namespace

std::uint8_t pack_pixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<std::uint8_t>(((red >> 5) << 5) | ((green >> 6) << 3) | (blue >> 5));
}

void write_hex_records(std::FILE* stream, const std::uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t record_count = pixel_count / kRecordDataBytes;
    // Addresses stay below 2^31: at most 32767 x 32767 pixels.
    std::uint32_t address = 0;
    std::uint64_t record = 0;
    while (record < record_count) {
        std::uint64_t in_block = record_count - record;
        if (in_block > kRecordsPerBlock) in_block = kRecordsPerBlock;
        char* out = g_block;
        for (std::uint64_t i = 0; i < in_block; ++i) {
            out = format_record(out, pixels + std::uint64_t{address} * kBytesPerPixel, address);
            address += kRecordDataBytes;
        }
        std::fwrite(g_block, 1, static_cast<std::size_t>(out - g_block), stream);
        record += in_block;
    }
    // A picture whose size is not a multiple of 16 ends in a short record,
    // without a line end.
    const int tail = static_cast<int>(pixel_count % kRecordDataBytes);
    if (tail != 0) {
        char* out = format_record_head(g_block, address);
        const std::uint8_t* pixel = pixels + std::uint64_t{address} * kBytesPerPixel;
        for (int i = 0; i < tail; ++i, pixel += kBytesPerPixel) {
            std::memcpy(out + 3 * i, g_spaced_hex.entries[pack_pixel(pixel[0], pixel[1], pixel[2])].text, 3);
        }
        std::fwrite(g_block, 1, static_cast<std::size_t>(13 + 3 * tail), stream);
    }
}
