// The Windows codecs on pictures that this check writes itself, run under
// wine (whose Windows Imaging Component reads PNG, JPEG, GIF, BMP, ICO and
// TIFF) by the wine preset's tests. A plain program rather than a
// GoogleTest suite, which is not built for Windows here: every case, or the
// one named on the command line; status 0 when all passed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/codecs.h"

namespace {

// A case's outcome: empty when it passed, else what went wrong.
using Outcome = std::string;

void put_u32_be(std::string* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_u16_le(std::string* out, unsigned value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

std::uint32_t crc32(const std::string& bytes, std::size_t at) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = at; i < bytes.size(); ++i) {
        crc ^= static_cast<std::uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

void put_chunk(std::string* png, const char* type, const std::string& data) {
    put_u32_be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png->size();
    png->append(type, 4);
    png->append(data);
    put_u32_be(png, crc32(*png, start));
}

// The rows (each behind its filter byte, 0) as one zlib stream of stored
// deflate blocks: no compressor needed, and every decoder reads it.
std::string stored_zlib(const std::string& raw) {
    std::string zlib("\x78\x01", 2);
    constexpr std::size_t kStoredBlock = 65535;
    std::size_t at = 0;
    do {
        const std::size_t length = raw.size() - at < kStoredBlock ? raw.size() - at : kStoredBlock;
        zlib.push_back(at + length == raw.size() ? 1 : 0);
        put_u16_le(&zlib, static_cast<unsigned>(length));
        put_u16_le(&zlib, static_cast<unsigned>(~length & 0xFFFF));
        zlib.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    put_u32_be(&zlib, (b << 16) | a);
    return zlib;
}

// A PNG of the given header fields; rows holds each row's samples, without
// the filter byte. extra: chunks (PLTE, tRNS) already framed.
std::string png_file(std::uint32_t width, std::uint32_t height, int depth, int colour, const std::vector<std::string>& rows,
                     const std::string& extra = std::string()) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    put_u32_be(&header, width);
    put_u32_be(&header, height);
    header += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, 0};
    put_chunk(&png, "IHDR", header);
    png += extra;
    std::string raw;
    for (const std::string& row : rows) raw += '\0' + row;
    put_chunk(&png, "IDAT", stored_zlib(raw));
    put_chunk(&png, "IEND", std::string());
    return png;
}

std::string chunk(const char* type, const std::string& data) {
    std::string framed;
    put_chunk(&framed, type, data);
    return framed;
}

// One frame of a GIF: its place, its disposal, its colour indices (of the
// four in the table) row by row, and the index shown as transparent or -1.
struct GifFrame {
    unsigned left, top, width, height, disposal;
    std::string indices;
    int transparent;
};

// The indices as LZW codes of 3 bits that a decoder never widens: a clear
// code before every two pixels keeps the table below 8 entries.
std::string gif_lzw(const std::string& indices) {
    constexpr unsigned kClear = 4;
    constexpr unsigned kEnd = 5;
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) codes.push_back(kClear);
        codes.push_back(static_cast<unsigned char>(indices[i]));
    }
    codes.push_back(kEnd);
    std::string packed;
    unsigned bits = 0;
    unsigned count = 0;
    for (const unsigned code : codes) {
        bits |= code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<char>(bits & 0xFF));
    }
    if (count > 0) packed.push_back(static_cast<char>(bits & 0xFF));
    std::string blocks(1, '\x02');  // the LZW minimum code size: 4 colours
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        blocks += static_cast<char>(block.size()) + block;
    }
    return blocks + '\0';
}

// A GIF89a of a width x height screen, red, green, blue and white.
std::string gif_file(unsigned width, unsigned height, const std::vector<GifFrame>& frames) {
    std::string gif("GIF89a");
    put_u16_le(&gif, width);
    put_u16_le(&gif, height);
    gif += std::string("\x91\0\0", 3);  // a table of 4 colours, background 0
    gif += std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF", 12);
    for (const GifFrame& frame : frames) {
        gif += std::string("\x21\xF9\x04", 3);
        gif += static_cast<char>((frame.disposal << 2) | (frame.transparent >= 0 ? 1 : 0));
        put_u16_le(&gif, 10);
        gif += static_cast<char>(frame.transparent >= 0 ? frame.transparent : 0);
        gif += '\0';
        gif += '\x2C';
        for (const unsigned value : {frame.left, frame.top, frame.width, frame.height}) put_u16_le(&gif, value);
        gif += '\0';
        gif += gif_lzw(frame.indices);
    }
    return gif + '\x3B';
}

