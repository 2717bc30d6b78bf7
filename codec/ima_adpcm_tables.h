#pragma once
// The codec's constants, shared by its scalar and vector coders (not part of the interface).

#include <cstdint>

namespace ima_adpcm {

// The step sizes of the IMA ADPCM recommendation (IMA Digital Audio Focus and Technical Working
// Groups, "Recommended Practices for Enhancing Digital Audio Compatibility in Multimedia
// Systems", 1992); FFmpeg's libavcodec/adpcm_data.c carries the same values. Each step is about
// 1.1 times the one before it.
// clang-format off
inline constexpr std::int32_t kStepTable[89] = {
        7,     8,     9,    10,    11,    12,    13,    14,    16,    17,
       19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
       50,    55,    60,    66,    73,    80,    88,    97,   107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
      337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
      876,   963,  1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
     2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
     5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// clang-format on

// The step-index adjustment of the same recommendation, indexed by the whole 4-bit code: small
// magnitudes shrink the step, large ones grow it; the sign bit does not matter.
inline constexpr std::int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr std::int32_t kMaxStepIndex = 88;

// The target's decoder clamps to a symmetric range, so -32768 is never a predictor.
inline constexpr std::int32_t kPredictorMax = 32767;
inline constexpr std::int32_t kPredictorMin = -32767;

}  // namespace ima_adpcm
