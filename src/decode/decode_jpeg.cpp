// JPEG through libjpeg-turbo: baseline and progressive, greyscale, RGB,
// CMYK and YCCK, reduced in the DCT by 2, 4 or 8 where the display needs
// no more, with the EXIF orientation from APP1 and the ICC profile from
// APP2. libjpeg's errors come back through longjmp, so that it never ends
// the program, and the end of the data before the picture's end is a
// refusal, not a grey lower half.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "decode/exif_orientation.h"
#include "decode/icc_profile.h"

namespace {

// The memory that libjpeg may take for itself (a progressive picture's
// coefficients, 6 bytes a pixel at most in colour): enough for
// kMaxDecodedPixels, and a refusal past it instead of an allocation.
constexpr long kJpegWorkingBytes = 2L << 30;
// A progressive picture with more scans than any encoder writes is made to
// take time: refused.
constexpr int kMaxScans = 1000;
// APP1 holds EXIF, APP2 the ICC profile.
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kMaxMarkerBytes = 0xFFFF;

struct JpegReader {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool cut;
    char message[JMSG_LENGTH_MAX];
    JOCTET* icc;
    unsigned int icc_bytes;
};

JpegReader* reader_of(j_common_ptr cinfo) {
    return static_cast<JpegReader*>(cinfo->client_data);
}

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    JpegReader* reader = reader_of(cinfo);
    cinfo->err->format_message(cinfo, reader->message);
    std::longjmp(reader->jump, 1);
}

// Warnings are not printed; the data ending early stops the decoding.
void emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        reader_of(cinfo)->cut = true;
        std::longjmp(reader_of(cinfo)->jump, 1);
    }
}

void progress_monitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        std::snprintf(reader_of(cinfo)->message, JMSG_LENGTH_MAX, "it has more than %d scans", kMaxScans);
        std::longjmp(reader_of(cinfo)->jump, 1);
    }
}

int orientation_of(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != kExifMarker) continue;
        const int orientation = exif_orientation_of_app1(marker->data, marker->data_length);
        if (orientation != 1) return orientation;
    }
    return 1;
}

bool is_cmyk(const jpeg_decompress_struct& cinfo) {
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// The largest reduction that still leaves what the fit needs.
void choose_scale(jpeg_decompress_struct* cinfo, const DecodeRequest& request, int orientation) {
    const int width = static_cast<int>(cinfo->image_width);
    const int height = static_cast<int>(cinfo->image_height);
    int need_width = width;
    int need_height = height;
    needed_size(request, width, height, orientation >= 5, &need_width, &need_height);
    for (const unsigned denominator : {8u, 4u, 2u}) {
        const unsigned reduced_width = (cinfo->image_width + denominator - 1) / denominator;
        const unsigned reduced_height = (cinfo->image_height + denominator - 1) / denominator;
        if (reduced_width >= static_cast<unsigned>(need_width) && reduced_height >= static_cast<unsigned>(need_height)) {
            cinfo->scale_num = 1;
            cinfo->scale_denom = denominator;
            return;
        }
    }
}

// Every step after the header, from the reader's setjmp frame: nothing here
// has a destructor to run when libjpeg jumps out.
bool read_pixels(JpegReader* reader, SrgbPicture* out, std::string* err) {
    jpeg_decompress_struct* cinfo = &reader->cinfo;
    jpeg_calc_output_dimensions(cinfo);
    if (!decoded_size_allowed(cinfo->output_width, cinfo->output_height, err)) return false;
    if (!srgb_picture_allocate(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height), 8, out, err)) return false;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4 || cinfo->output_width != static_cast<JDIMENSION>(out->width) ||
        cinfo->output_height != static_cast<JDIMENSION>(out->height)) {
        set_damaged(err, "its decoded form does not match its header");
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(out->width) * 4;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->samples8.get() + row_bytes * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            *err = kCutShort;
            return false;
        }
    }
    return true;
}

bool run(JpegReader* reader, const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    if (setjmp(reader->jump) != 0) {
        if (reader->cut) {
            *err = kCutShort;
        } else {
            set_damaged(err, reader->message);
        }
        return false;
    }
    jpeg_decompress_struct* cinfo = &reader->cinfo;
    jpeg_create_decompress(cinfo);
    cinfo->client_data = reader;
    cinfo->mem->max_memory_to_use = kJpegWorkingBytes;
    cinfo->progress = &reader->progress;
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, kExifMarker, kMaxMarkerBytes);
    jpeg_save_markers(cinfo, kIccMarker, kMaxMarkerBytes);
    jpeg_read_header(cinfo, TRUE);
    if (!decoded_size_allowed(cinfo->image_width, cinfo->image_height, err)) return false;
    const int orientation = orientation_of(*cinfo);
    jpeg_read_icc_profile(cinfo, &reader->icc, &reader->icc_bytes);
    cinfo->out_color_space = is_cmyk(*cinfo) ? JCS_CMYK : JCS_EXT_RGBA;
    choose_scale(cinfo, request, orientation);
    if (!read_pixels(reader, out, err)) return false;
    const std::uint64_t count = static_cast<std::uint64_t>(out->width) * static_cast<std::uint64_t>(out->height);
    if (is_cmyk(*cinfo)) {
        // Adobe's marker says the samples are stored inverted (255 no
        // ink); without it they are ink, and turned to match.
        if (!cinfo->saw_Adobe_marker) {
            for (std::uint64_t i = 0; i < count * 4; ++i) out->samples8[i] = static_cast<std::uint8_t>(255 - out->samples8[i]);
        }
        cmyk_to_rgba(reader->icc, reader->icc_bytes, out->samples8.get(), count);
    } else {
        icc_to_srgb(reader->icc, reader->icc_bytes, out);
    }
    out->orientation = orientation;
    return true;
}

}  // namespace

bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    auto* reader = static_cast<JpegReader*>(std::calloc(1, sizeof(JpegReader)));
    if (reader == nullptr) {
        *err = "memory for the JPEG reader cannot be had";
        return false;
    }
    reader->cinfo.err = jpeg_std_error(&reader->error);
    reader->error.error_exit = error_exit;
    reader->error.emit_message = emit_message;
    reader->progress.progress_monitor = progress_monitor;
    reader->cinfo.client_data = reader;
    const bool decoded = run(reader, bytes, size, request, out, err);
    jpeg_destroy_decompress(&reader->cinfo);
    std::free(reader->icc);
    std::free(reader);
    if (!decoded) *out = SrgbPicture{};
    return decoded;
}
