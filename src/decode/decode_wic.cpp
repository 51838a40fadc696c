// The codecs on Windows: PNG, JPEG, GIF and WebP read by the Windows
// Imaging Component, which ships with the system (WebP through Microsoft's
// WebP Image Extensions where installed), so that the Windows programs need
// no library beside them. The file's bytes are read in place, through a
// WIC stream over the memory.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the headers after it need its types.
#include <windows.h>

#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include <cstring>
#include <memory>
#include <new>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "decode/exif_orientation.h"
#include "formats/png_format.h"
#include "io/failure_reason.h"

namespace {

// One COM reference, released on every path out of its scope.
template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p != nullptr) p->Release();
    }
    // Where a call that hands out a reference puts it.
    T** put() {
        if (p != nullptr) p->Release();
        p = nullptr;
        return &p;
    }
    T* operator->() const { return p; }
};

// COM on this thread for one decoding, given back at its end unless the
// program had it already in another mode (then it stays as it was).
struct ComScope {
    bool owned = false;
    ComScope() = default;
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (owned) CoUninitialize();
    }
};

// The images of one file that are looked at for the colour profile: a
// picture has one, rarely two (an EXIF colour space and an ICC profile).
constexpr UINT kMaxColorContexts = 8;
// The colour space of EXIF's tag that is sRGB, the space every decoder
// gives its samples in.
constexpr UINT kExifSrgb = 1;
// A GIF frame's disposal: the frame's rectangle cleared to transparent, or
// the canvas put back as it was before the frame.
constexpr unsigned kGifDisposeToBackground = 2;
constexpr unsigned kGifDisposeToPrevious = 3;

// What each entry point reads: the words that name it and what it has.
struct WicFormat {
    const char* name;        // "a GIF picture"
    bool jpeg_orientation;   // the orientation sits in APP1
    bool gif_frames;         // frames are pieces of one canvas
    bool png_header;         // the size is read from the header first
    const char* no_decoder;  // the words when this Windows has no decoder
    const char* image;       // what one of several images is called
};

constexpr WicFormat kPng = {"a PNG picture", false, false, true, "this Windows has no PNG decoder", "image"};
constexpr WicFormat kJpeg = {"a JPEG picture", true, false, false, "this Windows has no JPEG decoder", "image"};
constexpr WicFormat kGif = {"a GIF picture", false, true, false, "this Windows has no GIF decoder", "frame"};
constexpr WicFormat kWebp = {"a WebP picture",
                             false,
                             false,
                             false,
                             "this Windows has no WebP decoder: install Microsoft's WebP Image Extensions, convert the picture to PNG, or "
                             "prepare it in the workbench page in a browser",
                             "image"};

// A failed call's words: what the component found, then the step and the
// code for whoever must look further.
void set_wic_failure(std::string* err, const WicFormat& format, const char* step, HRESULT hr) {
    const unsigned long code = static_cast<unsigned long>(hr);
    switch (hr) {
        case WINCODEC_ERR_COMPONENTNOTFOUND: *err = format.no_decoder; return;
        case WINCODEC_ERR_STREAMREAD:
        case WINCODEC_ERR_STREAMNOTAVAILABLE:
        case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF): set_reason(err, "%s (%s, error 0x%08lX)", kCutShort, step, code); return;
        case E_OUTOFMEMORY: set_reason(err, "memory for it cannot be had (%s)", step); return;
        case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
        case WINCODEC_ERR_UNSUPPORTEDOPERATION:
            set_reason(err, "%s whose pixels the Windows Imaging Component cannot turn into RGBA (%s, error 0x%08lX)", format.name, step, code);
            return;
        default: break;
    }
    std::string what;
    set_reason(&what, "the Windows Imaging Component finds it unreadable (%s, error 0x%08lX)", step, code);
    set_damaged(err, what.c_str());
}

