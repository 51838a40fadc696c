// SVG through librsvg, drawn by cairo at the size that the fit places it
// at, so that its edges are drawn sharp at the display's size and its
// transparency reaches the engine, which lays it over the background.
// Without librsvg at build time, a refusal that names what reads SVG.
#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "io/failure_reason.h"

#if defined(TGAHEX_HAVE_RSVG)
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

namespace {

// cairo's image surfaces hold at most 32767 pixels a side.
constexpr double kMaxCairoSide = 32767;
// An SVG that gives no size of its own (a viewBox alone, or nothing) is
// drawn at the display's size, or else at this size.
constexpr double kSideWithoutSize = 512;

struct SvgHandle {
    RsvgHandle* handle = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cairo = nullptr;
    ~SvgHandle() {
        if (cairo != nullptr) cairo_destroy(cairo);
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (handle != nullptr) g_object_unref(handle);
    }
};

// The SVG's own size in pixels, or a stand-in when it has none.
void intrinsic_size(RsvgHandle* handle, double* width, double* height) {
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_view_box = FALSE;
    RsvgLength length_width;
    RsvgLength length_height;
    RsvgRectangle view_box;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &length_width, &has_height, &length_height, &has_view_box, &view_box);
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height) && *width > 0 && *height > 0) return;
    if (has_view_box && view_box.width > 0 && view_box.height > 0) {
        *width = kSideWithoutSize;
        *height = kSideWithoutSize * view_box.height / view_box.width;
        return;
    }
    *width = kSideWithoutSize;
    *height = kSideWithoutSize;
}

// Cairo's premultiplied, native-endian ARGB into straight RGBA.
void unpremultiply(cairo_surface_t* surface, SrgbPicture* out) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out->height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y));
        std::uint8_t* to = out->samples8.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out->width) * 4;
        for (int x = 0; x < out->width; ++x) {
            const std::uint32_t pixel = row[x];
            const unsigned alpha = pixel >> 24;
            for (int c = 0; c < 3; ++c) {
                const unsigned value = (pixel >> (16 - 8 * c)) & 0xFF;
                to[x * 4 + c] = static_cast<std::uint8_t>(alpha == 0 ? 0 : (value * 255 + alpha / 2) / alpha);
            }
            to[x * 4 + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
}

}  // namespace

bool decode_svg(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    SvgHandle svg;
    GError* error = nullptr;
    svg.handle = rsvg_handle_new_from_data(bytes, size, &error);
    if (svg.handle == nullptr) {
        set_damaged(err, error != nullptr ? error->message : "librsvg cannot read it");
        if (error != nullptr) g_error_free(error);
        return false;
    }
    double own_width = 0;
    double own_height = 0;
    intrinsic_size(svg.handle, &own_width, &own_height);
    if (!(own_width <= kMaxCairoSide && own_height <= kMaxCairoSide)) {
        set_reason(err, "its declared size, %.0f x %.0f pixels, is larger than this program reads", own_width, own_height);
        return false;
    }
    int width = static_cast<int>(std::ceil(own_width));
    int height = static_cast<int>(std::ceil(own_height));
    needed_size(request, width, height, false, &width, &height);
    if (!decoded_size_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), err)) return false;
    if (width > kMaxCairoSide || height > kMaxCairoSide) {
        set_reason(err, "its size on the display, %d x %d pixels, is larger than this program draws an SVG at", width, height);
        return false;
    }
    if (!srgb_picture_allocate(width, height, 8, out, err)) return false;
    svg.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    svg.cairo = cairo_create(svg.surface);
    if (cairo_status(svg.cairo) != CAIRO_STATUS_SUCCESS) {
        *err = "memory for drawing the SVG cannot be had";
        return false;
    }
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(svg.handle, svg.cairo, &viewport, &error)) {
        set_damaged(err, error != nullptr ? error->message : "librsvg cannot draw it");
        if (error != nullptr) g_error_free(error);
        *out = SrgbPicture{};
        return false;
    }
    cairo_surface_flush(svg.surface);
    unpremultiply(svg.surface, out);
    return true;
}

#else

bool decode_svg(const std::uint8_t*, std::size_t, const DecodeRequest&, SrgbPicture*, std::string* err) {
    *err =
        "it is an SVG picture, and this build of the program has no SVG renderer: open it in the workbench page in a browser, or make a PNG "
        "of it first (rsvg-convert -o picture.png picture.svg)";
    return false;
}

#endif
