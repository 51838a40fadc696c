// WebP through libwebp: a still picture decoded straight into RGBA, an
// animation's frame composed by libwebpdemux's animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "formats/little_endian.h"
#include "io/failure_reason.h"

namespace {

// Returns false in every case, so a caller can set the words and leave in one statement.
bool refuse(VP8StatusCode status, std::string* err) {
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
        *err = kCutShort;
    } else if (status == VP8_STATUS_OUT_OF_MEMORY) {
        *err = "memory for the WebP picture cannot be had";
    } else {
        set_damaged(err, "libwebp cannot read its data");
    }
    return false;
}

// Needs out already allocated at the picture's size, since libwebp writes straight into its
// samples.
bool decode_still(const std::uint8_t* bytes, std::size_t size, SrgbPicture* out, std::string* err) {
    const std::size_t bytes_out = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4;
    const int stride = out->width * 4;
    if (WebPDecodeRGBAInto(bytes, size, out->samples8.get(), bytes_out, stride) == nullptr) {
        // The features said it was whole; the data says otherwise.
        WebPBitstreamFeatures features;
        // The decoding call returns only a null pointer, so the header is read again for a status:
        // missing data is then worded as cut short, and a header that still reads well as damage.
        const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
        return refuse(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status, err);
    }
    return true;
}

// Frames of an animation build on those before them, so the target is reached by decoding from
// frame 0: target 3 takes four steps. The target must not be negative; decode_webp turns the
// default -1 into 0.
bool decode_frame(const std::uint8_t* bytes, std::size_t size, int target, SrgbPicture* out, std::string* err) {
    // Only points at the caller's bytes, which must stay in place until the decoder is deleted.
    const WebPData data{bytes, size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return refuse(VP8_STATUS_UNSUPPORTED_FEATURE, err);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return refuse(VP8_STATUS_BITSTREAM_ERROR, err);
    WebPAnimInfo info;
    bool decoded = WebPAnimDecoderGetInfo(decoder, &info) != 0;
    if (decoded && info.canvas_width != static_cast<std::uint32_t>(out->width)) decoded = false;
    if (decoded && static_cast<std::uint32_t>(target) >= info.frame_count) {
        set_reason(err, "it has %u frame%s, numbered from 0: there is no frame %d", info.frame_count, info.frame_count == 1 ? "" : "s", target);
        WebPAnimDecoderDelete(decoder);
        return false;
    }
    std::uint8_t* canvas = nullptr;
    for (int frame = 0; decoded && frame <= target; ++frame) {
        int timestamp = 0;
        decoded = WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) != 0;
    }
    // The canvas belongs to the decoder, so it is copied out before the decoder is deleted.
    if (decoded) std::memcpy(out->samples8.get(), canvas, static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
    WebPAnimDecoderDelete(decoder);
    if (!decoded) set_damaged(err, "libwebp cannot read its animation");
    return decoded;
}

}  // namespace

bool decode_webp(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    // The RIFF header's size counts the bytes behind its first 8; libwebp
    // tells a cut file from a damaged one only for some of them.
    constexpr std::size_t kRiffHeaderBytes = 8;
    // The length test comes first, as it guards both the read of bytes 4 to 7 and the subtraction.
    // A file of 100 bytes may declare up to 92; 93 is refused, while extra bytes at the end pass.
    if (size < kRiffHeaderBytes || read_le32(bytes + 4) > size - kRiffHeaderBytes) {
        *err = kCutShort;
        return false;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status != VP8_STATUS_OK) return refuse(status, err);
    // An animation's canvas, which the features do not tell.
    int width = features.width;
    int height = features.height;
    if (features.has_animation) {
        const WebPData data{bytes, size};
        WebPDemuxer* demux = WebPDemux(&data);
        if (demux == nullptr) return refuse(VP8_STATUS_BITSTREAM_ERROR, err);
        width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
        height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
        // The demuxer serves only to learn the canvas size; decode_frame opens its own decoder on
        // the same bytes.
        WebPDemuxDelete(demux);
    } else if (request.frame > 0) {
        // Frames -1 and 0 both mean the single picture, so only higher numbers are refused.
        set_reason(err, "it has 1 frame, numbered from 0: there is no frame %d", request.frame);
        return false;
    }
    if (!decoded_size_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), err)) return false;
    // Comes before either decoding, as both take their dimensions and their target memory from
    // out.
    if (!srgb_picture_allocate(width, height, 8, out, err)) return false;
    const bool decoded =
        features.has_animation ? decode_frame(bytes, size, request.frame < 0 ? 0 : request.frame, out, err) : decode_still(bytes, size, out, err);
    // A failure can come after some samples were written, so the picture is emptied rather than
    // handed back half filled.
    if (!decoded) *out = SrgbPicture{};
    return decoded;
}
