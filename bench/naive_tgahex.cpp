// The benchmark's baseline: the same conversion written the plain way, one
// fgetc a byte and one fprintf a record field, for uncompressed true-colour
// TGA images stored bottom row first. Its output must match tgahex's.
#include <cstdio>
#include <cstdlib>

// Reads the whole picture into memory before writing any record, since the row stored last is the
// first one written out. Each pixel is packed into one byte and sixteen of them make a record. It
// returns 2 when arguments are missing, and 1 when a file cannot be opened, memory runs out or
// closing the output fails.
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    unsigned char header[18];
    for (unsigned char& byte : header) byte = static_cast<unsigned char>(std::fgetc(in));
    const int width = static_cast<short>(header[12] | (header[13] << 8));
    const int height = static_cast<short>(header[14] | (header[15] << 8));
    const int depth = header[16];
    std::printf("tga %d %d %d\n", width, height, depth);
    // Byte 0 of the header is the length of an ID field that sits between header and pixels.
    for (int i = 0; i < header[0]; ++i) std::fgetc(in);
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
    if (pixels == nullptr) return 1;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<unsigned char>(std::fgetc(in));
            p[1] = static_cast<unsigned char>(std::fgetc(in));
            p[2] = static_cast<unsigned char>(std::fgetc(in));
            p[3] = depth == 32 ? static_cast<unsigned char>(std::fgetc(in)) : 255;
        }
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    unsigned address = 0;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels + i * 4;
        // Three bits of red, two of green, three of blue: red 255, green 128, blue 64 give 224 +
        // 16 + 2 = 242, written F2.
        const unsigned value = ((p[2] >> 5) << 5) | ((p[1] >> 6) << 3) | (p[0] >> 5);
        if (i % 16 == 0) std::fprintf(out, "+ %02X %08X", 16, address);
        std::fprintf(out, " %02X", value);
        if (i % 16 == 15) {
            std::fprintf(out, "\r\n");
            address += 16;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
