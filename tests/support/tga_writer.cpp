/*
 * Writes TGA files in many forms from a BGRA picture, makes the pictures to put in them, and gives
 * the hex text expected for a picture. encode_tga lays the file out in order: header, image ID,
 * colour map, pixels and optional footer. The pixels are first packed in file order by
 * stored_pixels and then copied or run through put_run_length, so orientation and pixel format are
 * settled before compression. Pictures are held top row first with four bytes a pixel, whatever
 * order the file uses.
 */
#include "tga_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

void put_u16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Alpha is part of the key, so two colours that differ only in alpha get separate map entries.
std::uint32_t color_key(const std::uint8_t* bgra) {
    return static_cast<std::uint32_t>(bgra[0] | (bgra[1] << 8) | (bgra[2] << 16) | (bgra[3] << 24));
}

// One colour in the form of a map entry or a true-colour pixel.
void put_color(std::vector<std::uint8_t>& out, const std::uint8_t* bgra, int bits) {
    switch (bits) {
        case 8:  // a grey level, taken from green as in greyscale forms
            out.push_back(bgra[1]);
            break;
        case 15:
        case 16: {
            // The attribute bit is set in 16-bit values to show it is ignored.
            unsigned word = static_cast<unsigned>(((bgra[2] >> 3) << 10) | ((bgra[1] >> 3) << 5) | (bgra[0] >> 3));
            // Pure red is 31 << 10 = 0x7C00; at 16 bits it becomes 0xFC00 and is stored as 00 FC.
            if (bits == 16) word |= 0x8000;
            put_u16(out, word);
            break;
        }
        case 24: out.insert(out.end(), bgra, bgra + 3); break;
        default: out.insert(out.end(), bgra, bgra + 4); break;
    }
}

// The stored pixels in file order, packed one after another.
struct StoredPixels {
    std::size_t pixel_bytes = 0;
    std::vector<std::uint8_t> bytes;

    // The zero check keeps a default-constructed value, whose pixel_bytes is 0, from dividing by
    // zero.
    std::size_t count() const { return pixel_bytes == 0 ? 0 : bytes.size() / pixel_bytes; }
    const std::uint8_t* at(std::size_t i) const { return bytes.data() + i * pixel_bytes; }
    bool same(std::size_t a, std::size_t b) const { return std::equal(at(a), at(a) + pixel_bytes, at(b)); }
};

// For mapped forms palette must contain every colour of the picture, since at() throws for a
// missing one; encode_tga fills it from the same picture. With 8-bit pixels only the low byte of
// an index is kept, so map_first plus the largest palette index must not exceed 255.
StoredPixels stored_pixels(const TestPicture& picture, const TgaForm& form, const std::map<std::uint32_t, int>& palette) {
    StoredPixels pixels;
    // Rounds up to whole bytes, so a 15-bit pixel takes (15 + 7) / 8 = 2.
    pixels.pixel_bytes = static_cast<std::size_t>((form.pixel_depth + 7) / 8);
    pixels.bytes.reserve(static_cast<std::size_t>(picture.width) * picture.height * pixels.pixel_bytes);
    // Dropping bit 3, the run-length flag, leaves the kind of pixel: 9 becomes 1, 10 becomes 2, 11
    // becomes 3.
    const int base_type = form.image_type & 7;
    std::vector<std::uint8_t>& out = pixels.bytes;
    for (int row = 0; row < picture.height; ++row) {
        // Without top_row_first the file starts at the bottom: with a height of 4, file row 0 is
        // picture row 3.
        const int y = form.top_row_first ? row : picture.height - 1 - row;
        for (int column = 0; column < picture.width; ++column) {
            const int x = form.right_to_left ? picture.width - 1 - column : column;
            const std::uint8_t* bgra = picture.pixel(x, y);
            if (base_type == 1) {
                const int index = palette.at(color_key(bgra)) + form.map_first;
                if (form.pixel_depth == 8) {
                    out.push_back(static_cast<std::uint8_t>(index));
                } else {
                    put_u16(out, static_cast<unsigned>(index));
                }
            } else if (base_type == 3) {
                out.push_back(bgra[1]);
                if (form.pixel_depth == 16) out.push_back(0xA5);  // attribute byte, ignored
            } else {
                put_color(out, bgra, form.pixel_depth);
            }
        }
    }
    return pixels;
}

