// GIF through giflib, read record by record rather than slurped, so that no
// frame is held that is not drawn: the frames up to the one asked for are
// laid one over another on the logical screen, each at its place, with its
// transparent colour left out and its disposal done before the next.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <new>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "io/failure_reason.h"

namespace {

// The read position that giflib carries in UserData. It lives on decode_gif's stack, so it must
// outlast the GifFileType; at never passes size.
struct GifInput {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
};

// Gives the lesser of what is asked and what is left, 0 at the end. The short count is how giflib
// learns that the data ran out, which refuse then reports as cut short.
int read_input(GifFileType* gif, GifByteType* out, int count) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    std::size_t taken = input->size - input->at;
    if (count < 0) return 0;
    if (taken > static_cast<std::size_t>(count)) taken = static_cast<std::size_t>(count);
    std::memcpy(out, input->bytes + input->at, taken);
    input->at += taken;
    return static_cast<int>(taken);
}

// Its result is false in every case, so that a caller can set the reason and return in one
// statement. The code is passed in because a failed open leaves no GifFileType to ask.
bool refuse(int code, std::string* err) {
    if (code == D_GIF_ERR_READ_FAILED) {
        *err = kCutShort;
    } else {
        const char* words = GifErrorString(code);
        set_damaged(err, words != nullptr ? words : "giflib cannot read it");
    }
    return false;
}

// One image's place and settings, in canvas coordinates. The colour table is borrowed from giflib,
// which may free it when it reads the next image's descriptor, so a Frame must not be kept beyond
// its own image.
struct Frame {
    int left;
    int top;
    int width;
    int height;
    bool interlaced;
    const ColorMapObject* colors;
    GraphicsControlBlock control;
};

// The frame's pixels drawn over the canvas, rows in the order stored.
bool draw(GifFileType* gif, const Frame& frame, SrgbPicture* canvas, std::string* err) {
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[static_cast<std::size_t>(frame.width)]);
    if (line == nullptr) {
        *err = "memory for a row of the GIF cannot be had";
        return false;
    }
    // Interlaced rows come in four passes: from row 0 every 8th, from 4
    // every 8th, from 2 every 4th, from 1 every 2nd.
    static const int kPassStart[] = {0, 4, 2, 1};
    // With 10 rows the passes store 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static const int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.interlaced ? kPassStart[pass] : 0;
        const int step = frame.interlaced ? kPassStep[pass] : 1;
        for (int row = start; row < frame.height; row += step) {
            // Read even when the row falls below the canvas: the pixels are one compressed stream,
            // and the next record can be reached only after all the frame's rows are taken.
            if (DGifGetLine(gif, line.get(), frame.width) == GIF_ERROR) return refuse(gif->Error, err);
            const int y = frame.top + row;
            if (y >= canvas->height) continue;
            std::uint8_t* out = canvas->samples8.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas->width) * 4;
            for (int x = 0; x < frame.width && frame.left + x < canvas->width; ++x) {
                const int index = line[x];
                // Without a transparent colour this holds NO_TRANSPARENT_COLOR, which is -1 and
                // equals no index, so every pixel is drawn.
                if (index == frame.control.TransparentColor) continue;
                std::uint8_t* pixel = out + static_cast<std::size_t>(frame.left + x) * 4;
                // An index past the colour table is drawn black, as browsers do.
                const bool known = index < frame.colors->ColorCount;
                pixel[0] = known ? frame.colors->Colors[index].Red : 0;
                pixel[1] = known ? frame.colors->Colors[index].Green : 0;
                pixel[2] = known ? frame.colors->Colors[index].Blue : 0;
                pixel[3] = 255;
            }
        }
    }
    return true;
}

// Where the frame lies on the canvas, cut to it: the part that a disposal
// clears.
void clear_area(const Frame& frame, SrgbPicture* canvas) {
    for (int y = frame.top; y < frame.top + frame.height && y < canvas->height; ++y) {
        // On a canvas 100 wide, a frame at 90 of width 20 ends at 100, and 10 pixels are cleared.
        // One at 120 would also end at 100, left of its start, so there is nothing to clear.
        const int end = frame.left + frame.width < canvas->width ? frame.left + frame.width : canvas->width;
        if (end <= frame.left) return;
        std::uint8_t* row = canvas->samples8.get() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas->width) + frame.left) * 4;
        std::memset(row, 0, static_cast<std::size_t>(end - frame.left) * 4);
    }
}

// What reading the file has come to.
struct Composition {
    // Number of the image wanted, from 0.
    int target;
    int frames;                             // images read so far
    GraphicsControlBlock control;           // of the next image
    std::unique_ptr<std::uint8_t[]> saved;  // the canvas before a frame that restores it
};

