#pragma once
// The resampler's kernels: one contract for the portable, AVX2 and AVX-512 forms, chosen once by
// the processor's instruction sets (resample.cpp), and the constants of the interpolation.
//
// Every kernel computes each output by the same arithmetic as sinc_interpolate, in the same
// order, with separate IEEE-754 operations (no fused multiply-add), so all of them give the same
// bits. They gain speed only by computing several independent outputs at once, one per vector
// lane; resample.cpp splits the outputs between the job's workers.
//
// The files compiled for AVX2 and AVX-512 include only this header, resample_kernel_blocks.h,
// <cstdint> and the intrinsics (cpu/intrinsics_kernel.h): an inline function compiled there
// could be chosen by the linker for every caller and run on a processor without those
// instructions, so this header and the headers it includes hold declarations and constants
// only.

#include <cstdint>

#include "resample/sine.h"
#include "resample/sine_constants.h"

// pi as the interpolation uses it.
constexpr double kSincPi = 3.141592653589793;
// Taps per output sample, and how far the first tap lies before the output's position.
constexpr int kSincTaps = 200;
constexpr int kSincLead = 99;

// Past the last tap of the last output, a source from a copy holds this many more entries, so
// that a vector kernel may read a whole window of taps from any output's first tap, in whole
// vectors.
constexpr int kSincSlack = 24;

// The source of a resampling from a copy of the wave. at_zero[i] is the value of the wave at
// sample index i for -kSincLead <= i <= the last tap any output reads + kSincSlack: silence
// before the start, the wave, then its loop repeated.
struct resample_source {
    const std::int16_t* at_zero = nullptr;
    double step = 0;  // the distance between two outputs, in source samples
};

// The source of one range of outputs in a resampling done in place, whose outputs overwrite the
// wave's own buffer: that buffer, and copies, made before any range starts, of what the ranges
// beside it overwrite and of the loop's start, which the taps past the end read again.
struct in_place_view {
    const std::int16_t* live = nullptr;  // the wave's buffer, read in [live_begin, live_end)
    std::int64_t live_begin = 0, live_end = 0;
    const std::int16_t* below = nullptr;  // samples [below_begin, live_begin), copied
    std::int64_t below_begin = 0;
    const std::int16_t* above = nullptr;  // samples [live_end, above_end), copied
    std::int64_t above_end = 0;
    const std::int16_t* loop = nullptr;  // the loop's first samples, copied
    std::int64_t length = 0, loopstart = 0, looplen = 0;
    double step = 0;  // the distance between two outputs, in source samples; at most 1

    // The source value at sample index i, for an index the range may read.
    std::int16_t at(std::int64_t i) const;
};

// Output samples begin ... end - 1 of a resampling, into out[begin ... end - 1].
using resample_kernel = void (*)(const resample_source& source, std::uint32_t begin,
                                 std::uint32_t end, std::int16_t* out);

// For tests: the same outputs' sums before rounding, into sums[begin ... end - 1], to hold each
// kernel's arithmetic to the literal formula, bit for bit.
using resample_sums_kernel = void (*)(const resample_source& source, std::uint32_t begin,
                                      std::uint32_t end, double* sums);

// Output samples begin ... end - 1 of a resampling in place, into the buffer it reads from
// (out == source.live). Such a kernel reads only the samples from trunc(x) - kSincLead of its
// first output's position x up to below trunc(x) + kInPlaceReachAbove of its last output's; it
// reads each of them once, in order; and before it writes output n it has read every sample
// below trunc(x_n) + kInPlaceReadAhead, x_n being output n's position.
using resample_in_place_kernel = void (*)(const in_place_view& source, std::uint32_t begin,
                                          std::uint32_t end, std::int16_t* out);
constexpr std::int64_t kInPlaceReachAbove = 124;
constexpr std::int64_t kInPlaceReadAhead = kSincTaps - kSincLead;

// The portable kernels, which every processor runs: the reference of every other form.
void resample_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                       std::int16_t* out);
void resample_sums_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                            double* sums);
void resample_in_place_portable(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                                std::int16_t* out);

// Defined in x86 builds only (TONECAST_X86_KERNELS); run only where the processor has the set.
void resample_avx2(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                   std::int16_t* out);
void resample_sums_avx2(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                        double* sums);
void resample_in_place_avx2(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                            std::int16_t* out);
void resample_avx512(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                     std::int16_t* out);
void resample_sums_avx512(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                          double* sums);
void resample_in_place_avx512(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                              std::int16_t* out);
// sine() of eight arguments with AVX-512 (sine_avx512.cpp): out[l] = sine(args[l]), bit for bit;
// the AVX-512 kernel's per-output sine, and the tests' entry to it.
void sine8_avx512(const double* args, double* out);

// The browser's build only (TONECAST_WASM_SIMD), where they take the portable kernels' place.
void resample_wasm_simd(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                        std::int16_t* out);
void resample_sums_wasm_simd(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                             double* sums);
void resample_in_place_wasm_simd(const in_place_view& source, std::uint32_t begin,
                                 std::uint32_t end, std::int16_t* out);

// The final rounding of an interpolated value (round_to_int16), out of line for the kernels.
std::int16_t resample_round(double value);