// Turns the packed pixels into run and literal packets, comparing whole stored pixels, so colours
// that became equal in 15 or 16 bits join one run. A A A B C C gives 82 A, 00 B, 81 C: a run of
// three, one literal and a run of two.
void put_run_length(std::vector<std::uint8_t>& out, const StoredPixels& pixels, const TgaForm& form, int width) {
    const std::size_t count = pixels.count();
    const std::size_t size = pixels.pixel_bytes;
    std::size_t i = 0;
    while (i < count) {
        // Packets stop at 128 pixels, and at a row's end where asked.
        std::size_t limit = std::min<std::size_t>(count - i, 128);
        // With a width of 10 and i = 7, three pixels are left in the row, so the packet holds at
        // most 3.
        if (form.rle_rows_apart) limit = std::min<std::size_t>(limit, width - i % width);
        std::size_t run = 1;
        while (run < limit && pixels.same(i + run, i)) ++run;
        if (run >= 2) {
            // The low seven bits hold the length less one, so the longest run, 128, is written as
            // FF.
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.at(i), pixels.at(i) + size);
            i += run;
            continue;
        }
        // Pixel i differs from the next one or is the last within limit, so it is a literal
        // already. The loop stops before the first equal pair, which is left to start a run
        // packet.
        std::size_t literal = 1;
        while (literal < limit && !(literal + 1 < limit && pixels.same(i + literal, i + literal + 1))) ++literal;
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), pixels.at(i), pixels.at(i) + literal * size);
        i += literal;
    }
    // count must be above 0 here, because the extra packet repeats the last pixel and count - 1
    // would wrap.
    if (form.rle_overrun && count > 0) {
        // A run of 5 more pixels beyond the picture.
        out.push_back(0x84);
        out.insert(out.end(), pixels.at(count - 1), pixels.at(count - 1) + size);
    }
}

}  // namespace

// Bytes left at zero mean no image ID, no colour map and an origin of 0, 0. Width and height are
// little-endian and only their low 16 bits are kept.
std::vector<std::uint8_t> tga_header(int image_type, int width, int height, int pixel_depth, int descriptor) {
    std::vector<std::uint8_t> out(18, 0);
    out[2] = static_cast<std::uint8_t>(image_type);
    out[12] = static_cast<std::uint8_t>(width & 0xFF);
    out[13] = static_cast<std::uint8_t>((width >> 8) & 0xFF);
    out[14] = static_cast<std::uint8_t>(height & 0xFF);
    out[15] = static_cast<std::uint8_t>((height >> 8) & 0xFF);
    out[16] = static_cast<std::uint8_t>(pixel_depth);
    out[17] = static_cast<std::uint8_t>(descriptor);
    return out;
}

// Colours are numbered in the order they first appear, scanning from the top left whatever the
// file's orientation, and palette_colors holds them in that same order. Its pointers lead into
// picture, which does not change during the call.
std::vector<std::uint8_t> encode_tga(const TestPicture& picture, const TgaForm& form) {
    const int base_type = form.image_type & 7;
    std::map<std::uint32_t, int> palette;
    std::vector<const std::uint8_t*> palette_colors;
    if (base_type == 1 || form.unused_map) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const std::uint8_t* bgra = picture.pixel(x, y);
                // size() is read before the insertion, so the first colour gets index 0; emplace
                // leaves a colour already present alone and reports false.
                if (palette.emplace(color_key(bgra), static_cast<int>(palette.size())).second) palette_colors.push_back(bgra);
            }
        }
    }
    const bool has_map = base_type == 1 || form.unused_map;
    int descriptor = (form.top_row_first ? 0x20 : 0) | (form.right_to_left ? 0x10 : 0);
    if (form.pixel_depth == 32 && base_type == 2) descriptor |= 8;  // 8 alpha bits
    std::vector<std::uint8_t> out = tga_header(form.image_type, picture.width, picture.height, form.pixel_depth, descriptor);
    out[0] = static_cast<std::uint8_t>(form.id_length);
    if (has_map) {
        out[1] = 1;
        // Only entries from map_first on are stored, so stored pixel indices start there too. With
        // map_first 300 the bytes are 2C 01, and the first colour's index is 300.
        out[3] = static_cast<std::uint8_t>(form.map_first & 0xFF);
        out[4] = static_cast<std::uint8_t>(form.map_first >> 8);
        out[5] = static_cast<std::uint8_t>(palette_colors.size() & 0xFF);
        out[6] = static_cast<std::uint8_t>(palette_colors.size() >> 8);
        out[7] = static_cast<std::uint8_t>(form.map_entry_bits);
    }
    // The ID runs through the alphabet and starts over after Z, so its bytes are never zero.
    for (int i = 0; i < form.id_length; ++i) out.push_back(static_cast<std::uint8_t>('A' + i % 26));
    // palette_colors is empty for a form without a map, so nothing is written then.
    for (const std::uint8_t* color : palette_colors) put_color(out, color, form.map_entry_bits);

    const StoredPixels pixels = stored_pixels(picture, form, palette);
    if (form.image_type & 8) {
        put_run_length(out, pixels, form, picture.width);
    } else {
        out.insert(out.end(), pixels.bytes.begin(), pixels.bytes.end());
    }
    if (form.footer) {
        // A minimal extension area (its size field and zeros) and the footer
        // that points at it.
        const std::size_t extension_offset = out.size();
        std::vector<std::uint8_t> extension(495, 0);
        extension[0] = 495 & 0xFF;
        extension[1] = 495 >> 8;
        out.insert(out.end(), extension.begin(), extension.end());
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(extension_offset >> shift));
        // These four zeros are the developer directory's offset, meaning there is none.
        for (int i = 0; i < 4; ++i) out.push_back(0);
        const char signature[] = "TRUEVISION-XFILE.";
        // sizeof counts the terminating zero, which the format requires: 4 + 4 + 18 makes the
        // 26-byte footer.
        out.insert(out.end(), signature, signature + sizeof signature);
    }
    return out;
}

