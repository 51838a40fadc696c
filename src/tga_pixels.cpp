#include "tga_pixels.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cpu_kernels.h"
#include "platform.h"

namespace {

// Pixel data is read in blocks of this size: large enough that reading costs
// few calls, small enough to stay in cache beside the picture.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
std::uint8_t g_chunk[kChunkBytes];

// One stored row, for run-length data: 32767 pixels of at most 4 bytes.
constexpr std::size_t kMaxRowBytes = 32767 * 4;
std::uint8_t g_stored_row[kMaxRowBytes];

// Where the reason for a failure goes: the caller's room for it.
struct Reason {
    char* text;
    std::size_t size;
};

void say(const Reason& reason, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void say(const Reason& reason, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason.text, reason.size, format, arguments);
    va_end(arguments);
}

// A picture of gigabytes leaves as much again in the system's file cache as
// it is read, where it competes with the picture's own fresh memory and makes
// the system compact memory for huge pages; from this much pixel data on, the
// bytes already read are given back in steps. A smaller input stays cached,
// so that converting it again reads it from memory (measured: giving back a
// 64 MiB input more than doubled the next run's time on a disk).
constexpr std::uint64_t kReleaseCacheFromBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kReleaseCacheStep = std::uint64_t{64} << 20;

struct CacheRelease {
    std::FILE* file;
    bool wanted;               // the pixel data is large enough to give back
    std::uint64_t read_since;  // bytes read since the cache was last given back
};

void note_read(CacheRelease& release, std::size_t bytes) {
    if (!release.wanted) return;
    release.read_since += bytes;
    if (release.read_since < kReleaseCacheStep) return;
    release.read_since = 0;
    const long position = std::ftell(release.file);
    if (position > 0) platform_release_read_cache(release.file, static_cast<std::uint64_t>(position));
}

// Hands out the pixel data in pieces, reading it from the file in chunks.
struct ChunkReader {
    std::FILE* file;
    std::uint64_t unread;  // bytes of pixel data still in the file
    std::size_t position;  // next byte in g_chunk
    std::size_t end;       // bytes held in g_chunk
    CacheRelease release;
};

void report_short_read(std::FILE* file, const char* where, const Reason& reason) {
    if (std::ferror(file)) {
        say(reason, "the pixel data cannot be read: %s", platform_error_text(errno));
    } else {
        say(reason, "the file ends inside %s", where);
    }
}

// The next count bytes (count <= kChunkBytes), valid until the next call;
// null when the file holds fewer.
const std::uint8_t* take_bytes(ChunkReader& reader, std::size_t count) {
    if (reader.end - reader.position < count) {
        const std::size_t kept = reader.end - reader.position;
        std::memmove(g_chunk, g_chunk + reader.position, kept);
        std::size_t wanted = kChunkBytes - kept;
        if (wanted > reader.unread) wanted = static_cast<std::size_t>(reader.unread);
        const std::size_t got = std::fread(g_chunk + kept, 1, wanted, reader.file);
        note_read(reader.release, got);
        reader.unread -= got;
        reader.position = 0;
        reader.end = kept + got;
        if (reader.end < count) return nullptr;
    }
    const std::uint8_t* bytes = g_chunk + reader.position;
    reader.position += count;
    return bytes;
}

bool is_indexed(TgaPixelForm form) {
    return form == TgaPixelForm::kIndex8 || form == TgaPixelForm::kIndex16;
}

// Looks up count stored indices in the map; false at the first index that
// the map does not hold.
bool convert_indexed(const std::uint8_t* stored, TgaPixelForm form, int count, const TgaColorMap& map,
                     std::uint8_t* out, const Reason& reason) {
    const int index_bytes = form == TgaPixelForm::kIndex8 ? 1 : 2;
    for (int i = 0; i < count; ++i, stored += index_bytes, out += kBytesPerPixel) {
        const std::uint32_t index = index_bytes == 1 ? stored[0] : static_cast<std::uint32_t>(stored[0] | (stored[1] << 8));
        const std::uint32_t entry = index - map.first;
        if (index < map.first || entry >= map.length) {
            say(reason, "colour index %u lies outside the colour map (entries %u to %u)", index, map.first,
                          map.first + map.length - 1);
            return false;
        }
        std::memcpy(out, map.entries + entry * kBytesPerPixel, kBytesPerPixel);
    }
    return true;
}

bool convert_stored(const std::uint8_t* stored, const TgaLayout& layout, int count, std::uint8_t* out,
                    const Reason& reason) {
    if (is_indexed(layout.form)) return convert_indexed(stored, layout.form, count, layout.color_map, out, reason);
    tga_convert_direct(stored, layout.form, count, out);
    return true;
}

void reverse_row(std::uint8_t* row, int width) {
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        std::uint8_t pixel[kBytesPerPixel];
        std::memcpy(pixel, row + left * kBytesPerPixel, kBytesPerPixel);
        std::memcpy(row + left * kBytesPerPixel, row + right * kBytesPerPixel, kBytesPerPixel);
        std::memcpy(row + right * kBytesPerPixel, pixel, kBytesPerPixel);
    }
}

