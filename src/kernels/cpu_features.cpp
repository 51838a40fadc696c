#include "kernels/cpu_features.h"

#include "kernels/x86_vectors.h"

namespace {

#if TGAHEX_X86_KERNELS
#if defined(_MSC_VER)

// MSVC and clang-cl ask the processor directly: __builtin_cpu_supports needs
// compiler-rt, which clang-cl does not link by default.
constexpr int kSsse3Bit = 1 << 9;            // leaf 1, ECX
constexpr int kPclmulBit = 1 << 1;           // leaf 1, ECX
constexpr int kOsxsaveAndAvxBits = 3 << 27;  // leaf 1, ECX: OSXSAVE and AVX
constexpr int kAvx2Bit = 1 << 5;             // leaf 7, EBX
constexpr unsigned kXcr0SseAvx = 6;          // XCR0: SSE and AVX state saved

// AVX2 needs the processor's feature (leaf 7) and the system's saving of the
// 256-bit registers (OSXSAVE, and XCR0's SSE and AVX state bits).
#if defined(__clang__)
__attribute__((target("xsave")))
#endif
bool system_saves_avx() {
    int registers[4];
    __cpuid(registers, 1);
    return (registers[2] & kOsxsaveAndAvxBits) == kOsxsaveAndAvxBits && (_xgetbv(0) & kXcr0SseAvx) == kXcr0SseAvx;
}

unsigned detect_features() {
    int registers[4];
    __cpuid(registers, 0);
    const int highest_leaf = registers[0];
    __cpuid(registers, 1);
    unsigned features = 0;
    if ((registers[2] & kSsse3Bit) != 0) features |= kCpuSsse3;
    if ((registers[2] & kPclmulBit) != 0) features |= kCpuCarryless;
    if (highest_leaf >= 7 && system_saves_avx()) {
        __cpuidex(registers, 7, 0);
        if ((registers[1] & kAvx2Bit) != 0) features |= kCpuAvx2;
    }
    return features;
}

#else

unsigned detect_features() {
    __builtin_cpu_init();
    unsigned features = 0;
    if (__builtin_cpu_supports("ssse3")) features |= kCpuSsse3;
    if (__builtin_cpu_supports("avx2")) features |= kCpuAvx2;
    if (__builtin_cpu_supports("pclmul")) features |= kCpuCarryless;
    return features;
}

#endif
#else

unsigned detect_features() {
    return 0;
}

#endif

}  // namespace

unsigned cpu_features() {
    // The processor does not change while the program runs.
    static const unsigned features = detect_features();
    return features;
}