// Draws eight colour bars over the upper two thirds and a ramp of up to 32 greys below. Every
// channel is a widened 5-bit level, so it survives 15- and 16-bit storage exactly: 16 widens to
// 132, and 132 >> 3 is 16 again. There are at most 38 distinct colours, as black and white occur
// in both parts, so an 8-bit map has room for them.
TestPicture make_test_card(int width, int height) {
    // 5-bit levels widened the way 15-bit TGA readers widen them.
    auto level = [](int five_bits) { return static_cast<std::uint8_t>((five_bits << 3) | (five_bits >> 2)); };
    static const int kBars[8][3] = {// blue, green, red in 5-bit levels
                                    {31, 31, 31}, {0, 31, 31}, {31, 31, 0}, {0, 31, 0}, {31, 0, 31}, {0, 0, 31}, {31, 0, 0}, {0, 0, 0}};
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            if (y < height * 2 / 3) {
                const int* bar = kBars[x * 8 / width];
                p[0] = level(bar[0]);
                p[1] = level(bar[1]);
                p[2] = level(bar[2]);
            } else {
                const std::uint8_t grey = level(x * 32 / width);
                p[0] = p[1] = p[2] = grey;
            }
            p[3] = 0xFF;
        }
    }
    return picture;
}

// The same seed and size give the same picture on every run. Alpha is noise as well.
TestPicture make_noise_picture(int width, int height, std::uint32_t seed) {
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bgra.resize(static_cast<std::size_t>(width) * height * 4);
    // The + 1 lets seed 0 start from state 1; the xorshift steps below would never leave 0.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : picture.bgra) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return picture;
}

// Undoes the packing in reference_hex: blue is in the low three bits, green in the next two and
// red in the top three. 0x2A widens to red 36, green 85, blue 73, which pack to 0x20 | 0x08 | 0x02
// = 0x2A again. bytes should make whole rows, since height rounds down.
TestPicture picture_of_packed_bytes(const std::vector<std::uint8_t>& bytes, int width) {
    TestPicture picture;
    picture.width = width;
    picture.height = width == 0 ? 0 : static_cast<int>(bytes.size() / static_cast<std::size_t>(width));
    for (std::uint8_t value : bytes) {
        picture.bgra.push_back(static_cast<std::uint8_t>(((value & 7) * 255 + 3) / 7));
        picture.bgra.push_back(static_cast<std::uint8_t>(((value >> 3) & 3) * 85));
        picture.bgra.push_back(static_cast<std::uint8_t>(((value >> 5) * 255 + 3) / 7));
        picture.bgra.push_back(0xFF);
    }
    return picture;
}

// Each full line covers 16 pixels in 63 characters: 13 for the prefix with the index of its first
// pixel, 16 times 3 for the values, and CR LF. A last line with fewer pixels stays short and gets
// no line end.
std::string reference_hex(const TestPicture& picture) {
    std::string text;
    char field[32];
    const long long count = static_cast<long long>(picture.width) * picture.height;
    for (long long i = 0; i < count; ++i) {
        const std::uint8_t* p = &picture.bgra[static_cast<std::size_t>(i) * 4];
        const int packed = (p[2] & 0xE0) | ((p[1] & 0xC0) >> 3) | (p[0] >> 5);
        if (i % 16 == 0) {
            std::snprintf(field, sizeof field, "+ %02X %08llX", 16, i);
            text += field;
        }
        std::snprintf(field, sizeof field, " %02X", packed);
        text += field;
        if (i % 16 == 15) text += "\r\n";
    }
    return text;
}

// Reads the values back from text laid out as by reference_hex. Digits start at column 14, after
// the prefix and a space. A full last line counts even without its CR LF, which is why 61 is
// tested and 63 stepped; a shorter one is left out.
std::vector<std::uint8_t> record_bytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t line = 0; line + 61 <= hex.size(); line += 63) {
        for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(line + 14 + 3 * i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<std::uint8_t> encode_long_run_picture() {
    std::vector<std::uint8_t> file = tga_header(10, kLongRunSide, kLongRunSide, 24);
    const std::size_t packets = std::size_t{kLongRunSide} * kLongRunSide / 128;
    file.reserve(file.size() + packets * 4);
    // Each packet is FF, a run of 128, and one BGR pixel whose blue follows i modulo 256, so
    // neighbouring runs differ in colour. The runs fill the picture exactly only if its pixel
    // count is a multiple of 128.
    for (std::size_t i = 0; i < packets; ++i) file.insert(file.end(), {0xFF, static_cast<std::uint8_t>(i), 0x80, 0x40});
    return file;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its own failure
    // counts too, since buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

bool write_text(const std::string& path, const std::string& text) {
    return write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives the same empty string as an empty file. Binary mode keeps CR
// LF as it is.
std::string read_text(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}
