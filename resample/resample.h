#pragma once
// The resampler: a wave of signed 16-bit samples read again at another length by 200-tap sinc
// interpolation. It works on the caller's buffers and knows nothing of the wave that holds them.
//
// The wave is source[0 ... length - 1]; before its first sample it is silence, after its last it
// goes on with its loop, samples loopstart ... length - 1 (loopstart < length; a loop that
// starts at length, or an empty wave, is silence there). Output i lies at the source position
// i * step, step = 1 / (newlength / length), each a double operation: output 0 on sample 0, the
// last output short of the end.

#include <cstdint>

#include "cpu/instruction_sets.h"
#include "platform/progress.h"

class workers;

// The value of the wave at the fractional position x >= 0, rounded to 16 bits (halves away from
// zero, clipped): the interpolation written out, one output at a time.
std::int16_t sinc_interpolate(const std::int16_t* source, double x, std::uint32_t length,
                              std::uint32_t loopstart);

// out[0 ... newlength - 1] = the wave's `newlength` outputs; `out` shares no sample with `source`.
// Long waves are split between the workers; the result depends on none of them.
void resample_wave(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                   std::int16_t* out, std::uint32_t newlength, const workers& threads);

// The same in one buffer: samples[0 ... length - 1] hold the wave, and the buffer holds at least
// newlength entries; afterwards samples[0 ... newlength - 1] are the outputs. A wave that grows
// by a few samples (a loop stretched to whole words) is resampled in that buffer alone; any other
// takes one copy of the wave first. `told` hears the outputs done as they are.
void resample_wave_in_place(std::int16_t* samples, std::uint32_t length, std::uint32_t loopstart,
                            std::uint32_t newlength, const workers& threads,
                            const progress& told = progress());

// ---- for tests and benchmarks ---------------------------------------------------------------
// The two forms with the kernels of `set`, which the processor must run, on all of `threads`
// (as many as there are outputs).
void resample_wave_with(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                        std::int16_t* out, std::uint32_t newlength, instruction_set set,
                        const workers& threads);
void resample_wave_in_place_with(std::int16_t* samples, std::uint32_t length,
                                 std::uint32_t loopstart, std::uint32_t newlength,
                                 instruction_set set, const workers& threads,
                                 const progress& told = progress());

// The sums before rounding of the `newlength` outputs, into sums[0 ... newlength - 1], by the
// kernels of `set`: for the tests that hold each kernel's arithmetic to the literal formula.
void resample_sums_with(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                        double* sums, std::uint32_t newlength, instruction_set set);
