// Colours as the user writes them: "#rrggbb", "#rgb", or one of CSS's named
// colours (CSS Color Module Level 4: all 148 names, "grey" and "gray"
// spelt both ways among them), in any mix of upper and lower case, as a
// browser reads them.
#pragma once

#include <cstdint>

struct CssColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// True when text names a colour; *colour is then that colour.
bool css_colour_parse(const char* text, CssColour* colour);
