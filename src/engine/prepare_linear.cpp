// Steps 1 to 8 of preparing a picture, in the page's order. The stored
// picture is read once, through the turn and the crop, straight into the padded canvas
// (or, when scaled, into the first pass's rows at the display's width), so
// that at the picture's own size the canvas is the only copy made.
#include <memory>
#include <new>
#include <utility>

#include "engine/flatten.h"
#include "engine/orientation.h"
#include "engine/place.h"
#include "engine/prepare.h"
#include "engine/tone.h"
#include "formats/tga_format.h"

namespace {

// The settings within the ranges that the page and tgaprepare take.
bool settings_in_range(const PrepareSettings& settings, std::string* err) {
    const bool turn = settings.rotate == 0 || settings.rotate == 90 || settings.rotate == 180 || settings.rotate == 270;
    if (settings.width < 0 || settings.height < 0 || settings.width > kTgaMaxDimension || settings.height > kTgaMaxDimension) {
        *err = "the width and height must be at most " + std::to_string(kTgaMaxDimension);
    } else if (!turn) {
        *err = "the turn must be 0, 90, 180 or 270 degrees";
    } else if (settings.brightness < -100 || settings.brightness > 100 || settings.contrast < -100 || settings.contrast > 100) {
        *err = "brightness and contrast must be from -100 to 100";
    } else {
        return true;
    }
    return false;
}

// The stored samples that the source says it has.
bool source_whole(const SrgbPicture& source, std::string* err) {
    const bool empty = source.width == 0 || source.height == 0;
    const bool held = source.bits == 16 ? source.samples16 != nullptr : source.bits == 8 && source.samples8 != nullptr;
    if (source.width < 0 || source.height < 0 || (!empty && !held)) {
        *err = "the picture holds no pixels to prepare";
        return false;
    }
    return true;
}

}  // namespace

bool prepare_linear(const SrgbPicture& source, const PrepareSettings& settings, LinearPicture* out, std::string* err) {
    if (!settings_in_range(settings, err) || !source_whole(source, err)) return false;
    Orientation turn = orientation_of(source.width, source.height, source.orientation, settings.rotate, settings.flip);
    if (!crop_orientation(settings.crop, &turn, err)) return false;
    int display_width = 0;
    int display_height = 0;
    display_size(settings, turn.width, turn.height, &display_width, &display_height);
    const std::int64_t padded = (static_cast<std::int64_t>(display_width) + kRecordDataBytes - 1) / kRecordDataBytes * kRecordDataBytes;
    if (padded > kTgaMaxDimension || display_height > kTgaMaxDimension) {
        *err = "the picture would be " + std::to_string(padded) + " x " + std::to_string(display_height) + ": a TGA holds at most " +
               std::to_string(kTgaMaxDimension) + " x " + std::to_string(kTgaMaxDimension) + "; give a smaller width and height";
        return false;
    }
    LinearPicture canvas;
    if (!linear_picture_allocate(static_cast<int>(padded), display_height, &canvas, err)) return false;
    const Placement place = fit_placement(settings.fit, settings.enlarge, turn.width, turn.height, display_width, display_height);
    if (!place_picture(source, turn, place, settings.scaling, display_width, display_height, &canvas, err)) return false;
    std::unique_ptr<std::uint16_t[]> tone(new (std::nothrow) std::uint16_t[kToneTableSize]);
    if (tone == nullptr) {
        *err = "not enough memory for the tone's table";
        return false;
    }
    const bool toned = tone_table(settings.invert, settings.brightness, settings.contrast, tone.get());
    tone_and_flatten(&canvas, toned ? tone.get() : nullptr, settings.background);
    *out = std::move(canvas);
    return true;
}
