#include "tga_image.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "console.h"
#include "picture_signature.h"
#include "platform.h"
#include "tga_pixels.h"

namespace {

// The header of the image last loaded: all zero until then.
TgaHeader g_header;

// The reason for the last failure; empty when there is none to add.
char g_error[256];

// A colour map holds at most 65535 entries (a 16-bit length), kept as blue,
// green, red, alpha.
constexpr std::uint32_t kMaxColorMapEntries = 65535;
std::uint8_t g_color_map[kMaxColorMapEntries * kBytesPerPixel];

// Descriptor bits (see tga_image.h).
constexpr std::uint8_t kRightToLeftBit = 0x10;
constexpr std::uint8_t kTopRowFirstBit = 0x20;
constexpr std::uint8_t kInterleaveBits = 0xC0;

constexpr std::uint8_t kRunLengthTypeBit = 0x08;

void set_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void set_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(g_error, sizeof g_error, format, arguments);
    va_end(arguments);
}

std::uint16_t read_u16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

int bytes_for_bits(int bits) {
    return (bits + 7) / 8;
}

// Fills layout from the header, or sets the reason and returns false when
// the header describes no image this program can decode.
bool describe_layout(const TgaHeader& header, TgaLayout* layout) {
    const int depth = header.pixel_depth;
    if (header.width < 0 || header.height < 0) {
        set_error("the image's width or height is negative (%d x %d)", header.width, header.height);
        return false;
    }
    if (header.color_map_type > 1) {
        set_error("unknown colour map type %d (only 0, no map, and 1, a map, exist)", header.color_map_type);
        return false;
    }
    if ((header.descriptor & kInterleaveBits) != 0) {
        set_error("interleaved rows (descriptor bits 6-7) are not supported");
        return false;
    }
    layout->width = header.width;
    layout->height = header.height;
    layout->run_length_encoded = (header.image_type & kRunLengthTypeBit) != 0;
    layout->top_row_first = (header.descriptor & kTopRowFirstBit) != 0;
    layout->right_to_left = (header.descriptor & kRightToLeftBit) != 0;
    layout->bytes_per_pixel = bytes_for_bits(depth);
    layout->color_map = TgaColorMap{g_color_map, header.color_map_first, header.color_map_length};

    switch (header.image_type & ~kRunLengthTypeBit) {
        case 1:
            if (header.color_map_type != 1 || header.color_map_length == 0) {
                set_error("the image is colour-mapped but has no colour map");
                return false;
            }
            if (depth != 8 && depth != 16) {
                set_error("a colour-mapped image has 8- or 16-bit indices, not %d-bit", depth);
                return false;
            }
            switch (header.color_map_entry_size) {
                case 8: case 15: case 16: case 24: case 32: break;
                default:
                    set_error("colour map entries of %d bits are not supported (8, 15, 16, 24 and 32 are)",
                                  header.color_map_entry_size);
                    return false;
            }
            layout->form = depth == 8 ? TgaPixelForm::kIndex8 : TgaPixelForm::kIndex16;
            return true;
        case 2:
            switch (depth) {
                case 15: case 16: layout->form = TgaPixelForm::kBgr555; return true;
                case 24: layout->form = TgaPixelForm::kBgr24; return true;
                case 32: layout->form = TgaPixelForm::kBgra32; return true;
                default:
                    set_error("a true-colour image has 15, 16, 24 or 32 bits per pixel, not %d", depth);
                    return false;
            }
        case 3:
            switch (depth) {
                case 8: layout->form = TgaPixelForm::kGrey8; return true;
                case 16: layout->form = TgaPixelForm::kGrey16; return true;
                default:
                    set_error("a greyscale image has 8 or 16 bits per pixel, not %d", depth);
                    return false;
            }
        default:
            break;
    }
    if (header.image_type == 0) {
        set_error("image type 0: the file holds no image data");
    } else {
        set_error("unknown image type %d (known are 1, 2, 3 and their run-length forms 9, 10, 11)",
                      header.image_type);
    }
    return false;
}

TgaPixelForm map_entry_form(int entry_bits) {
    switch (entry_bits) {
        case 8: return TgaPixelForm::kGrey8;
        case 24: return TgaPixelForm::kBgr24;
        case 32: return TgaPixelForm::kBgra32;
        default: return TgaPixelForm::kBgr555;
    }
}

// The fewest bytes of pixel data that can describe the picture: all of it
// stored, or for run-length data one run packet per 128 pixels.
std::uint64_t least_pixel_bytes(const TgaLayout& layout) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(layout.bytes_per_pixel);
    if (!layout.run_length_encoded) return pixels * pixel_bytes;
    constexpr std::uint64_t kMaxPacketPixels = 128;
    return (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + pixel_bytes);
}

bool read_exactly(std::FILE* file, void* out, std::size_t bytes) {
    return std::fread(out, 1, bytes, file) == bytes;
}

bool skip_bytes(std::FILE* file, std::uint64_t bytes) {
    std::uint8_t scratch[4096];
    while (bytes > 0) {
        const std::size_t chunk = bytes < sizeof scratch ? static_cast<std::size_t>(bytes) : sizeof scratch;
        if (!read_exactly(file, scratch, chunk)) return false;
        bytes -= chunk;
    }
    return true;
}

}  // namespace

