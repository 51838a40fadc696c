/*
 * Walks the command line once, turning each word into a setting, a chosen image number or one of
 * the two file operands. Each "--" word is split into a name and perhaps a value, the name is
 * checked against the known ones, and the value goes to the parser for its kind. The parsers share
 * one convention: true with the result stored, or false, and those that are handed why put a
 * complete error line in it. The first failure ends the walk, and the options may then be partly
 * filled. The kind of output is decided last, from the output name's ending.
 */
#include "prepare_options.h"

#include <cstring>
#include <limits>

#include "formats/tga_format.h"
#include "io/css_colours.h"

namespace {

// The settings' words, each kind in one table: the value, and the words
// for it.
struct Word {
    // The value is a plain int so that one struct and one search serve several enums; the caller
    // casts it back to the enum whose table it passed.
    const char* word;
    int value;
};

constexpr Word kFitWords[] = {{"contain", static_cast<int>(Fit::kContain)},
                              {"cover", static_cast<int>(Fit::kCover)},
                              {"stretch", static_cast<int>(Fit::kStretch)},
                              {"none", static_cast<int>(Fit::kNone)}};
constexpr Word kScalingWords[] = {{"smooth", static_cast<int>(Scaling::kSmooth)}, {"nearest", static_cast<int>(Scaling::kNearest)}};
constexpr Word kDitherWords[] = {{"floyd-steinberg", static_cast<int>(Dither::kFloydSteinberg)},
                                 {"sierra-lite", static_cast<int>(Dither::kSierraLite)},
                                 {"atkinson", static_cast<int>(Dither::kAtkinson)},
                                 {"bayer4", static_cast<int>(Dither::kBayer4)},
                                 {"bayer8", static_cast<int>(Dither::kBayer8)},
                                 {"blue-noise", static_cast<int>(Dither::kBlueNoise)},
                                 {"nearest", static_cast<int>(Dither::kNearest)},
                                 {"none", static_cast<int>(Dither::kNone)}};
// These values are the degrees themselves, stored in the settings without a cast.
constexpr Word kRotateWords[] = {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}};
// Two words may share a value: "h" and "horizontal" choose the same flip, and both appear in the
// list that an error gives.
constexpr Word kFlipWords[] = {{"none", static_cast<int>(Flip::kNone)},
                               {"h", static_cast<int>(Flip::kHorizontal)},
                               {"horizontal", static_cast<int>(Flip::kHorizontal)},
                               {"v", static_cast<int>(Flip::kVertical)},
                               {"vertical", static_cast<int>(Flip::kVertical)}};

// The tone's range, as the page's sliders have it.
constexpr int kToneLimit = 100;

std::string bad_value(const char* option, const char* value, const std::string& wanted) {
    return std::string("tgaprepare: invalid argument '") + value + "' for '--" + option + "': " + wanted;
}

// The table's length is deduced from the array, so a new word needs only a new row. The comparison
// is exact, case included, and *chosen keeps its old value when nothing matches.
template <std::size_t N>
bool choose_word(const char* option, const char* value, const Word (&words)[N], int* chosen, std::string* why) {
    std::string listed;
    for (const Word& word : words) {
        if (std::strcmp(value, word.word) == 0) {
            *chosen = word.value;
            return true;
        }
        // The list grows as the search passes each word, so it is complete exactly when no word
        // matched: "contain, cover, stretch, none" for the fit table.
        listed += listed.empty() ? word.word : std::string(", ") + word.word;
    }
    *why = bad_value(option, value, "give one of " + listed);
    return false;
}

