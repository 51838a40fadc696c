#include "preview_png.h"

#include <vector>

#include "packed_pixel.h"

namespace {

// The most a stored deflate block holds (its length is 16 bits).
constexpr std::size_t kStoredBlockBytes = 65535;

struct CrcTable {
    std::uint32_t entries[256];
};

CrcTable make_crc_table() {
    CrcTable table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entries[n] = c;
    }
    return table;
}

const CrcTable g_crc = make_crc_table();

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) crc = g_crc.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

struct Adler32 {
    std::uint32_t a = 1;
    std::uint32_t b = 0;

    void update(const std::uint8_t* bytes, std::size_t count) {
        constexpr std::uint32_t kModulus = 65521;
        for (std::size_t i = 0; i < count; ++i) {
            a = (a + bytes[i]) % kModulus;
            b = (b + a) % kModulus;
        }
    }
    std::uint32_t value() const { return (b << 16) | a; }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void write_chunk(OutputFile* output, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32_update(0xFFFFFFFFu, chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFu;
    put_u32(chunk, crc);
    output_write(output, chunk.data(), chunk.size());
}

// Collects the picture's data into stored blocks, one IDAT chunk each.
struct IdatWriter {
    OutputFile* output;
    std::vector<std::uint8_t> block;
    Adler32 adler;
    bool first = true;

    void flush(bool last) {
        std::vector<std::uint8_t> data;
        data.reserve(block.size() + 11);
        if (first) data.insert(data.end(), {0x78, 0x01});  // zlib: deflate, 32 KiB window, no dictionary
        first = false;
        const std::size_t length = block.size();
        data.push_back(last ? 1 : 0);
        data.push_back(static_cast<std::uint8_t>(length & 0xFF));
        data.push_back(static_cast<std::uint8_t>(length >> 8));
        data.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        data.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        data.insert(data.end(), block.begin(), block.end());
        adler.update(block.data(), block.size());
        if (last) put_u32(data, adler.value());
        write_chunk(output, "IDAT", data);
        block.clear();
    }

    void add(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            std::size_t room = kStoredBlockBytes - block.size();
            if (room > count) room = count;
            block.insert(block.end(), bytes, bytes + room);
            bytes += room;
            count -= room;
            if (block.size() == kStoredBlockBytes) flush(false);
        }
    }
};

}  // namespace

bool write_preview_png(OutputFile* output, const std::uint8_t* packed, std::uint32_t width, std::uint32_t height) {
    // PNG limits each dimension to 2^31 - 1 and forbids zero.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    output_write(output, kSignature, sizeof kSignature);
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    write_chunk(output, "IHDR", header);

    IdatWriter idat{output, {}, {}, true};
    idat.block.reserve(kStoredBlockBytes);
    std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 3);
    row[0] = 0;  // filter: none
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = packed + static_cast<std::uint64_t>(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* rgb = &row[1 + 3 * static_cast<std::size_t>(x)];
            unpack_pixel(source[x], &rgb[2], &rgb[1], &rgb[0]);
        }
        idat.add(row.data(), row.size());
    }
    idat.flush(true);
    write_chunk(output, "IEND", {});
    return output->error == 0;
}
