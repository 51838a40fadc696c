#include "hex_records.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TGAHEX_SSE2 1
#endif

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
    for (int i = 0; i < 4; ++i) std::memcpy(out + 5 + 2 * i, g_spaced_hex.entries[(address >> (24 - 8 * i)) & 0xFF].text + 1, 2);
    return out + 13;
}

#ifdef TGAHEX_SSE2
// The 16 pixels of a record fill four 128-bit registers, one pixel to each
// 32-bit lane as blue | green << 8 | red << 16 | alpha << 24; the lanes
// are packed at once and narrowed to 16 bytes.
__m128i pack_lanes(__m128i lanes) {
    const __m128i red = _mm_and_si128(_mm_srli_epi32(lanes, 16), _mm_set1_epi32(0xE0));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(lanes, 11), _mm_set1_epi32(0x18));
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(lanes, 5), _mm_set1_epi32(0x07));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

void pack_record(const std::uint8_t* pixels, std::uint8_t* packed) {
    const __m128i* lanes = reinterpret_cast<const __m128i*>(pixels);
    const __m128i low = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes)), pack_lanes(_mm_loadu_si128(lanes + 1)));
    const __m128i high = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes + 2)), pack_lanes(_mm_loadu_si128(lanes + 3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(low, high));
}
#else
void pack_record(const std::uint8_t* pixels, std::uint8_t* packed) {
    for (int i = 0; i < kRecordDataBytes; ++i, pixels += kBytesPerPixel) packed[i] = pack_pixel(pixels[0], pixels[1], pixels[2]);
}
#endif

// Formats the record of 16 pixels starting at address; returns its end.
char* format_record(char* out, const std::uint8_t* pixels, std::uint32_t address) {
    std::uint8_t packed[kRecordDataBytes];
    pack_record(pixels, packed);
    char* data = format_record_head(out, address);
    for (int i = 0; i < kRecordDataBytes; ++i) std::memcpy(data + 3 * i, g_spaced_hex.entries[packed[i]].text, 4);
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
