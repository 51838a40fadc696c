#include "preview_png.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cpu_kernels.h"
#include "little_endian.h"
#include "packed_pixel.h"
#include "preview_mark.h"

namespace {

// The most a stored deflate block holds (its length is 16 bits).
constexpr std::size_t kStoredBlockBytes = 65535;

// CRC-32 (polynomial 0xEDB88320, bits taken from the low end) eight bytes a
// step: entries[0] is the usual byte-at-a-time table, and entries[k][n] is
// the CRC of byte n followed by k zero bytes, so that the eight bytes of a
// step are looked up independently and combined by xor.
struct CrcTables {
    std::uint32_t entries[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.entries[0][n] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 256; ++n) {
            const std::uint32_t previous = tables.entries[k - 1][n];
            tables.entries[k][n] = (previous >> 8) ^ tables.entries[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables kCrc = make_crc_tables();

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    const auto& t = kCrc.entries;
    for (; count >= 8; count -= 8, bytes += 8) {
        const std::uint32_t low = crc ^ read_le32(bytes);
        const std::uint32_t high = read_le32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; count > 0; --count, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The chunk's parts are written as they are, with no copy gathered first.
void write_chunk(OutputFile* output, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    put_u32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint8_t tail[4];
    put_u32(tail, crc32_update(crc32_update(0xFFFFFFFFu, head + 4, 4), data, size) ^ 0xFFFFFFFFu);
    output_write(output, head, sizeof head);
    if (size > 0) output_write(output, data, size);
    output_write(output, tail, sizeof tail);
}

// Collects the picture's data into stored blocks, one IDAT chunk each. The
// chunk's data is built in place: its heads (the zlib header in the first
// chunk, then the stored block's five bytes) are left as room at the start
// and filled in when the block is written. The chunk is one block of memory
// of its largest size, taken once.
struct IdatWriter {
    static constexpr std::size_t kZlibHeaderBytes = 2;
    static constexpr std::size_t kBlockHeadBytes = 5;
    static constexpr std::size_t kChunkBytes = kZlibHeaderBytes + kBlockHeadBytes + kStoredBlockBytes + 4;

    OutputFile* output;
    std::uint8_t* chunk;
    std::size_t size = 0;           // bytes in chunk
    std::size_t payload_start = 0;  // where the block's own bytes begin in chunk
    std::uint32_t adler = 1;        // of no bytes

    void start(bool first) {
        payload_start = (first ? kZlibHeaderBytes : 0) + kBlockHeadBytes;
        size = payload_start;
        if (first) {
            chunk[0] = 0x78;  // zlib: deflate, 32 KiB window, no dictionary
            chunk[1] = 0x01;
        }
    }

    void flush(bool last) {
        const std::size_t length = size - payload_start;
        std::uint8_t* head = &chunk[payload_start - kBlockHeadBytes];
        head[0] = last ? 1 : 0;
        head[1] = static_cast<std::uint8_t>(length & 0xFF);
        head[2] = static_cast<std::uint8_t>(length >> 8);
        head[3] = static_cast<std::uint8_t>(~length & 0xFF);
        head[4] = static_cast<std::uint8_t>((~length >> 8) & 0xFF);
        adler = adler32_update(adler, chunk + payload_start, length);
        if (last) {
            put_u32(chunk + size, adler);
            size += 4;
        }
        write_chunk(output, "IDAT", chunk, size);
        start(false);
    }

    void add(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            std::size_t room = kStoredBlockBytes - (size - payload_start);
            if (room > count) room = count;
            std::memcpy(chunk + size, bytes, room);
            size += room;
            bytes += room;
            count -= room;
            if (size - payload_start == kStoredBlockBytes) flush(false);
        }
    }
};

}  // namespace

bool write_preview_png(OutputFile* output, const std::uint8_t* packed, std::uint32_t width, std::uint32_t height) {
    // PNG limits each dimension to 2^31 - 1 and forbids zero.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    output_write(output, kSignature, sizeof kSignature);
    std::uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    put_u32(header, width);
    put_u32(header + 4, height);
    write_chunk(output, "IHDR", header, sizeof header);
    write_chunk(output, "tEXt", reinterpret_cast<const std::uint8_t*>(kPreviewPngText), kPreviewPngTextLength);

    // One byte more than the row, for the last pixel's padding byte. Memory
    // that cannot be had fails the writing like a full disk.
    const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3 + 1;
    std::uint8_t* chunk = static_cast<std::uint8_t*>(std::malloc(IdatWriter::kChunkBytes));
    std::uint8_t* row = static_cast<std::uint8_t*>(std::malloc(row_bytes));
    if (chunk == nullptr || row == nullptr) {
        std::free(chunk);
        std::free(row);
        output_fail(output, ENOMEM);
        return false;
    }
    IdatWriter idat{output, chunk, 0, 0, 1};
    idat.start(true);
    const WidenedColours& colours = widened_colours();
    row[0] = 0;  // filter: none
    for (std::uint32_t y = 0; y < height && output->error == 0; ++y) {
        const std::uint8_t* source = packed + static_cast<std::uint64_t>(y) * width;
        std::uint8_t* out = &row[1];
        for (std::uint32_t x = 0; x < width; ++x, out += 3) std::memcpy(out, colours.rgb[source[x]], 4);
        idat.add(row, row_bytes - 1);
    }
    idat.flush(true);
    write_chunk(output, "IEND", header, 0);
    std::free(row);
    std::free(chunk);
    return output->error == 0;
}
