#pragma once
// <immintrin.h>, the x86 intrinsics, for the files compiled for AVX2 and AVX-512. GCC 12 reports
// its own AVX-512 intrinsics, which start from a deliberately undefined register, as reading an
// uninitialised value (fixed in GCC 13); the report is about the header, not the files that
// include it, so it is silenced around the header alone.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