using Decoder = bool (*)(const std::uint8_t*, std::size_t, const DecodeRequest&, SrgbPicture*, std::string*);

Outcome decoded(Decoder decoder, const std::string& file, int frame, SrgbPicture* picture) {
    DecodeRequest request;
    request.frame = frame;
    std::string err;
    if (!decoder(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), request, picture, &err)) return "refused: " + err;
    return Outcome();
}

// The 8-bit samples against the expected R, G, B, A of each pixel; where
// the expected alpha is 0 the colour is not compared.
Outcome same_samples8(const SrgbPicture& picture, int width, int height, const std::vector<std::uint8_t>& rgba) {
    if (picture.width != width || picture.height != height || picture.bits != 8) {
        return "got " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + " at " + std::to_string(picture.bits) + " bits";
    }
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint8_t* got = picture.samples8.get() + i;
        const bool same = rgba[i + 3] == 0 ? got[3] == 0 : std::memcmp(got, &rgba[i], 4) == 0;
        if (!same) {
            char line[160];
            std::snprintf(line, sizeof line, "pixel %zu is %u %u %u %u, not %u %u %u %u", i / 4, got[0], got[1], got[2], got[3], rgba[i], rgba[i + 1],
                          rgba[i + 2], rgba[i + 3]);
            return line;
        }
    }
    return Outcome();
}

Outcome refused_with(Decoder decoder, const std::string& file, int frame, const char* words) {
    SrgbPicture picture;
    const Outcome outcome = decoded(decoder, file, frame, &picture);
    if (outcome.empty()) return "decoded, though it should have been refused";
    if (outcome.find(words) == std::string::npos) return "the refusal does not say \"" + std::string(words) + "\": " + outcome;
    return Outcome();
}

