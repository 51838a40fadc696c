// The benchmark's rows for tgaprepare: a photo to a 320 x 240 TGA and to a
// TGA of its own size, by tgaprepare, by ImageMagick's convert and by
// Pillow doing the same steps (orientation, sRGB, the background, the fit,
// Floyd-Steinberg dithering to the 256 colours, a 24-bit TGA), runs of the
// three interleaved in one run; and the megapixels a second of each kind of
// dithering, at the photo's own size.
#pragma once

#include <string>
#include <vector>

struct PrepareBench {
    std::string dir;         // where the photo and the outputs are written
    std::string tgaprepare;  // the program
    std::string palette;     // palette-323.png, for convert's and Pillow's remap
    int runs;
};

// Runs command and returns its time in seconds; *status is its exit status.
using TimedRun = double (*)(const std::vector<std::string>& command, int* status);

// Prints the rows. False when a run failed; the tools that are not
// installed are left out with a line that says so.
bool run_prepare_rows(const PrepareBench& bench, TimedRun timed);
