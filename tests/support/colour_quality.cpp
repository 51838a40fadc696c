/*
 * Scores a reduced picture against its reference in three stages: bytes become linear light, the
 * linear samples are blurred along x and then y, and the blurred pixels are compared in Oklab. The
 * blur has to average light itself, so it runs before the conversion to Oklab's cube-root scale.
 * Mean luminance is taken from the linear samples before the blur. Both pictures pass through the
 * same steps and share one width and height.
 */
#include "colour_quality.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kBlurSigma = 1.2;
// Three sigmas each side hold all but 0.3 % of the Gaussian.
constexpr int kBlurRadius = 4;

// The sRGB curve is a straight line near black and a power above it: 10 scales to 0.0392 and takes
// the line to about 0.0030, while 11 scales to 0.0431 and takes the power.
double linear_of(std::uint8_t encoded) {
    const double e = encoded / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

std::vector<double> to_linear(const std::vector<std::uint8_t>& rgb) {
    std::vector<double> linear(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) linear[i] = linear_of(rgb[i]);
    return linear;
}

// One pass of the separable blur, along x (step 1) or y; samples beyond an
// edge take the edge's value.
std::vector<double> blur_pass(const std::vector<double>& in, int width, int height, bool along_x) {
    double weight[2 * kBlurRadius + 1];
    double sum = 0;
    for (int d = -kBlurRadius; d <= kBlurRadius; ++d) sum += weight[d + kBlurRadius] = std::exp(-d * d / (2 * kBlurSigma * kBlurSigma));
    // Dividing by the sum makes the cut-off weights add up to 1, so a flat area keeps its value
    // through the blur.
    for (double& w : weight) w /= sum;
    std::vector<double> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double value = 0;
                for (int d = -kBlurRadius; d <= kBlurRadius; ++d) {
                    const int sx = along_x ? std::clamp(x + d, 0, width - 1) : x;
                    const int sy = along_x ? y : std::clamp(y + d, 0, height - 1);
                    value += weight[d + kBlurRadius] * in[(static_cast<std::size_t>(sy) * width + sx) * 3 + c];
                }
                out[(static_cast<std::size_t>(y) * width + x) * 3 + c] = value;
            }
        }
    }
    return out;
}

struct Oklab {
    double l, a, b;
};

// Björn Ottosson's Oklab from linear sRGB.
Oklab oklab_of(const double* rgb) {
    const double l = std::cbrt(0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2]);
    const double m = std::cbrt(0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2]);
    const double s = std::cbrt(0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Rec. 709's luminance of linear RGB.
double mean_luminance(const std::vector<double>& linear) {
    double sum = 0;
    for (std::size_t i = 0; i + 2 < linear.size(); i += 3) sum += 0.2126 * linear[i] + 0.7152 * linear[i + 1] + 0.0722 * linear[i + 2];
    return sum / static_cast<double>(linear.size() / 3);
}

}  // namespace

// Both buffers must hold width x height x 3 bytes, and the reference must not be all black, since
// its mean luminance is a divisor below.
ColourQuality colour_quality(const std::vector<std::uint8_t>& reference, const std::vector<std::uint8_t>& candidate, int width, int height) {
    const std::vector<double> before = to_linear(reference);
    const std::vector<double> after = to_linear(candidate);
    const std::vector<double> seen_before = blur_pass(blur_pass(before, width, height, true), width, height, false);
    const std::vector<double> seen_after = blur_pass(blur_pass(after, width, height, true), width, height, false);
    double distance = 0;
    for (std::size_t i = 0; i + 2 < seen_before.size(); i += 3) {
        const Oklab p = oklab_of(&seen_before[i]);
        const Oklab q = oklab_of(&seen_after[i]);
        distance += std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
    }
    const double pixels = static_cast<double>(width) * height;
    const double luminance_before = mean_luminance(before);
    // A mean luminance that goes from 0.20 to 0.21 gives 0.05: a positive change means a brighter
    // result.
    return {distance / pixels * 100, (mean_luminance(after) - luminance_before) / luminance_before};
}