std::string bytes_of(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

Outcome png_rgba8() {
    SrgbPicture picture;
    const std::string file = png_file(2, 1, 8, 6, {bytes_of({10, 20, 30, 255, 200, 100, 50, 128})});
    Outcome outcome = decoded(decode_png, file, -1, &picture);
    return outcome.empty() ? same_samples8(picture, 2, 1, {10, 20, 30, 255, 200, 100, 50, 128}) : outcome;
}

Outcome png_rgb8() {
    SrgbPicture picture;
    const std::string file = png_file(1, 2, 8, 2, {bytes_of({1, 2, 3}), bytes_of({250, 251, 252})});
    Outcome outcome = decoded(decode_png, file, -1, &picture);
    return outcome.empty() ? same_samples8(picture, 1, 2, {1, 2, 3, 255, 250, 251, 252, 255}) : outcome;
}

Outcome png_palette() {
    SrgbPicture picture;
    const std::string extra = chunk("PLTE", bytes_of({255, 0, 0, 0, 0, 255})) + chunk("tRNS", bytes_of({0}));
    const std::string file = png_file(2, 1, 8, 3, {bytes_of({0, 1})}, extra);
    Outcome outcome = decoded(decode_png, file, -1, &picture);
    return outcome.empty() ? same_samples8(picture, 2, 1, {0, 0, 0, 0, 0, 0, 255, 255}) : outcome;
}

Outcome png_grey_alpha() {
    SrgbPicture picture;
    const std::string file = png_file(2, 1, 8, 4, {bytes_of({7, 255, 240, 60})});
    Outcome outcome = decoded(decode_png, file, -1, &picture);
    return outcome.empty() ? same_samples8(picture, 2, 1, {7, 7, 7, 255, 240, 240, 240, 60}) : outcome;
}

// 16 bits a sample reach the engine whole, whatever the form.
Outcome png_16(int colour, const std::string& row, const std::vector<std::uint16_t>& rgba) {
    SrgbPicture picture;
    Outcome outcome = decoded(decode_png, png_file(1, 1, 16, colour, {row}), -1, &picture);
    if (!outcome.empty()) return outcome;
    if (picture.bits != 16 || picture.width != 1 || picture.height != 1) return "not decoded at 16 bits a sample";
    for (int i = 0; i < 4; ++i) {
        if (picture.samples16[i] != rgba[i]) return "sample " + std::to_string(i) + " is " + std::to_string(picture.samples16[i]);
    }
    return Outcome();
}

Outcome png_rgba16() {
    return png_16(6, bytes_of({0x12, 0x34, 0x80, 0x01, 0xFF, 0xFE, 0x40, 0x00}), {0x1234, 0x8001, 0xFFFE, 0x4000});
}
Outcome png_grey16() {
    return png_16(0, bytes_of({0xAB, 0xCD}), {0xABCD, 0xABCD, 0xABCD, 0xFFFF});
}

Outcome png_too_large() {
    // No pixels behind the header: memory for them is never asked for.
    return refused_with(decode_png, png_file(100000, 100000, 8, 2, {}), -1, "larger than this program reads");
}

Outcome png_cut_short() {
    std::vector<std::string> rows(64, std::string(64 * 3, '\x55'));
    const std::string file = png_file(64, 64, 8, 2, rows);
    SrgbPicture picture;
    const Outcome outcome = decoded(decode_png, file.substr(0, file.size() / 2), -1, &picture);
    if (outcome.empty()) return "the half of a PNG was decoded";
    if (outcome.find("cut short") == std::string::npos && outcome.find("damaged") == std::string::npos) return "unclear words: " + outcome;
    return Outcome();
}

Outcome png_frame_past_last() {
    return refused_with(decode_png, png_file(1, 1, 8, 2, {bytes_of({1, 2, 3})}), 1, "it has 1 image, numbered from 0: there is no image 1");
}

Outcome not_a_png() {
    return refused_with(decode_png, std::string("\x89PNG\r\n\x1A\n and nothing else", 26), -1, "damaged");
}

Outcome gif_one_frame() {
    SrgbPicture picture;
    const std::string file = gif_file(2, 2, {{0, 0, 2, 2, 0, bytes_of({0, 1, 2, 3}), 3}});
    Outcome outcome = decoded(decode_gif, file, -1, &picture);
    return outcome.empty() ? same_samples8(picture, 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}) : outcome;
}

// A red screen, then a blue piece: kept over the red, or over nothing
// once the red is disposed of to the background.
Outcome gif_second_frame(unsigned disposal, std::uint8_t behind) {
    const std::string file = gif_file(3, 2, {{0, 0, 3, 2, disposal, std::string(6, '\0'), -1}, {1, 1, 2, 1, 0, bytes_of({2, 3}), 3}});
    SrgbPicture picture;
    Outcome outcome = decoded(decode_gif, file, 1, &picture);
    const std::uint8_t a = behind;
    return outcome.empty() ? same_samples8(picture, 3, 2, {a, 0, 0, a, a, 0, 0, a, a, 0, 0, a, a, 0, 0, a, 0, 0, 255, 255, a, 0, 0, a}) : outcome;
}

Outcome gif_kept() {
    return gif_second_frame(1, 255);
}
Outcome gif_disposed() {
    return gif_second_frame(2, 0);
}

Outcome gif_frame_past_last() {
    const std::string file = gif_file(1, 1, {{0, 0, 1, 1, 0, bytes_of({0}), -1}, {0, 0, 1, 1, 0, bytes_of({1}), -1}});
    return refused_with(decode_gif, file, 2, "it has 2 frames, numbered from 0: there is no frame 2");
}