TgaHeader tga_parse_header(const std::uint8_t (&bytes)[kTgaHeaderBytes]) {
    TgaHeader header;
    header.id_length = bytes[0];
    header.color_map_type = bytes[1];
    header.image_type = bytes[2];
    header.color_map_first = read_u16(bytes + 3);
    header.color_map_length = read_u16(bytes + 5);
    header.color_map_entry_size = bytes[7];
    header.x_origin = read_u16(bytes + 8);
    header.y_origin = read_u16(bytes + 10);
    header.width = static_cast<std::int16_t>(read_u16(bytes + 12));
    header.height = static_cast<std::int16_t>(read_u16(bytes + 14));
    header.pixel_depth = static_cast<std::int8_t>(bytes[16]);
    header.descriptor = bytes[17];
    return header;
}

PixelBuffer tga_load_stream(std::FILE* file, std::uint64_t file_size) {
    g_error[0] = '\0';
    if (file_size < kTgaHeaderBytes) {
        set_error("the file is %llu bytes long, shorter than the %d-byte TGA header",
                      static_cast<unsigned long long>(file_size), kTgaHeaderBytes);
        std::string other_format;
        if (signature_refusal_reason(file, nullptr, 0, &other_format)) set_error("%s", other_format.c_str());
        return nullptr;
    }
    std::uint8_t header_bytes[kTgaHeaderBytes];
    if (!read_exactly(file, header_bytes, sizeof header_bytes)) {
        set_error("the header cannot be read: %s", std::ferror(file) ? platform_error_text(errno) : "the file ends inside it");
        return nullptr;
    }
    g_header = tga_parse_header(header_bytes);
    console_print("tga %d %d %d\n", g_header.width, g_header.height, g_header.pixel_depth);

    TgaLayout layout;
    if (!describe_layout(g_header, &layout)) {
        std::string other_format;
        if (signature_refusal_reason(file, header_bytes, sizeof header_bytes, &other_format)) set_error("%s", other_format.c_str());
        return nullptr;
    }

    // Every region's size is checked against what the file holds before
    // anything is read or allocated for it.
    std::uint64_t remaining = file_size - kTgaHeaderBytes;
    if (remaining < g_header.id_length) {
        set_error("the file ends inside the image ID field");
        return nullptr;
    }
    remaining -= g_header.id_length;
    const std::uint64_t map_bytes =
        g_header.color_map_type == 1
            ? std::uint64_t{g_header.color_map_length} * static_cast<std::uint64_t>(bytes_for_bits(g_header.color_map_entry_size))
            : 0;
    if (remaining < map_bytes) {
        set_error("the file ends inside the colour map (%llu bytes promised, %llu present)",
                      static_cast<unsigned long long>(map_bytes), static_cast<unsigned long long>(remaining));
        return nullptr;
    }
    remaining -= map_bytes;
    const std::uint64_t least_bytes = least_pixel_bytes(layout);
    if (remaining < least_bytes) {
        set_error("the file ends inside the pixel data (%llu bytes needed at least, %llu present)",
                      static_cast<unsigned long long>(least_bytes), static_cast<unsigned long long>(remaining));
        return nullptr;
    }

    if (!skip_bytes(file, g_header.id_length)) {
        set_error("the image ID field cannot be read");
        return nullptr;
    }
    const bool map_used = layout.form == TgaPixelForm::kIndex8 || layout.form == TgaPixelForm::kIndex16;
    if (map_used) {
        static std::uint8_t stored[kMaxColorMapEntries * kBytesPerPixel];
        if (!read_exactly(file, stored, static_cast<std::size_t>(map_bytes))) {
            set_error("the colour map cannot be read");
            return nullptr;
        }
        const int entry_bytes = bytes_for_bits(g_header.color_map_entry_size);
        const TgaPixelForm entry_form = map_entry_form(g_header.color_map_entry_size);
        for (std::uint32_t entry = 0; entry < g_header.color_map_length; ++entry) {
            tga_convert_direct(stored + entry * static_cast<std::uint32_t>(entry_bytes), entry_form, 1,
                               g_color_map + entry * kBytesPerPixel);
        }
    } else if (!skip_bytes(file, map_bytes)) {
        set_error("the colour map cannot be read");
        return nullptr;
    }

    const std::uint64_t pixel_count = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    PixelBuffer pixels = pixel_buffer_allocate(pixel_count);
    if (pixels == nullptr) return nullptr;
    if (!tga_decode_pixels(file, remaining, layout, pixels, g_error, sizeof g_error)) {
        pixel_buffer_release(pixels, pixel_count);
        return nullptr;
    }
    return pixels;
}

PixelBuffer tga_load(const char* path) {
    g_error[0] = '\0';
    std::FILE* file = platform_open_input(path);
    std::uint64_t file_size = 0;
    if (file == nullptr || !platform_regular_file_size(file, &file_size)) {
        // Some things that are not files open (a directory, a FIFO), some do
        // not (a socket); either way the reason is what the path names. A
        // file that is missing or may not be read has nothing to add.
        const PlatformFileKind kind = platform_file_kind(path);
        if (kind == PlatformFileKind::kDirectory) {
            set_error("it is a directory, not a TGA file");
        } else if (kind == PlatformFileKind::kOther || file != nullptr) {
            set_error("it is not a regular file, so its size cannot be checked before reading");
        }
        if (file != nullptr) std::fclose(file);
        return nullptr;
    }
    PixelBuffer pixels = tga_load_stream(file, file_size);
    std::fclose(file);
    return pixels;
}

int tga_width() {
    return g_header.width;
}

int tga_height() {
    return g_header.height;
}

const char* tga_error() {
    return g_error;
}