// A decimal whole number from low to high, with an optional sign; its
// digits are counted so that nothing overflows.
bool parse_number(const char* text, int low, int high, int* number) {
    const char* c = text;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    // A sign alone, or an empty text, is no number.
    if (*c == '\0') return false;
    long long value = 0;
    for (; *c != '\0'; ++c) {
        // The test comes before the multiplication, so value is at most high + 1 when it grows,
        // which a long long holds even for the largest int. With high 100, "10000" reaches 1000
        // and is refused at the next digit. The digits are held against high even after a minus
        // sign, so low must not lie further from zero than high does.
        if (*c < '0' || *c > '9' || value > high + 1LL) return false;
        value = value * 10 + (*c - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return false;
    *number = static_cast<int>(value);
    return true;
}

// One side of --size: empty (0, follow the picture) or 1 to the TGA's
// largest.
bool parse_side(const std::string& text, int* side) {
    // 0 can stand for "left empty" because a typed 0 is refused by the lower limit of 1.
    if (text.empty()) {
        *side = 0;
        return true;
    }
    // Signs are turned away here since parse_number would accept "+5".
    return text[0] != '-' && text[0] != '+' && parse_number(text.c_str(), 1, kTgaMaxDimension, side);
}

// Splits at the first 'x': "320x200" gives 320 and 200, and "x200" gives width 0 and height 200. A
// second 'x' lands in the height's text and is refused there as a non-digit. The width may already
// be stored when the height fails.
bool parse_size(const char* value, PrepareSettings* settings, std::string* why) {
    const char* x = std::strchr(value, 'x');
    if (x == nullptr || !parse_side(std::string(value, x), &settings->width) || !parse_side(x + 1, &settings->height)) {
        *why = bad_value("size", value, "give WIDTHxHEIGHT, each from 1 to 32767, either left empty to follow the picture's proportions");
        return false;
    }
    return true;
}

// The largest number in a --crop: a decoded picture's side is an int, so a
// larger one reaches past every picture.
constexpr int kMostCropped = std::numeric_limits<int>::max();

// A run of digits at *at, from low to kMostCropped, followed by end (a
// character, or '\0' for the text's end); *at then passes both.
bool crop_number(const char** at, char end, int low, std::int64_t* number) {
    const char* c = *at;
    while (*c >= '0' && *c <= '9') ++c;
    int value = 0;
    // An empty run is refused, and so is a sign, because only digits are counted into the run. *at
    // moves only on success, and at the text's end it stays on the '\0' instead of stepping past
    // it.
    if (c == *at || *c != end || !parse_number(std::string(*at, c).c_str(), low, kMostCropped, &value)) return false;
    *number = value;
    *at = *c == '\0' ? c : c + 1;
    return true;
}

// --crop WIDTHxHEIGHT+LEFT+TOP, ImageMagick's geometry, in the turned
// picture's pixels; the engine checks it against the picture.
bool parse_crop(const char* value, PrepareSettings* settings, std::string* why) {
    // Filled apart from the settings, so that a crop that fails halfway leaves them as they were.
    Crop crop;
    crop.given = true;
    const char* at = value;
    // For "640x480+10+20" the four calls take 640 up to 'x', 480 and 10 each up to '+', and 20 up
    // to the end; anything after the last number makes the final call fail.
    if (!crop_number(&at, 'x', 1, &crop.width) || !crop_number(&at, '+', 1, &crop.height) || !crop_number(&at, '+', 0, &crop.x) ||
        !crop_number(&at, '\0', 0, &crop.y)) {
        *why = bad_value("crop", value,
                         "give WIDTHxHEIGHT+LEFT+TOP, in pixels of the picture once turned, from its top-left corner: the width and height "
                         "from 1, the left and top from 0");
        return false;
    }
    settings->crop = crop;
    return true;
}

// The limits in the message are written out by hand and must be changed together with kToneLimit.
bool parse_tone(const char* option, const char* value, int* tone, std::string* why) {
    if (parse_number(value, -kToneLimit, kToneLimit, tone)) return true;
    *why = bad_value(option, value, "give a whole number from -100 to 100");
    return false;
}

// Applies the option name (without "--") with its value.
bool apply_valued(const char* name, const char* value, PrepareOptions* options, std::string* why) {
    PrepareSettings& s = options->settings;
    int chosen = 0;
    if (std::strcmp(name, "size") == 0) return parse_size(value, &s, why);
    if (std::strcmp(name, "crop") == 0) return parse_crop(value, &s, why);
    if (std::strcmp(name, "brightness") == 0) return parse_tone(name, value, &s.brightness, why);
    if (std::strcmp(name, "contrast") == 0) return parse_tone(name, value, &s.contrast, why);
    if (std::strcmp(name, "background") == 0) {
        CssColour colour = {};
        if (!css_colour_parse(value, &colour)) {
            *why = bad_value(name, value, "give #rrggbb or a CSS colour name");
            return false;
        }
        s.background = {colour.red, colour.green, colour.blue};
        return true;
    }
    if (std::strcmp(name, "frame") == 0) {
        // The sign check also keeps out "-0" and "+3", which parse_number would take.
        if (value[0] != '-' && value[0] != '+' && parse_number(value, 0, kMaxFrameNumber, &options->frame)) return true;
        *why = bad_value(name, value, "give the image's number, from 0 for the first");
        return false;
    }
    if (std::strcmp(name, "fit") == 0) {
        if (!choose_word(name, value, kFitWords, &chosen, why)) return false;
        s.fit = static_cast<Fit>(chosen);
    } else if (std::strcmp(name, "scaling") == 0) {
        if (!choose_word(name, value, kScalingWords, &chosen, why)) return false;
        s.scaling = static_cast<Scaling>(chosen);
    } else if (std::strcmp(name, "dither") == 0) {
        if (!choose_word(name, value, kDitherWords, &chosen, why)) return false;
        s.dither = static_cast<Dither>(chosen);
    } else if (std::strcmp(name, "rotate") == 0) {
        if (!choose_word(name, value, kRotateWords, &s.rotate, why)) return false;
    } else {
        // The last branch takes whatever name is left as "flip". A new option with a value
        // therefore needs its own branch above as well as its entry in takes_value; with the entry
        // alone, its value would be looked up among the flip words.
        if (!choose_word(name, value, kFlipWords, &chosen, why)) return false;
        s.flip = static_cast<Flip>(chosen);
    }
    return true;
}

bool takes_value(const std::string& name) {
    static const char* const kValued[] = {"size",   "crop", "fit",        "scaling",  "background", "dither",
                                          "rotate", "flip", "brightness", "contrast", "frame"};
    for (const char* valued : kValued) {
        if (name == valued) return true;
    }
    return false;
}

// The option at argv[*at] (which begins with "--"), with its value from
// "=..." or the next argument, which *at then passes.
bool take_option(int argc, char** argv, int* at, PrepareOptions* options, std::string* why) {
    const char* argument = argv[*at] + 2;
    // Only the first '=' separates, so a value may contain others. "--size=320x200" gives the name
    // "size" and the value "320x200".
    const char* equals = std::strchr(argument, '=');
    const std::string name = equals != nullptr ? std::string(argument, equals) : std::string(argument);
    if (name == "enlarge" || name == "invert") {
        // These two are switches that can only be turned on, so even "--invert=" with nothing
        // after it is an error.
        if (equals != nullptr) {
            *why = "tgaprepare: option '--" + name + "' takes no value";
            return false;
        }
        (name == "enlarge" ? options->settings.enlarge : options->settings.invert) = true;
        return true;
    }
    if (name == "help" || name == "version") {
        *why = "tgaprepare: '--" + name + "' is asked for alone, without other arguments";
        return false;
    }
    if (!takes_value(name)) {
        *why = "tgaprepare: unrecognized option '" + std::string(argv[*at]) + "'";
        return false;
    }
    if (equals != nullptr) return apply_valued(name.c_str(), equals + 1, options, why);
    if (*at + 1 >= argc) {
        *why = "tgaprepare: option '--" + name + "' needs a value";
        return false;
    }
    *at += 1;
    // The next argument is taken as it stands, even when it begins with '-', which lets
    // "--brightness -20" work. *at now rests on the value, and the caller's loop steps past it.
    return apply_valued(name.c_str(), argv[*at], options, why);
}

// The suffix must be given in lower case, since only the path's letters are lowered: "OUT.TGA"
// ends with ".tga". Only A to Z are folded, whatever the locale.
bool ends_with(const char* path, const char* suffix) {
    const std::size_t length = std::strlen(path);
    const std::size_t suffix_length = std::strlen(suffix);
    // Without this the subtraction below would wrap around for a path shorter than the suffix.
    if (length < suffix_length) return false;
    for (std::size_t i = 0; i < suffix_length; ++i) {
        char c = path[length - suffix_length + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool parse_prepare_options(int argc, char** argv, PrepareOptions* options, std::string* why) {
    why->clear();
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int at = 1; at < argc; ++at) {
        const char* argument = argv[at];
        // Only the first "--" is swallowed; a later one counts as an operand. A lone "-" is an
        // operand too, as the next test asks for a character after the dash.
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
            if (argument[1] != '-') {
                *why = std::string("tgaprepare: unrecognized option '") + argument + "'";
                return false;
            }
            if (!take_option(argc, argv, &at, options, why)) return false;
        } else if (operand_count == 2) {
            *why = std::string("tgaprepare: extra operand '") + argument + "'";
            return false;
        } else {
            operands[operand_count++] = argument;
        }
    }
    // The one failure that leaves why empty, which is how the caller tells a missing operand from
    // a bad word.
    if (operand_count < 2) return false;
    // Both pointers lead into argv's own strings, so argv must outlive the options.
    options->input = operands[0];
    options->output = operands[1];
    if (ends_with(options->output, ".tga")) {
        options->output_kind = PreparedOutput::kTga;
    } else if (ends_with(options->output, ".hex")) {
        options->output_kind = PreparedOutput::kHex;
    } else {
        *why = "tgaprepare: the output must end in .tga or .hex";
        return false;
    }
    return true;
}