bool start_com(ComScope* scope, std::string* err) {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE) return true;  // usable as the program set it up
    if (FAILED(hr)) {
        set_reason(err, "the Windows Imaging Component cannot be started (COM error 0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    scope->owned = true;
    return true;
}

// An unsigned number from a metadata reader; false when it is not there.
bool metadata_number(IWICMetadataQueryReader* reader, const wchar_t* name, unsigned* value) {
    PROPVARIANT variant;
    PropVariantInit(&variant);
    if (FAILED(reader->GetMetadataByName(name, &variant))) return false;
    bool found = true;
    switch (variant.vt) {
        case VT_UI1: *value = variant.bVal; break;
        case VT_UI2: *value = variant.uiVal; break;
        case VT_UI4: *value = variant.ulVal; break;
        default: found = false; break;
    }
    PropVariantClear(&variant);
    return found;
}

// EXIF's orientation from the first APP1 segment that holds EXIF, read by
// the program's own EXIF reader as on Linux: wine's JPEG decoder gives no
// APP1 to the metadata query reader, and a reading of the bytes gives the
// same answer on both systems. 1 (upright) where there is none.
int jpeg_orientation(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint8_t kApp1 = 0xE1;
    constexpr std::uint8_t kStartOfScan = 0xDA;  // the pixels follow, and no more segments before them
    constexpr std::uint8_t kEndOfImage = 0xD9;
    std::size_t at = 2;  // behind the start of the image
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == kStartOfScan || marker == kEndOfImage) return 1;
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];  // its own two bytes included
        if (length < 2 || length > size - at - 2) return 1;
        if (marker == kApp1) {
            const int orientation = exif_orientation_of_app1(bytes + at + 4, length - 2);
            if (orientation != 1) return orientation;
        }
        at += 2 + length;
    }
    return 1;
}

// Pixel forms with more than 8 bits a sample, decoded at 16 bits so that
// nothing of them is lost before the engine.
bool is_deep(const WICPixelFormatGUID& format) {
    for (const GUID* deep : {&GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat48bppBGR, &GUID_WICPixelFormat64bppRGBA,
                             &GUID_WICPixelFormat64bppBGRA, &GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppPBGRA,
                             &GUID_WICPixelFormat64bppRGB, &GUID_WICPixelFormat64bppCMYK, &GUID_WICPixelFormat80bppCMYKAlpha}) {
        if (IsEqualGUID(format, *deep)) return true;
    }
    return false;
}

// The frame's own colour profile, if it embeds one.
bool embedded_profile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, ComRef<IWICColorContext>* profile) {
    ComRef<IWICColorContext> contexts[kMaxColorContexts];
    IWICColorContext* pointers[kMaxColorContexts];
    for (UINT i = 0; i < kMaxColorContexts; ++i) {
        if (FAILED(factory->CreateColorContext(contexts[i].put()))) return false;
        pointers[i] = contexts[i].p;
    }
    UINT count = 0;
    if (FAILED(frame->GetColorContexts(kMaxColorContexts, pointers, &count))) return false;
    for (UINT i = 0; i < count && i < kMaxColorContexts; ++i) {
        WICColorContextType type = WICColorContextUninitialized;
        if (SUCCEEDED(contexts[i]->GetType(&type)) && type == WICColorContextProfile) {
            *profile->put() = contexts[i].p;
            contexts[i].p = nullptr;
            return true;
        }
    }
    return false;
}

// The frame in the target pixel form, through its embedded profile to sRGB
// where it has one and the system can (under wine the transform is a plain
// conversion); otherwise converted as stored, already sRGB or taken so.
HRESULT frame_as(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& target, ComRef<IWICBitmapSource>* source) {
    ComRef<IWICColorContext> profile;
    if (embedded_profile(factory, frame, &profile)) {
        ComRef<IWICColorContext> srgb;
        ComRef<IWICColorTransform> transform;
        if (SUCCEEDED(factory->CreateColorContext(srgb.put())) && SUCCEEDED(srgb->InitializeFromExifColorSpace(kExifSrgb)) &&
            SUCCEEDED(factory->CreateColorTransformer(transform.put())) && SUCCEEDED(transform->Initialize(frame, profile.p, srgb.p, target))) {
            *source->put() = transform.p;
            transform.p = nullptr;
            return S_OK;
        }
    }
    ComRef<IWICFormatConverter> converter;
    HRESULT hr = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(hr)) hr = converter->Initialize(frame, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return hr;
    *source->put() = converter.p;
    converter.p = nullptr;
    return S_OK;
}

// Copies a width x height source of pixel_bytes a pixel into pixels.
HRESULT copy_all(IWICBitmapSource* source, UINT width, UINT height, UINT pixel_bytes, BYTE* pixels) {
    // Both below 2^31 bytes: the pixels are within kMaxDecodedPixels.
    const UINT stride = width * pixel_bytes;
    const UINT bytes = static_cast<UINT>(static_cast<std::uint64_t>(stride) * height);
    const WICRect all = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    return source->CopyPixels(&all, stride, bytes, pixels);
}

