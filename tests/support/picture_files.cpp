/*
 * Builds small image files in memory from raw samples, either by driving the format's library or,
 * for BMP and the bare PNG header, byte by byte. Each builder stands alone: it sets the format's
 * parameters, feeds the samples, and returns the finished file by value after releasing what the
 * library allocated. Callers must pass sizes, palettes and samples that fit together.
 */
#include "picture_files.h"

#include <gif_lib.h>
#include <spng.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

// The result is empty when encoding fails, for instance because samples does not have the size
// that the header implies. palette may hold at most 256 triples and trns at most 256 bytes, the
// capacity of the chunk structs.
Bytes png_file(int width, int height, const PngForm& form, const Bytes& samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = static_cast<std::uint8_t>(form.bit_depth);
    ihdr.color_type = static_cast<std::uint8_t>(form.color_type);
    ihdr.interlace_method = form.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (!form.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(form.palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i] = spng_plte_entry{form.palette[i * 3], form.palette[i * 3 + 1], form.palette[i * 3 + 2], 255};
        }
        spng_set_plte(ctx, &plte);
    }
    if (!form.trns.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(form.trns.size());
        std::memcpy(trns.type3_alpha, form.trns.data(), form.trns.size());
        spng_set_trns(ctx, &trns);
    }
    Bytes file;
    if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t size = 0;
        int error = 0;
        auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
        if (bytes != nullptr) file.assign(bytes, bytes + size);
        // Fetching the buffer passed its ownership to this function, so spng_ctx_free does not
        // release it.
        std::free(bytes);
    }
    spng_ctx_free(ctx);
    return file;
}

namespace {

std::uint32_t crc32_of(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put_be32(Bytes* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_be32(&file, 13);
    // The CRC covers the chunk's type and data but not its length, so its start is marked after
    // the 13 is written. The finished file is 8 + 4 + 4 + 13 + 4 = 33 bytes.
    const std::size_t type_at = file.size();
    file.insert(file.end(), {'I', 'H', 'D', 'R'});
    put_be32(&file, width);
    put_be32(&file, height);
    file.insert(file.end(), {8, 6, 0, 0, 0});
    put_be32(&file, crc32_of(file.data() + type_at, file.size() - type_at));
    return file;
}

// The standard error handler ends the process on a fatal error, so there is no failure result to
// handle.
Bytes jpeg_file(int width, int height, const JpegForm& form, const Bytes& samples) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = form.components;
    cinfo.in_color_space = form.components == 1 ? JCS_GRAYSCALE : form.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults are derived from in_color_space, which must therefore be set first; the calls
    // below then override them.
    jpeg_set_defaults(&cinfo);
    if (form.components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, form.quality, TRUE);
    if (form.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // A marker can be written only between jpeg_start_compress and the first scanline.
    if (form.exif_orientation != 0) {
        // "Exif\0\0", a little-endian TIFF header, one directory entry.
        const std::uint8_t o = static_cast<std::uint8_t>(form.exif_orientation);
        // The entry is tag 0x0112 (orientation), type 3 (16-bit), count 1 and the value padded to
        // four bytes; the last four zeros say that no further directory follows.
        const std::uint8_t app1[] = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                     0x12, 0x01, 3,   0,   1, 0, 0,   0,   o,  0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1, sizeof app1);
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(form.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + row_bytes * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has flushed the output; freeing the
    // buffer is left to the caller of the library.
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

namespace {

// giflib's output callback: UserData is the Bytes given to EGifOpen, and returning count reports
// the whole write as done.
int write_output(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

}  // namespace

// Frames carry no colour map of their own, so their indices refer to the global table and must be
// below its number of colours.
Bytes gif_file(int width, int height, const Bytes& palette, const std::vector<GifFrame>& frames) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, write_output, &error);
    const int colors = static_cast<int>(palette.size() / 3);
    ColorMapObject* map = GifMakeMapObject(colors, nullptr);
    for (int i = 0; i < colors; ++i) map->Colors[i] = GifColorType{palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    // Graphics control extensions belong to GIF89a, and the version must be chosen before the
    // screen descriptor, which writes the file's signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    for (const GifFrame& frame : frames) {
        GraphicsControlBlock control{frame.disposal, false, 0, frame.transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        // The extension applies to the image that follows it, so it goes before the frame's
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
        for (int y = 0; y < frame.height; ++y) {
            EGifPutLine(gif, const_cast<GifPixelType*>(frame.indices.data() + static_cast<std::size_t>(y) * frame.width), frame.width);
        }
    }
    // Closing writes the trailer and frees gif, so file is complete only from here on.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

// The library's default lossless settings may change the colour under fully transparent pixels, so
// a test can count on exact colours only where alpha is not 0.
Bytes webp_file(int width, int height, const Bytes& rgba) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

Bytes bmp_file_24(int width, int height, const Bytes& rgb) {
    // Rows are padded to a multiple of 4 bytes: a width of 3 needs 9 bytes and takes 12.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::uint32_t pixels_at = 14 + 40;
    const std::uint32_t size = pixels_at + static_cast<std::uint32_t>(row_bytes * height);
    // The zero fill also supplies the row padding and the header fields not set below, such as
    // compression 0.
    Bytes file(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, pixels_at);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y) {
        // The positive height in the header means bottom-up rows, so the top row, y = 0, goes
        // last.
        std::uint8_t* row = file.data() + pixels_at + row_bytes * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            row[x * 3] = pixel[2];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[0];
        }
    }
    return file;
}
