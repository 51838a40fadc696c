// PNG through libspng: every colour type and depth expanded to RGBA, 16-bit
// samples kept at 16 bits, palette transparency applied, an embedded ICC
// profile turned into sRGB. Without one the picture is taken as sRGB:
// gAMA and cHRM are left aside, as most programs that make PNGs write
// sRGB whatever they say.
#include <spng.h>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "decode/exif_orientation.h"
#include "decode/icc_profile.h"
#include "io/failure_reason.h"

namespace {

// The most bytes of one chunk, and of all ancillary chunks kept together
// (text, ICC profile, EXIF): far above what pictures carry, far below what
// would hurt.
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{128} << 20;

std::uint32_t read_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
           bytes[3];
}

// The header chunk's width and height, from the file's start.
constexpr std::size_t kWidthAt = 16;
constexpr std::size_t kHeightAt = 20;

struct SpngContext {
    spng_ctx* ctx;
    ~SpngContext() { spng_ctx_free(ctx); }
};

bool refuse(int code, std::string* err) {
    // The buffer ended before the data did.
    if (code == SPNG_EIO || code == SPNG_IO_EOF) {
        *err = kCutShort;
    } else {
        set_damaged(err, spng_strerror(code));
    }
    return false;
}

void apply_metadata(spng_ctx* ctx, SrgbPicture* out) {
    spng_iccp iccp;
    if (spng_get_iccp(ctx, &iccp) == 0) icc_to_srgb(reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len, out);
    spng_exif exif;
    if (spng_get_exif(ctx, &exif) == 0) {
        out->orientation = exif_orientation_of_tiff(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length);
    }
}

}  // namespace

bool decode_png(const std::uint8_t* bytes, std::size_t size, const DecodeRequest&, SrgbPicture* out, std::string* err) {
    SpngContext context{spng_ctx_new(0)};
    if (context.ctx == nullptr) {
        *err = "memory for the PNG reader cannot be had";
        return false;
    }
    spng_ctx* ctx = context.ctx;
    constexpr std::uint32_t kSideLimit = static_cast<std::uint32_t>(kMaxDecodedPixels);
    spng_set_image_limits(ctx, kSideLimit, kSideLimit);
    spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes);
    int code = spng_set_png_buffer(ctx, bytes, size);
    spng_ihdr ihdr;
    if (code == 0) code = spng_get_ihdr(ctx, &ihdr);
    if (code == SPNG_EWIDTH || code == SPNG_EHEIGHT || code == SPNG_EUSER_WIDTH || code == SPNG_EUSER_HEIGHT) {
        // Past the limits: the size from the header itself, for the words.
        const bool held = size >= kHeightAt + 4;
        decoded_size_allowed(held ? read_be32(bytes + kWidthAt) : 0, held ? read_be32(bytes + kHeightAt) : 0, err);
        return false;
    }
    if (code != 0) return refuse(code, err);
    if (!decoded_size_allowed(ihdr.width, ihdr.height, err)) return false;
    const int bits = ihdr.bit_depth == 16 ? 16 : 8;
    const int format = bits == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t decoded_bytes = 0;
    if ((code = spng_decoded_image_size(ctx, format, &decoded_bytes)) != 0) return refuse(code, err);
    if (!srgb_picture_allocate(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), bits, out, err)) return false;
    const std::uint64_t samples_bytes = static_cast<std::uint64_t>(out->width) * static_cast<std::uint64_t>(out->height) * 4 * (bits / 8);
    if (decoded_bytes != samples_bytes) {
        set_damaged(err, "its decoded size does not match its header");
        return false;
    }
    void* samples = bits == 16 ? static_cast<void*>(out->samples16.get()) : static_cast<void*>(out->samples8.get());
    if ((code = spng_decode_image(ctx, samples, decoded_bytes, format, SPNG_DECODE_TRNS)) != 0) return refuse(code, err);
    apply_metadata(ctx, out);
    return true;
}