// The 16-bit forms that are widened to RGBA here where the system has no
// conversion of them (wine has none to 64bppRGBA): the samples of a pixel
// and where red, green and blue are among them.
struct DeepForm {
    const GUID* format;
    UINT samples;
    UINT red, green, blue;
};
constexpr DeepForm kDeepForms[] = {
    {&GUID_WICPixelFormat64bppRGBA, 4, 0, 1, 2},
    {&GUID_WICPixelFormat48bppRGB, 3, 0, 1, 2},
    {&GUID_WICPixelFormat16bppGray, 1, 0, 0, 0},
};

// The frame's own 16-bit samples, read into the start of the picture and
// widened in place from the last pixel back, so that no pixel is written
// before it is read. Taken as sRGB: no profile is applied on this path.
HRESULT copy_deep_as_stored(IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& stored, SrgbPicture* out) {
    for (const DeepForm& form : kDeepForms) {
        if (!IsEqualGUID(stored, *form.format)) continue;
        const UINT width = static_cast<UINT>(out->width);
        const UINT height = static_cast<UINT>(out->height);
        std::uint16_t* samples = out->samples16.get();
        const HRESULT hr = copy_all(frame, width, height, form.samples * 2, reinterpret_cast<BYTE*>(samples));
        if (FAILED(hr) || form.samples == 4) return hr;
        for (std::uint64_t i = static_cast<std::uint64_t>(width) * height; i-- > 0;) {
            const std::uint16_t* from = samples + i * form.samples;
            const std::uint16_t red = from[form.red];
            const std::uint16_t green = from[form.green];
            const std::uint16_t blue = from[form.blue];
            std::uint16_t* to = samples + i * 4;
            to[0] = red;
            to[1] = green;
            to[2] = blue;
            to[3] = 0xFFFF;
        }
        return S_OK;
    }
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
}

// A frame of more than 8 bits a sample at 16: converted by the system, or
// widened here from a form it gives as stored. False with *hr set when
// neither can, and the frame is then read at 8 bits.
bool copy_deep(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& stored, UINT width, UINT height, SrgbPicture* out,
               HRESULT* hr) {
    ComRef<IWICBitmapSource> source;
    const bool converted = SUCCEEDED(frame_as(factory, frame, GUID_WICPixelFormat64bppRGBA, &source));
    bool known = converted;
    for (const DeepForm& form : kDeepForms) known = known || IsEqualGUID(stored, *form.format);
    if (!known) return false;
    std::string ignored;
    // Memory refused here is refused again at 8 bits, with the words then.
    if (!srgb_picture_allocate(static_cast<int>(width), static_cast<int>(height), 16, out, &ignored)) return false;
    *hr = converted ? copy_all(source.p, width, height, 8, reinterpret_cast<BYTE*>(out->samples16.get())) : copy_deep_as_stored(frame, stored, out);
    return true;
}

// One image of a file that is not a GIF: at 16 bits a sample when it has
// more than 8, RGBA, sRGB, with its orientation.
bool decode_frame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, UINT index, const WicFormat& format, SrgbPicture* out, std::string* err) {
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = decoder->GetFrame(index, frame.put());
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) {
        set_wic_failure(err, format, "reading its header", hr);
        return false;
    }
    if (!decoded_size_allowed(width, height, err)) return false;
    WICPixelFormatGUID stored = GUID_WICPixelFormatDontCare;
    frame->GetPixelFormat(&stored);
    if (!is_deep(stored) || !copy_deep(factory, frame.p, stored, width, height, out, &hr)) {
        ComRef<IWICBitmapSource> source;
        hr = frame_as(factory, frame.p, GUID_WICPixelFormat32bppBGRA, &source);
        if (FAILED(hr)) {
            set_wic_failure(err, format, "converting its pixels", hr);
            return false;
        }
        if (!srgb_picture_allocate(static_cast<int>(width), static_cast<int>(height), 8, out, err)) return false;
        hr = copy_all(source.p, width, height, 4, out->samples8.get());
        if (SUCCEEDED(hr)) swap_red_blue(out->samples8.get(), static_cast<std::uint64_t>(width) * height);
    }
    if (FAILED(hr)) {
        set_wic_failure(err, format, "reading its pixels", hr);
        return false;
    }
    return true;
}

// Where a GIF frame lies on the canvas, and what becomes of it after.
struct GifPiece {
    unsigned left = 0;
    unsigned top = 0;
    UINT width = 0;
    UINT height = 0;
    unsigned disposal = 0;
    std::unique_ptr<BYTE[]> bgra;
};

