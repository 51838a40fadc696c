/*
 * Gives the decoders their common size check, refusal wording, size arithmetic and channel
 * reordering, with no state kept between calls. A refusal travels as a false return with its words
 * in *err. The target size is worked out from the request and the stored size, with fit_placement
 * deciding the placement, and is handed back in stored orientation.
 */
#include "decode/decode_support.h"

#include <limits>

#include "io/failure_reason.h"

bool decoded_size_allowed(std::uint64_t width, std::uint64_t height, std::string* err) {
    if (width == 0 || height == 0) {
        set_reason(err, "it declares no pixels (%llu x %llu)", static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return false;
    }
    // Each side below 2^32, so the product cannot wrap.
    constexpr std::uint64_t kIntLimit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // The side tests run first, so the product is formed only from sides that fit an int; callers
    // can then narrow both to int.
    if (width > kIntLimit || height > kIntLimit || width * height > kMaxDecodedPixels) {
        set_reason(err, "its declared size, %llu x %llu pixels, is larger than this program reads", static_cast<unsigned long long>(width),
                   static_cast<unsigned long long>(height));
        return false;
    }
    return true;
}

void set_damaged(std::string* err, const char* what) {
    *err = std::string("it is damaged: ") + what;
}

void needed_size(const DecodeRequest& request, int width, int height, bool transposed, int* need_width, int* need_height) {
    *need_width = width;
    *need_height = height;
    // The picture as it will stand on the display: upright, then turned.
    const bool across = transposed != request.sideways;
    // Two quarter turns cancel: a transposed picture that is also turned sideways keeps its stored
    // sides.
    const int shown_width = across ? height : width;
    const int shown_height = across ? width : height;
    std::int64_t display_width = request.display_width;
    std::int64_t display_height = request.display_height;
    if (display_width <= 0 && display_height <= 0) return;
    // One side given: the other follows at the picture's proportions.
    if (display_height <= 0) display_height = (display_width * shown_height + shown_width - 1) / shown_width;
    // Rounds up, as above: 100 wide for a 3 x 2 picture gives (200 + 2) / 3 = 67 high. Width and
    // height must be above 0 here, being divisors.
    if (display_width <= 0) display_width = (display_height * shown_width + shown_height - 1) / shown_height;
    constexpr std::int64_t kSideLimit = std::numeric_limits<int>::max();
    // fit_placement takes ints; past that range the stored size set at the top stands.
    if (display_width > kSideLimit || display_height > kSideLimit) return;
    const Placement placed =
        fit_placement(request.fit, request.enlarge, shown_width, shown_height, static_cast<int>(display_width), static_cast<int>(display_height));
    *need_width = across ? placed.height : placed.width;
    *need_height = across ? placed.width : placed.height;
}

void swap_red_blue(std::uint8_t* samples, std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint8_t blue = samples[i * 4];
        samples[i * 4] = samples[i * 4 + 2];
        samples[i * 4 + 2] = blue;
    }
}