// Keeps a graphics control block for the image that follows; other extensions are read and
// dropped. The first byte of a block is its length, the data comes after it.
bool take_extension(GifFileType* gif, Composition* state, std::string* err) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return refuse(gif->Error, err);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) DGifExtensionToGCB(block[0], block + 1, &state->control);
    // The remaining sub-blocks must be read until giflib gives null, or the next record would be
    // looked for in the middle of this one.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return refuse(gif->Error, err);
    }
    return true;
}

// Reads one image and leaves the canvas ready for the next: save if needed, draw, count, then
// dispose. The image asked for is left as drawn, without its disposal.
bool take_image(GifFileType* gif, Composition* state, SrgbPicture* canvas, std::string* err) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return refuse(gif->Error, err);
    const GifImageDesc& desc = gif->Image;
    const Frame frame{
        desc.Left, desc.Top, desc.Width, desc.Height, desc.Interlace != 0, desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap, state->control};
    // The settings serve one image only. They are reset once the frame has its copy, so that a
    // later image without a control block does not inherit its transparency or disposal.
    state->control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    if (frame.colors == nullptr) {
        set_damaged(err, "a frame has no colour table");
        return false;
    }
    // A frame's size is its own and may exceed the screen's, so the canvas check does not cover
    // it.
    if (!decoded_size_allowed(static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height), err)) return false;
    const std::size_t canvas_bytes = static_cast<std::size_t>(canvas->width) * static_cast<std::size_t>(canvas->height) * 4;
    // The count does not yet include this image: with target 2, it is 2 when the third image
    // arrives.
    const bool last = state->frames == state->target;
    if (!last && frame.control.DisposalMode == DISPOSE_PREVIOUS) {
        // Allocated at the first frame that needs it and used again by later ones, since the
        // canvas keeps its size.
        if (state->saved == nullptr) state->saved.reset(new (std::nothrow) std::uint8_t[canvas_bytes]);
        if (state->saved == nullptr) {
            *err = "memory for the GIF's frames cannot be had";
            return false;
        }
        // Has to come before draw, which overwrites the pixels that are to be restored.
        std::memcpy(state->saved.get(), canvas->samples8.get(), canvas_bytes);
    }
    if (!draw(gif, frame, canvas, err)) return false;
    ++state->frames;
    if (last) return true;
    // Clears to transparent, not to the background colour that the file names.
    if (frame.control.DisposalMode == DISPOSE_BACKGROUND) clear_area(frame, canvas);
    if (frame.control.DisposalMode == DISPOSE_PREVIOUS) std::memcpy(canvas->samples8.get(), state->saved.get(), canvas_bytes);
    return true;
}

// Takes records until the target has been drawn: for target 2, images 0, 1 and 2, after which the
// count is 3 and the loop ends. Records after that are not read.
bool compose(GifFileType* gif, int target, SrgbPicture* canvas, std::string* err) {
    Composition state{target, 0, GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR}, nullptr};
    while (state.frames <= target) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return refuse(gif->Error, err);
        bool taken = true;
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE: taken = take_image(gif, &state, canvas, err); break;
            case EXTENSION_RECORD_TYPE: taken = take_extension(gif, &state, err); break;
            case TERMINATE_RECORD_TYPE:
                // The file ended properly but too soon; the count of images read is by now the
                // file's total.
                set_reason(err, "it has %d frame%s, numbered from 0: there is no frame %d", state.frames, state.frames == 1 ? "" : "s", target);
                return false;
            default: set_damaged(err, "it holds a record of no known kind"); return false;
        }
        if (!taken) return false;
    }
    return true;
}

}  // namespace

// The canvas has the logical screen's size, whatever the frames' sizes. A negative frame number
// asks for the first frame.
bool decode_gif(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    GifInput input{bytes, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&input, read_input, &code);
    if (gif == nullptr) return refuse(code, err);
    bool decoded = decoded_size_allowed(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight), err) &&
                   srgb_picture_allocate(gif->SWidth, gif->SHeight, 8, out, err);
    if (decoded) {
        // Transparent where no frame has drawn, as browsers start.
        std::memset(out->samples8.get(), 0, static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
        decoded = compose(gif, request.frame < 0 ? 0 : request.frame, out, err);
    }
    // Reached whether or not decoding worked, so the handle is released on both paths; the close's
    // own error is not looked at.
    DGifCloseFile(gif, &code);
    // Drops a canvas that may be partly drawn, so a caller never gets half a picture with a
    // failure.
    if (!decoded) *out = SrgbPicture{};
    return decoded;
}