// Where stored row number stored_row (counted in file order) goes.
std::uint8_t* destination_row(const TgaLayout& layout, PixelBuffer pixels, int stored_row) {
    const int row = layout.top_row_first ? stored_row : layout.height - 1 - stored_row;
    return pixels + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(layout.width) * kBytesPerPixel;
}

// The plain case, 32-bit pixels that are already blue, green, red, alpha:
// each row is read straight into its place.
bool decode_stored_bgra(std::FILE* file, CacheRelease release, const TgaLayout& layout, PixelBuffer pixels,
                        const Reason& reason) {
    const std::size_t row_bytes = static_cast<std::size_t>(layout.width) * kBytesPerPixel;
    for (int stored_row = 0; stored_row < layout.height; ++stored_row) {
        std::uint8_t* row = destination_row(layout, pixels, stored_row);
        if (std::fread(row, 1, row_bytes, file) != row_bytes) {
            report_short_read(file, "the pixel data", reason);
            return false;
        }
        note_read(release, row_bytes);
        if (layout.right_to_left) reverse_row(row, layout.width);
    }
    return true;
}

bool decode_stored(ChunkReader& reader, const TgaLayout& layout, PixelBuffer pixels, const Reason& reason) {
    const std::size_t row_bytes = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bytes_per_pixel);
    for (int stored_row = 0; stored_row < layout.height; ++stored_row) {
        const std::uint8_t* stored = take_bytes(reader, row_bytes);
        if (stored == nullptr) {
            report_short_read(reader.file, "the pixel data", reason);
            return false;
        }
        std::uint8_t* row = destination_row(layout, pixels, stored_row);
        if (!convert_stored(stored, layout, layout.width, row, reason)) return false;
        if (layout.right_to_left) reverse_row(row, layout.width);
    }
    return true;
}

// A run-length packet that may be left unfinished at the end of a row.
struct Packet {
    int pixels_left;
    bool repeats;
    std::uint8_t pixel[kBytesPerPixel];
};

template <int kPixelBytes>
void repeat_pixel_of_size(const std::uint8_t* pixel, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i, out += kPixelBytes) std::memcpy(out, pixel, kPixelBytes);
}

// Copies with a size known at compile time, which compilers turn into a
// store or two instead of a call.
void repeat_pixel(const std::uint8_t* pixel, int pixel_bytes, int count, std::uint8_t* out) {
    switch (pixel_bytes) {
        case 1: std::memset(out, pixel[0], static_cast<std::size_t>(count)); return;
        case 2: repeat_pixel_of_size<2>(pixel, count, out); return;
        case 3: repeat_pixel_of_size<3>(pixel, count, out); return;
        default: repeat_pixel_of_size<4>(pixel, count, out); return;
    }
}

