/*
 * Turns decoded pixels into sRGB in place through lcms2, from an RGB profile at 8 or 16 bits a
 * channel or from a CMYK profile at 8. Both entry points build a transform, run it in pieces and
 * delete it. Without a usable profile they part ways: RGB pixels stay as they are, while CMYK ones
 * are converted by plain arithmetic, since they must become RGBA in any case.
 */
#include <lcms2.h>

#include "decode/icc_profile.h"

namespace {

// lcms2 transforms a row at a time: the rows' pixels must fit its count.
constexpr std::uint64_t kTransformPixels = std::uint64_t{1} << 20;

// The transform from a profile of the colour space expected into sRGB, or
// null when the profile does not fit.
cmsHTRANSFORM transform_from(const std::uint8_t* profile, std::size_t size, cmsColorSpaceSignature space, cmsUInt32Number in_format,
                             cmsUInt32Number out_format, cmsUInt32Number flags) {
    if (profile == nullptr || size == 0) return nullptr;
    cmsHPROFILE source = cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size));
    if (source == nullptr) return nullptr;
    cmsHTRANSFORM transform = nullptr;
    // A profile for another colour space would not match the channels that in_format describes, so
    // it counts as no profile.
    if (cmsGetColorSpace(source) == space) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb != nullptr) {
            transform = cmsCreateTransform(source, in_format, srgb, out_format, INTENT_PERCEPTUAL, flags);
            cmsCloseProfile(srgb);
        }
    }
    // Both profiles can be closed here, as the transform does not need them once made. The
    // transform itself is the caller's to delete.
    cmsCloseProfile(source);
    return transform;
}

// Runs the transform over count pixels, in pieces that its count holds.
void transform_all(cmsHTRANSFORM transform, const void* in, void* out, std::uint64_t count, std::size_t in_bytes, std::size_t out_bytes) {
    const auto* from = static_cast<const std::uint8_t*>(in);
    auto* to = static_cast<std::uint8_t*>(out);
    for (std::uint64_t done = 0; done < count;) {
        // For 2,500,000 pixels the pieces are 1,048,576 twice and then 402,848.
        const std::uint64_t piece = count - done < kTransformPixels ? count - done : kTransformPixels;
        cmsDoTransform(transform, from + done * in_bytes, to + done * out_bytes, static_cast<cmsUInt32Number>(piece));
        done += piece;
    }
}

}  // namespace

void icc_to_srgb(const std::uint8_t* profile, std::size_t size, SrgbPicture* picture) {
    const bool wide = picture->bits == 16;
    const cmsUInt32Number format = wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
    cmsHTRANSFORM transform = transform_from(profile, size, cmsSigRgbData, format, format, cmsFLAGS_COPY_ALPHA);
    if (transform == nullptr) return;
    const std::uint64_t count = static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height);
    void* samples = wide ? static_cast<void*>(picture->samples16.get()) : static_cast<void*>(picture->samples8.get());
    const std::size_t pixel_bytes = wide ? 8 : 4;
    transform_all(transform, samples, samples, count, pixel_bytes, pixel_bytes);
    cmsDeleteTransform(transform);
}

void cmyk_to_rgba(const std::uint8_t* profile, std::size_t size, std::uint8_t* samples, std::uint64_t count) {
    // TYPE_CMYK_8_REV: inverted CMYK, as stored.
    cmsHTRANSFORM transform = transform_from(profile, size, cmsSigCmykData, TYPE_CMYK_8_REV, TYPE_RGBA_8, 0);
    if (transform != nullptr) {
        // Input and output may share the buffer because both take 4 bytes a pixel.
        transform_all(transform, samples, samples, count, 4, 4);
        cmsDeleteTransform(transform);
        // The transform writes colour only, so the fourth byte has to be made opaque here.
        for (std::uint64_t i = 0; i < count; ++i) samples[i * 4 + 3] = 255;
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = samples + i * 4;
        const unsigned black = pixel[3];
        // Samples are inverted, 255 being no ink, so colour times black gives the light left.
        // Adding 127 rounds: 200 with black 128 gives 25727 / 255, which is 100.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((pixel[c] * black + 127) / 255);
        pixel[3] = 255;
    }
}
