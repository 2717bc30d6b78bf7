#pragma once
// The lane coder's kernels, shared by ima_adpcm.cpp and the file compiled for AVX-512. That file
// includes only this header, <cstdint> and the intrinsics (cpu/intrinsics_kernel.h): an inline
// function compiled there could be chosen by the linker for every caller and run on a processor
// without those instructions, so this header, and the codec headers it includes, hold
// declarations and constants only.

#include "codec/ima_adpcm.h"
#include "codec/ima_adpcm_tables.h"

// adpcm_encode_lanes' contract (codec/ima_adpcm.h), checked by adpcm_encode_lanes before it calls
// a kernel.
using adpcm_lanes_kernel = void (*)(const std::int16_t* samples, std::size_t stride,
                                    std::size_t count, std::uint32_t lanes, adpcm_state* states,
                                    unsigned char* bytes, std::size_t byte_stride);

// The runs in the lanes of 512-bit vectors (ima_adpcm_avx512.cpp).
void adpcm_encode_lanes_avx512(const std::int16_t* samples, std::size_t stride, std::size_t count,
                               std::uint32_t lanes, adpcm_state* states, unsigned char* bytes,
                               std::size_t byte_stride);