// A GIF frame's place, its disposal and its pixels in blue, green, red,
// alpha (its transparent colour at alpha 0).
bool read_gif_piece(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, UINT index, GifPiece* piece, std::string* err) {
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = decoder->GetFrame(index, frame.put());
    if (SUCCEEDED(hr)) hr = frame->GetSize(&piece->width, &piece->height);
    if (FAILED(hr)) {
        set_wic_failure(err, kGif, "reading a frame's header", hr);
        return false;
    }
    if (!decoded_size_allowed(piece->width, piece->height, err)) return false;
    ComRef<IWICMetadataQueryReader> reader;
    piece->left = piece->top = piece->disposal = 0;
    if (SUCCEEDED(frame->GetMetadataQueryReader(reader.put()))) {
        metadata_number(reader.p, L"/imgdesc/Left", &piece->left);
        metadata_number(reader.p, L"/imgdesc/Top", &piece->top);
        metadata_number(reader.p, L"/grctlext/Disposal", &piece->disposal);
    }
    piece->bgra.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(piece->width) * piece->height * 4]);
    if (piece->bgra == nullptr) {
        set_reason(err, "memory for its %u x %u frame cannot be had", piece->width, piece->height);
        return false;
    }
    ComRef<IWICBitmapSource> source;
    hr = frame_as(factory, frame.p, GUID_WICPixelFormat32bppBGRA, &source);
    if (SUCCEEDED(hr)) hr = copy_all(source.p, piece->width, piece->height, 4, piece->bgra.get());
    if (FAILED(hr)) {
        set_wic_failure(err, kGif, "reading a frame's pixels", hr);
        return false;
    }
    return true;
}

// Calls act(canvas_offset, piece_offset) for each pixel of the piece that
// lies on the canvas (a frame may reach past the logical screen).
template <typename Act>
void each_covered_pixel(const SrgbPicture& canvas, const GifPiece& piece, Act act) {
    const std::uint64_t canvas_width = static_cast<std::uint64_t>(canvas.width);
    const std::uint64_t canvas_height = static_cast<std::uint64_t>(canvas.height);
    for (std::uint64_t y = 0; y < piece.height && piece.top + y < canvas_height; ++y) {
        for (std::uint64_t x = 0; x < piece.width && piece.left + x < canvas_width; ++x) {
            act(((piece.top + y) * canvas_width + piece.left + x) * 4, (y * piece.width + x) * 4);
        }
    }
}

// The GIF's canvas: the logical screen's size, or the first frame's where
// the file gives none.
bool gif_canvas(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, SrgbPicture* canvas, std::string* err) {
    unsigned width = 0;
    unsigned height = 0;
    ComRef<IWICMetadataQueryReader> reader;
    if (FAILED(decoder->GetMetadataQueryReader(reader.put())) || !metadata_number(reader.p, L"/logscrdesc/Width", &width) ||
        !metadata_number(reader.p, L"/logscrdesc/Height", &height) || width == 0 || height == 0) {
        GifPiece first;
        if (!read_gif_piece(factory, decoder, 0, &first, err)) return false;
        width = first.width;
        height = first.height;
    }
    if (!decoded_size_allowed(width, height, err)) return false;
    if (!srgb_picture_allocate(static_cast<int>(width), static_cast<int>(height), 8, canvas, err)) return false;
    // Transparent where no frame has drawn, as browsers show a GIF.
    std::memset(canvas->samples8.get(), 0, static_cast<std::size_t>(width) * height * 4);
    return true;
}

// Frame index of an animated GIF as it is shown: the frames before it
// drawn in turn onto the canvas, each disposed of as it asks before the
// next.
bool decode_gif_frame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, UINT index, SrgbPicture* out, std::string* err) {
    if (!gif_canvas(factory, decoder, out, err)) return false;
    BYTE* canvas = out->samples8.get();
    const std::size_t canvas_bytes = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4;
    std::unique_ptr<BYTE[]> before;  // the canvas before a frame to be undone
    GifPiece piece;
    for (UINT i = 0; i <= index; ++i) {
        if (i > 0 && piece.disposal == kGifDisposeToBackground) {
            each_covered_pixel(*out, piece, [&](std::uint64_t at, std::uint64_t) { std::memset(canvas + at, 0, 4); });
        } else if (i > 0 && piece.disposal == kGifDisposeToPrevious && before != nullptr) {
            std::memcpy(canvas, before.get(), canvas_bytes);
        }
        if (!read_gif_piece(factory, decoder, i, &piece, err)) return false;
        if (piece.disposal == kGifDisposeToPrevious && i < index) {
            if (before == nullptr) before.reset(new (std::nothrow) BYTE[canvas_bytes]);
            if (before == nullptr) {
                set_reason(err, "memory for its %d x %d canvas cannot be had", out->width, out->height);
                return false;
            }
            std::memcpy(before.get(), canvas, canvas_bytes);
        }
        const BYTE* drawn = piece.bgra.get();
        each_covered_pixel(*out, piece, [&](std::uint64_t at, std::uint64_t from) {
            if (drawn[from + 3] != 0) std::memcpy(canvas + at, drawn + from, 4);
        });
    }
    swap_red_blue(canvas, static_cast<std::uint64_t>(out->width) * static_cast<std::uint64_t>(out->height));
    return true;
}