Outcome svg_refused() {
    return refused_with(decode_svg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", -1, "workbench page");
}

// A JPEG of width x height pixels of one colour, written by the system's
// own encoder (empty when it has none); orientation, when not 0, goes in
// an EXIF APP1 segment put in by hand behind the start of the image.
std::string jpeg_file(UINT width, UINT height, std::uint8_t red, std::uint8_t green, std::uint8_t blue, int orientation) {
    std::string jpeg;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return jpeg;
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    std::string bgr;
    for (UINT i = 0; i < width * height; ++i) bgr += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    bool written = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                              reinterpret_cast<void**>(&factory))) &&
                   SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
                   SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) &&
                   SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) && SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
                   SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
                   IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
                   SUCCEEDED(frame->WritePixels(height, width * 3, static_cast<UINT>(bgr.size()), reinterpret_cast<BYTE*>(&bgr[0]))) &&
                   SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    HGLOBAL memory = nullptr;
    if (written && SUCCEEDED(GetHGlobalFromStream(stream, &memory))) {
        STATSTG stat;
        if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) jpeg.assign(static_cast<const char*>(GlobalLock(memory)), stat.cbSize.QuadPart);
        GlobalUnlock(memory);
    }
    for (IUnknown* each :
         {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder), static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)}) {
        if (each != nullptr) each->Release();
    }
    CoUninitialize();
    if (jpeg.size() < 2 || orientation == 0) return jpeg;
    // Exif, a little-endian TIFF header, one IFD entry: tag 274, a SHORT.
    const std::string exif = bytes_of({0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0, 0, 'I',         'I', 42, 0, 8, 0, 0, 0,
                                       1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, orientation, 0,   0,  0, 0, 0, 0, 0});
    return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

// Colours within this of what was encoded: a JPEG is not exact.
constexpr int kJpegTolerance = 6;

Outcome jpeg_plain() {
    const std::string file = jpeg_file(16, 8, 200, 100, 50, 0);
    if (file.empty()) return "the system could not write a JPEG to read";
    SrgbPicture picture;
    Outcome outcome = decoded(decode_jpeg, file, -1, &picture);
    if (!outcome.empty()) return outcome;
    if (picture.width != 16 || picture.height != 8 || picture.bits != 8 || picture.orientation != 1) return "wrong size, depth or orientation";
    const std::uint8_t* pixel = picture.samples8.get() + 4 * (3 * 16 + 5);
    const int expected[4] = {200, 100, 50, 255};
    for (int i = 0; i < 4; ++i) {
        if (std::abs(pixel[i] - expected[i]) > kJpegTolerance) return "sample " + std::to_string(i) + " is " + std::to_string(pixel[i]);
    }
    return Outcome();
}

Outcome jpeg_orientation() {
    const std::string file = jpeg_file(8, 8, 0, 0, 0, 6);
    if (file.empty()) return "the system could not write a JPEG to read";
    SrgbPicture picture;
    Outcome outcome = decoded(decode_jpeg, file, -1, &picture);
    if (!outcome.empty()) return outcome;
    return picture.orientation == 6 ? Outcome() : "orientation " + std::to_string(picture.orientation) + ", not 6";
}

struct Case {
    const char* name;
    Outcome (*run)();
};

constexpr Case kCases[] = {
    {"png_rgba8", png_rgba8},
    {"png_rgb8", png_rgb8},
    {"png_palette", png_palette},
    {"png_grey_alpha", png_grey_alpha},
    {"png_rgba16", png_rgba16},
    {"png_grey16", png_grey16},
    {"png_too_large", png_too_large},
    {"png_cut_short", png_cut_short},
    {"png_frame_past_last", png_frame_past_last},
    {"not_a_png", not_a_png},
    {"gif_one_frame", gif_one_frame},
    {"gif_kept", gif_kept},
    {"gif_disposed", gif_disposed},
    {"gif_frame_past_last", gif_frame_past_last},
    {"jpeg_plain", jpeg_plain},
    {"jpeg_orientation", jpeg_orientation},
    {"svg_refused", svg_refused},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::printf("usage: decode_wic_check [CASE]\n");
        return 2;
    }
    int failed = 0;
    int ran = 0;
    for (const Case& each : kCases) {
        if (argc == 2 && std::strcmp(argv[1], each.name) != 0) continue;
        ++ran;
        const Outcome outcome = each.run();
        std::printf("%s %s%s%s\n", outcome.empty() ? "passed" : "FAILED", each.name, outcome.empty() ? "" : ": ", outcome.c_str());
        if (!outcome.empty()) ++failed;
    }
    if (ran == 0) std::printf("no case is named %s\n", argv[1]);
    return failed > 0 || ran == 0 ? 1 : 0;
}