// Unpacks the next width stored pixels into g_stored_row.
bool unpack_row(ChunkReader& reader, Packet& packet, const TgaLayout& layout, const Reason& reason) {
    const int pixel_bytes = layout.bytes_per_pixel;
    int x = 0;
    while (x < layout.width) {
        if (packet.pixels_left == 0) {
            const std::uint8_t* head = take_bytes(reader, 1);
            if (head == nullptr) {
                report_short_read(reader.file, "the pixel data: its run-length packets stop short of the last pixel", reason);
                return false;
            }
            packet.pixels_left = (head[0] & 0x7F) + 1;
            packet.repeats = (head[0] & 0x80) != 0;
            if (packet.repeats) {
                const std::uint8_t* value = take_bytes(reader, static_cast<std::size_t>(pixel_bytes));
                if (value == nullptr) {
                    report_short_read(reader.file, "a run-length packet", reason);
                    return false;
                }
                std::memcpy(packet.pixel, value, static_cast<std::size_t>(pixel_bytes));
            }
        }
        const int count = packet.pixels_left < layout.width - x ? packet.pixels_left : layout.width - x;
        std::uint8_t* out = g_stored_row + static_cast<std::size_t>(x) * static_cast<std::size_t>(pixel_bytes);
        if (packet.repeats) {
            repeat_pixel(packet.pixel, pixel_bytes, count, out);
        } else {
            const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(pixel_bytes);
            const std::uint8_t* literal = take_bytes(reader, bytes);
            if (literal == nullptr) {
                report_short_read(reader.file, "a run-length packet", reason);
                return false;
            }
            std::memcpy(out, literal, bytes);
        }
        x += count;
        packet.pixels_left -= count;
    }
    return true;
}

bool decode_run_length(ChunkReader& reader, const TgaLayout& layout, PixelBuffer pixels, const Reason& reason) {
    Packet packet{0, false, {0, 0, 0, 0}};
    for (int stored_row = 0; stored_row < layout.height; ++stored_row) {
        if (!unpack_row(reader, packet, layout, reason)) return false;
        std::uint8_t* row = destination_row(layout, pixels, stored_row);
        if (!convert_stored(g_stored_row, layout, layout.width, row, reason)) return false;
        if (layout.right_to_left) reverse_row(row, layout.width);
    }
    // Pixels that the last packet carries beyond the picture are ignored.
    return true;
}

}  // namespace

void tga_convert_direct(const std::uint8_t* stored, TgaPixelForm form, int count, std::uint8_t* out) {
    switch (form) {
        case TgaPixelForm::kBgra32:
            std::memcpy(out, stored, static_cast<std::size_t>(count) * kBytesPerPixel);
            return;
        case TgaPixelForm::kBgr24:
            expand_bgr24(stored, count, out);
            return;
        case TgaPixelForm::kBgr555:
            expand_bgr555(stored, count, out);
            return;
        case TgaPixelForm::kGrey8:
        case TgaPixelForm::kGrey16: {
            const int step = form == TgaPixelForm::kGrey8 ? 1 : 2;
            for (int i = 0; i < count; ++i, stored += step, out += kBytesPerPixel) {
                out[0] = out[1] = out[2] = stored[0];
                out[3] = 0xFF;
            }
            return;
        }
        case TgaPixelForm::kIndex8:
        case TgaPixelForm::kIndex16:
            return;  // needs a colour map: see convert_indexed
    }
}

bool tga_decode_pixels(std::FILE* file, std::uint64_t available, const TgaLayout& layout, PixelBuffer pixels,
                       char* reason_text, std::size_t reason_size) {
    const Reason reason{reason_text, reason_size};
    const CacheRelease release{file, available >= kReleaseCacheFromBytes, 0};
    if (layout.width == 0 || layout.height == 0) return true;
    if (!layout.run_length_encoded && layout.form == TgaPixelForm::kBgra32) {
        return decode_stored_bgra(file, release, layout, pixels, reason);
    }
    ChunkReader reader{file, available, 0, 0, release};
    if (layout.run_length_encoded) return decode_run_length(reader, layout, pixels, reason);
    return decode_stored(reader, layout, pixels, reason);
}
