// The picture in linear light: sRGB decoded through tables built once, and
// the memory that holds it.
#include "engine/linear_picture.h"

#include <cmath>
#include <new>

#include "engine/srgb_tables.h"
#include "formats/tga_format.h"

double linear_from_encoded(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double encoded_from_linear(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

namespace {

std::uint16_t linear_sample(double encoded) {
    return static_cast<std::uint16_t>(std::lround(linear_from_encoded(encoded) * kLinearFull));
}

struct Tables {
    std::uint16_t linear8[256];
    std::uint16_t linear16[65536];
    float fractions8[256];
    float fractions16[65536];
    float alphas8[256];
};

const Tables& tables() {
    static const Tables* const built = [] {
        // Static storage: 530 KiB is no stack's to hold, and the tables live
        // as long as the program.
        static Tables table;
        for (int v = 0; v < 65536; ++v) {
            table.linear16[v] = linear_sample(v / 65535.0);
            table.fractions16[v] = table.linear16[v] / 65535.0f;
        }
        // v x 257 widens 8 bits to 16 exactly (255 x 257 = 65535).
        for (int v = 0; v < 256; ++v) {
            table.linear8[v] = table.linear16[v * 257];
            table.fractions8[v] = table.fractions16[v * 257];
            table.alphas8[v] = v / 255.0f;
        }
        return &table;
    }();
    return *built;
}

}  // namespace

const std::uint16_t* linear_table8() {
    return tables().linear8;
}
const std::uint16_t* linear_table16() {
    return tables().linear16;
}
const float* linear_fractions8() {
    return tables().fractions8;
}
const float* linear_fractions16() {
    return tables().fractions16;
}
const float* alpha_fractions8() {
    return tables().alphas8;
}

std::uint16_t linear_from_srgb8(std::uint8_t encoded) {
    return linear_table8()[encoded];
}
std::uint16_t linear_from_srgb16(std::uint16_t encoded) {
    return linear_table16()[encoded];
}
// Worked out exactly, not looked up: the reduction finds its levels' edges
// by it, which must fall alike on every system.
double srgb_from_linear(std::uint16_t linear) {
    return encoded_from_linear(linear / 65535.0);
}

bool linear_picture_allocate(int width, int height, LinearPicture* picture, std::string* err) {
    const bool within_tga = width <= kTgaMaxDimension && height <= kTgaMaxDimension;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width < 0 ? 0 : width) * static_cast<std::uint64_t>(height < 0 ? 0 : height);
    if (width < 0 || height < 0 || (!within_tga && pixels > kMaxDecodedPixels)) {
        *err = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large to prepare";
        return false;
    }
    // Zeroed: every pixel starts transparent, which the margins and the
    // padding of a placed picture rely on.
    picture->samples.reset(new (std::nothrow) std::uint16_t[pixels * kLinearSamplesPerPixel]());
    if (picture->samples == nullptr) {
        *err = "not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    picture->width = width;
    picture->height = height;
    return true;
}

bool linear_from_srgb_picture(const SrgbPicture& source, LinearPicture* out, std::string* err) {
    if (!linear_picture_allocate(source.width, source.height, out, err)) return false;
    const std::uint64_t samples = static_cast<std::uint64_t>(source.width) * static_cast<std::uint64_t>(source.height) * kLinearSamplesPerPixel;
    std::uint16_t* to = out->samples.get();
    if (source.bits == 16) {
        const std::uint16_t* table = linear_table16();
        const std::uint16_t* from = source.samples16.get();
        for (std::uint64_t i = 0; i < samples; i += 4) {
            for (int c = 0; c < 3; ++c) to[i + c] = table[from[i + c]];
            to[i + 3] = from[i + 3];
        }
        return true;
    }
    const std::uint16_t* table = linear_table8();
    const std::uint8_t* from = source.samples8.get();
    for (std::uint64_t i = 0; i < samples; i += 4) {
        for (int c = 0; c < 3; ++c) to[i + c] = table[from[i + c]];
        // 8 bits widened to 16: v x 257 takes 255 to 65535 exactly.
        to[i + 3] = static_cast<std::uint16_t>(from[i + 3] * 257);
    }
    return true;
}
