// What the kernels' x86-64 vector versions share: the intrinsics, the
// marks that compile a function for a feature the build does not assume,
// and an aligned load. TGAHEX_X86_KERNELS is 1 where those versions are
// built, 0 elsewhere (only the portable versions then).
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define TGAHEX_X86_KERNELS 1

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

// MSVC compiles every intrinsic without being told; GCC and Clang compile a
// function for a feature when it is marked so.
#if defined(_MSC_VER) && !defined(__clang__)
#define TGAHEX_SSSE3_FUNCTION
#define TGAHEX_AVX2_FUNCTION
#define TGAHEX_CARRYLESS_FUNCTION
#else
#define TGAHEX_SSSE3_FUNCTION __attribute__((target("ssse3")))
#define TGAHEX_AVX2_FUNCTION __attribute__((target("avx2")))
#define TGAHEX_CARRYLESS_FUNCTION __attribute__((target("ssse3,pclmul")))
#endif

// 16 bytes of a table that is aligned to 16.
inline __m128i load_aligned(const void* bytes) {
    return _mm_load_si128(static_cast<const __m128i*>(bytes));
}

#else
#define TGAHEX_X86_KERNELS 0
#endif
