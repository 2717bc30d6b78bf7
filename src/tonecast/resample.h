#pragma once
// The resampler behind resample_wave, with a way for tests and benchmarks to choose the
// instruction set of its kernels (resample_kernel.h) and the workers it splits its outputs
// between.

#include <cstdint>

#include "cpu/instruction_sets.h"

class CMonoWave;
class workers;

// resample_wave with the kernels of `set`, which the processor must run, on all of `threads` (as
// many as there are outputs). The result depends on neither.
void resample_wave_with(CMonoWave& wave, std::uint32_t newlength, instruction_set set,
                        const workers& threads);

// The sums before rounding of the `newlength` outputs that resample_wave_with would give, into
// sums[0 ... newlength - 1], by the kernels of `set`; the wave is left as it is. For the tests
// that hold each kernel's arithmetic to the literal formula.
void resample_sums_with(const CMonoWave& wave, std::uint32_t newlength, instruction_set set,
                        double* sums);
