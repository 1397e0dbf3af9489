// The vector forms the raster kernels are built in: 16-byte ones wherever SSE2 is, and
// 32-byte ones beside them on x86-64 (QUORVEL_RASTER_AVX2), taken when the processor has them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QUORVEL_RASTER_AVX2 1
// The 64-byte forms' instructions, for code taken only where Kernels64() holds.
#define QUORVEL_RASTER_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx512dq,bmi,bmi2,popcnt,lzcnt")))
#endif
