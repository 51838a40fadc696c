// The one check of what the processor offers the kernels' vector versions,
// and the choice among a domain's versions that it decides.
//
// Each domain of kernels (tga_pixel_kernels.h, record_kernels.h,
// preview_kernels.h, png_checksums.h) keeps a table of its versions, the
// portable one first and each later one faster, every entry naming the
// features it needs; the domain's accessor picks the last one the processor
// runs, once, at first use. All versions give the same results, which the
// tests check.
#pragma once

#include <cstddef>

// The features, as bits of a version's needs.
enum CpuFeature : unsigned {
    kCpuSsse3 = 1u << 0,      // byte shuffles and byte multiplies
    kCpuAvx2 = 1u << 1,       // 256-bit integer vectors, their registers saved by the system
    kCpuCarryless = 1u << 2,  // carry-less multiplies (PCLMULQDQ)
};

// The features this processor has, asked once; none on a processor for which
// the kernels have no vector versions.
unsigned cpu_features();

// True when the processor has every feature in needs.
inline bool cpu_runs(unsigned needs) {
    return (needs & ~cpu_features()) == 0;
}

// The last of a domain's versions that the processor runs; the first needs
// nothing.
template <typename Kernels, std::size_t kCount>
const Kernels& fastest_kernels(const Kernels (&versions)[kCount]) {
    std::size_t fastest = 0;
    for (std::size_t i = 1; i < kCount; ++i) {
        if (cpu_runs(versions[i].needs)) fastest = i;
    }
    return versions[fastest];
}