// Which image of the file: the request's, the first by default, refused
// past the last with the number there are.
bool chosen_frame(IWICBitmapDecoder* decoder, const DecodeRequest& request, const WicFormat& format, UINT* index, std::string* err) {
    UINT count = 0;
    const HRESULT hr = decoder->GetFrameCount(&count);
    if (FAILED(hr)) {
        set_wic_failure(err, format, "counting its images", hr);
        return false;
    }
    if (count == 0) {
        set_damaged(err, "it holds no image");
        return false;
    }
    const UINT asked = request.frame < 0 ? 0 : static_cast<UINT>(request.frame);
    if (asked >= count) {
        // The words of the program's own decoders.
        set_reason(err, "it has %u %s%s, numbered from 0: there is no %s %u", count, format.image, count == 1 ? "" : "s", format.image, asked);
        return false;
    }
    *index = asked;
    return true;
}

// A PNG's declared size, from its header, before the system's decoder is
// given the file: a decoder may take memory for it on opening.
bool png_size_allowed(const std::uint8_t* bytes, std::size_t size, std::string* err) {
    constexpr std::size_t kSizeAt = kPngSignatureBytes + 8;  // behind IHDR's length and type
    if (size < kPngHeaderChunkBytes + kPngSignatureBytes || std::memcmp(bytes + kPngSignatureBytes + 4, "IHDR", 4) != 0) return true;
    std::uint64_t sides[2];
    for (int side = 0; side < 2; ++side) {
        const std::uint8_t* at = bytes + kSizeAt + 4 * side;
        sides[side] = (std::uint64_t{at[0]} << 24) | (std::uint64_t{at[1]} << 16) | (std::uint64_t{at[2]} << 8) | at[3];
    }
    return decoded_size_allowed(sides[0], sides[1], err);
}

bool decode_with_wic(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, const WicFormat& format, SrgbPicture* out,
                     std::string* err) {
    // A WIC stream over memory measures it in 32 bits.
    if (size > MAXDWORD) {
        set_reason(err, "it is %llu bytes long, more than the Windows Imaging Component reads", static_cast<unsigned long long>(size));
        return false;
    }
    if (format.png_header && !png_size_allowed(bytes, size, err)) return false;
    ComScope com;  // first, so that it ends after every reference below
    if (!start_com(&com, err)) return false;
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    HRESULT hr =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) {
        set_reason(err, "the Windows Imaging Component cannot be started (error 0x%08lX)", static_cast<unsigned long>(hr));
        return false;
    }
    hr = factory->CreateStream(stream.put());
    // Only read: the stream is never written through.
    if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size));
    if (SUCCEEDED(hr)) hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    if (FAILED(hr)) {
        set_wic_failure(err, format, "opening it", hr);
        return false;
    }
    UINT index = 0;
    if (!chosen_frame(decoder.p, request, format, &index, err)) return false;
    if (format.gif_frames) return decode_gif_frame(factory.p, decoder.p, index, out, err);
    if (!decode_frame(factory.p, decoder.p, index, format, out, err)) return false;
    if (format.jpeg_orientation) out->orientation = jpeg_orientation(bytes, size);
    return true;
}

}  // namespace

bool decode_png(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    return decode_with_wic(bytes, size, request, kPng, out, err);
}

bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    return decode_with_wic(bytes, size, request, kJpeg, out, err);
}

bool decode_gif(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    return decode_with_wic(bytes, size, request, kGif, out, err);
}

bool decode_webp(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    return decode_with_wic(bytes, size, request, kWebp, out, err);
}

bool decode_svg(const std::uint8_t*, std::size_t, const DecodeRequest&, SrgbPicture*, std::string* err) {
    *err =
        "it is an SVG picture, and this build of the program has no SVG renderer: open it in the workbench page in a browser, or make a PNG "
        "of it first (rsvg-convert -o picture.png picture.svg)";
    return false;
}
