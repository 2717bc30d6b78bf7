#include "src/tonecast/resample.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/tonecast/mono_wave.h"
#include "src/tonecast/resample_kernel.h"
#include "src/tonecast/resample_kernel_blocks.h"
#include "src/tonecast/round16.h"
#include "src/tonecast/sine.h"
#include "src/tonecast/workers.h"

namespace {

// The loop that the wave continues with after its end; 0 when there is none to fold into
// (an empty wave), and then the wave is silent after its end.
std::int64_t loop_length(const CMonoWave& wave) {
    return wave.length > wave.loopstart ? std::int64_t{wave.length} - wave.loopstart : 0;
}

}  // namespace

std::int16_t resample_round(double value) { return round_to_int16(value); }

std::int16_t resample_in_place::at(std::int64_t i) const {
    if (i < 0) return 0;  // silence before the first sample
    if (i >= length) {
        // Past the end the wave goes on with its loop, whose first samples were copied.
        if (looplen == 0) return 0;
        return loop[(i - loopstart) % looplen];
    }
    if (i >= live_begin && i < live_end) return live[i];
    if (i >= below_begin && i < live_begin) return below[i - below_begin];
    assert(i >= live_end && i < above_end);
    return above[i - live_end];
}

std::int16_t sinc_interpolate(const std::int16_t* source, double x, const CMonoWave& wave) {
    // Positions come from i * step with i and step bounded by the wave's 32-bit lengths.
    assert(x >= 0 && x < 0x1p53);
    const std::int64_t length = wave.length;
    const std::int64_t loopstart = wave.loopstart;
    const std::int64_t looplen = loop_length(wave);
    const std::int64_t i0 = static_cast<std::int64_t>(x) - kSincLead;
    // sin(pi (i - x)) for every tap is +-s0: the taps lie a whole number of samples apart.
    const double s0 = sine(kSincPi * (static_cast<double>(i0) - x));
    double acc = 0;
    for (int k = 0; k < kSincTaps; ++k) {
        const std::int64_t i = i0 + k;
        std::int16_t v = 0;
        if (i < 0) {
            v = 0;  // silence before the first sample
        } else if (i < length) {
            v = source[i];
        } else if (looplen > 0) {
            // The same index as subtracting looplen until below length.
            v = source[loopstart + (i - loopstart) % looplen];
        }
        const double t = kSincPi * (static_cast<double>(i) - x);
        const double sigma = (k & 1) ? -1.0 : 1.0;
        acc += t == 0 ? v : v * (sigma / t) * s0;
    }
    return round_to_int16(acc);
}

namespace {

// The portable kernel, writing rounded samples or the sums before rounding.
void store(const resample_blocks::to_samples& where, std::uint64_t i, double acc) {
    where.out[i] = round_to_int16(acc);
}
void store(const resample_blocks::to_sums& where, std::uint64_t i, double acc) {
    where.out[i] = acc;
}

template <typename Where>
void portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
              const Where& where) {
    // Eight outputs side by side, each with its own summation order: with the taps laid out tap
    // by tap, the lane loops are plain vector code for the compiler (SSE2, NEON, ...).
    constexpr std::uint32_t kLanes = 8;
    for (std::uint64_t i = begin; i < end; i += kLanes) {
        double x[kLanes], first[kLanes], s0[kLanes], acc[kLanes];
        double v[kSincTaps][kLanes];
        for (std::uint32_t l = 0; l < kLanes; ++l) {
            // Lanes past the end repeat the last output; their results are dropped.
            const std::uint64_t n = std::min<std::uint64_t>(i + l, end - 1u);
            x[l] = static_cast<double>(n) * source.step;
            const std::int64_t i0 = static_cast<std::int64_t>(x[l]) - kSincLead;
            first[l] = static_cast<double>(i0);
            s0[l] = sine(kSincPi * (first[l] - x[l]));
            for (int k = 0; k < kSincTaps; ++k) v[k][l] = source.at_zero[i0 + k];
            acc[l] = 0;
        }
        for (int k = 0; k < kSincTaps; ++k) {
            const double sigma = (k & 1) ? -1.0 : 1.0;
            const double dk = k;
            if (k == kSincLead) {
                // The one tap that lies on a lane's position when that position is a whole
                // number: there t == 0 and the term is the sample itself.
                for (std::uint32_t l = 0; l < kLanes; ++l) {
                    const double t = kSincPi * ((first[l] + dk) - x[l]);
                    acc[l] += t == 0 ? v[k][l] : v[k][l] * (sigma / t) * s0[l];
                }
                continue;
            }
            for (std::uint32_t l = 0; l < kLanes; ++l) {
                const double t = kSincPi * ((first[l] + dk) - x[l]);
                acc[l] += v[k][l] * (sigma / t) * s0[l];
            }
        }
        for (std::uint32_t l = 0; l < kLanes && i + l < end; ++l) store(where, i + l, acc[l]);
    }
}

}  // namespace

void resample_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                       std::int16_t* out) {
    portable(source, begin, end, resample_blocks::to_samples{out});
}

void resample_sums_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                            double* sums) {
    portable(source, begin, end, resample_blocks::to_sums{sums});
}

namespace {

// The kernels of one instruction set; in_place is nullptr where the set has none.
struct kernels {
    resample_kernel resample;
    resample_sums_kernel sums;
    resample_in_place_kernel in_place;
};

const kernels kPortable = {resample_portable, resample_sums_portable, nullptr};
#if defined(TONECAST_X86_KERNELS)
const kernels kAvx2 = {resample_avx2, resample_sums_avx2, nullptr};
const kernels kAvx512 = {resample_avx512, resample_sums_avx512, resample_in_place_avx512};
#endif

// The kernels of `set`, which the processor must run; the portable ones where the build has no
// others.
const kernels& kernels_for(instruction_set set) {
    assert(instruction_set_supported(set));
    switch (set) {
#if defined(TONECAST_X86_KERNELS)
        case instruction_set::avx2: return kAvx2;
        case instruction_set::avx512: return kAvx512;
#endif
        default: return kPortable;
    }
}

// The ranges of outputs that run_split gives its threads: `threads` contiguous ones of `chunk`
// outputs each, the last one shorter or empty.
struct split {
    unsigned threads;
    std::uint32_t chunk;

    split(std::uint32_t count, unsigned wanted)
        : threads(std::max(1u, std::min(wanted, count))),
          chunk(static_cast<std::uint32_t>((std::uint64_t{count} + threads - 1) / threads)) {}
    std::uint32_t begin(unsigned t, std::uint32_t count) const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t{chunk} * t));
    }
    std::uint32_t end(unsigned t, std::uint32_t count) const {
        return t + 1 == threads ? count : begin(t + 1, count);
    }
};

// Runs run(t, begin, end) for each range t of `split` that holds outputs, one task each on the
// workers. Outputs are independent, so the split changes nothing in the result.
template <typename Run>
void run_split(const split& ranges, std::uint32_t count, const workers& threads, const Run& run) {
    threads.run(ranges.threads, [&](unsigned t) {
        const std::uint32_t begin = ranges.begin(t, count);
        const std::uint32_t end = ranges.end(t, count);
        if (begin < end) run(t, begin, end);
    });
}

// Waves shorter than this many outputs per thread are not worth a thread's start.
constexpr std::uint32_t kOutputsPerThread = 16384;

// The distance between two outputs in source samples: 0 for an empty wave, whose outputs all
// read silence.
double step_for(std::uint32_t length, std::uint32_t newlength) {
    const double ratio = static_cast<double>(newlength) / static_cast<double>(length);
    return 1.0 / ratio;
}

// The source of a resampling of `wave` into `newlength` outputs; `padded` holds its samples.
resample_source lay_out(const CMonoWave& wave, std::uint32_t newlength, sample_vector& padded) {
    const std::uint32_t length = wave.length;
    assert(wave.samples.size() >= length);
    assert(newlength > 0);
    resample_source source;
    source.step = step_for(length, newlength);

    // The highest tap of the last output; positions grow with the output index.
    const double last_x = static_cast<double>(newlength - 1) * source.step;
    const std::int64_t last_tap = static_cast<std::int64_t>(last_x) - kSincLead + kSincTaps - 1;
    const std::int64_t past_end = std::max<std::int64_t>(last_tap + kSincSlack + 1, length);
    // Silence before the wave, the wave, room past it: each entry written once.
    padded.clear();
    padded.reserve(static_cast<std::size_t>(kSincLead + past_end));
    padded.resize(kSincLead, 0);
    padded.insert(padded.end(), wave.samples.begin(), wave.samples.begin() + length);
    padded.resize(static_cast<std::size_t>(kSincLead + past_end), 0);
    const std::int64_t looplen = loop_length(wave);
    if (looplen > 0) {
        // Past the end the wave goes on with its loop: each entry repeats the one a loop before.
        for (std::size_t j = std::size_t{kSincLead} + length; j < padded.size(); ++j) {
            padded[j] = padded[j - static_cast<std::size_t>(looplen)];
        }
    }
    source.at_zero = padded.data() + kSincLead;
    return source;
}

// Resampling in place: the outputs overwrite the wave's own buffer, so the source needs no copy
// (half the memory, and none of the fresh pages that the machine is slow to hand out). It is done
// where the kernels have an in-place form and the wave grows by at most kInPlaceDrift samples,
// as a loop stretched to whole words makes it. Output n then lies at x_n > n - kInPlaceDrift.
// Each range of outputs gets copies of kInPlaceMargin samples on both sides, which the ranges
// beside it overwrite; the rest of what it reads is its own, and its kernel reads each sample
// before the output that overwrites it.
constexpr std::uint32_t kInPlaceDrift = 24;
constexpr std::int64_t kInPlaceMargin = 128;
static_assert(kInPlaceMargin >= kInPlaceDrift + kSincLead,
              "a range reads from trunc(x) - kSincLead of its first output's position on");
static_assert(kInPlaceMargin >= kInPlaceReachAbove - 1,
              "a range reads up to below trunc(x) + kInPlaceReachAbove of its last output's");
static_assert(kInPlaceDrift < kInPlaceReadAhead,
              "output n may be written only once sample n has been read");

bool in_place_possible(const CMonoWave& wave, std::uint32_t newlength, const kernels& k) {
    return k.in_place != nullptr && wave.length > 0 && newlength >= wave.length &&
           newlength - wave.length <= kInPlaceDrift;
}

void resample_in_place_with(CMonoWave& wave, std::uint32_t newlength, const kernels& k,
                            const workers& threads) {
    const std::int64_t length = wave.length;
    const std::int64_t loopstart = wave.loopstart;
    const std::int64_t looplen = loop_length(wave);
    const split ranges(newlength, threads.count());
    // Copies first: the loop's start, and around each range what the ranges beside it overwrite.
    const std::vector<std::int16_t> loop(
        wave.samples.begin() + loopstart,
        wave.samples.begin() + loopstart + std::min(looplen, kInPlaceMargin));
    std::vector<resample_in_place> views(ranges.threads);
    std::vector<std::vector<std::int16_t>> copies(2 * std::size_t{ranges.threads});
    const auto copy = [&wave](std::vector<std::int16_t>& to, std::int64_t from, std::int64_t end) {
        to.assign(wave.samples.begin() + from, wave.samples.begin() + end);
        return to.data();
    };
    for (unsigned t = 0; t < ranges.threads; ++t) {
        resample_in_place& view = views[t];
        view.length = length;
        view.loopstart = loopstart;
        view.looplen = looplen;
        view.loop = loop.data();
        view.step = step_for(wave.length, newlength);
        view.live_begin = std::min<std::int64_t>(ranges.begin(t, newlength), length);
        view.live_end = t + 1 == ranges.threads
                            ? length
                            : std::min<std::int64_t>(ranges.end(t, newlength), length);
        view.below_begin = std::max<std::int64_t>(0, view.live_begin - kInPlaceMargin);
        view.above_end = std::min(length, view.live_end + kInPlaceMargin);
        view.below = copy(copies[2 * t], view.below_begin, view.live_begin);
        view.above = copy(copies[2 * t + 1], view.live_end, view.above_end);
    }
    if (newlength > wave.samples.capacity()) {
        wave.samples.reserve(std::size_t{newlength} + kPadRoom);
    }
    wave.samples.resize(newlength);  // the entries past the old length are never read
    for (resample_in_place& view : views) view.live = wave.samples.data();
    std::int16_t* out = wave.samples.data();
    run_split(ranges, newlength, threads, [&](unsigned t, std::uint32_t begin, std::uint32_t end) {
        k.in_place(views[t], begin, end, out);
    });
}

}  // namespace

void resample_wave_with(CMonoWave& wave, std::uint32_t newlength, instruction_set set,
                        const workers& threads) {
    if (newlength == 0) {
        wave.samples.clear();
        return;
    }
    const kernels& k = kernels_for(set);
    if (in_place_possible(wave, newlength, k)) {
        resample_in_place_with(wave, newlength, k, threads);
        return;
    }
    sample_vector padded;  // the one copy of the source
    const resample_source source = lay_out(wave, newlength, padded);
    // The kernels write every output: the old samples (the source is in `padded`) need no
    // clearing first, only the buffer its new length. A wave that outgrows its buffer gets one
    // of just that length and the padding room, and lets the old one go first: growing the
    // vector would copy the old samples and could take twice the room.
    if (newlength > wave.samples.capacity()) {
        sample_vector().swap(wave.samples);
        wave.samples.reserve(std::size_t{newlength} + kPadRoom);
    }
    wave.samples.resize(newlength);
    std::int16_t* out = wave.samples.data();
    run_split(split(newlength, threads.count()), newlength, threads,
              [&](unsigned, std::uint32_t begin, std::uint32_t end) {
                  k.resample(source, begin, end, out);
              });
}

void resample_sums_with(const CMonoWave& wave, std::uint32_t newlength, instruction_set set,
                        double* sums) {
    if (newlength == 0) return;
    sample_vector padded;
    const resample_source source = lay_out(wave, newlength, padded);
    kernels_for(set).sums(source, 0, newlength, sums);
}

void resample_wave(CMonoWave& wave, std::uint32_t newlength, const workers& threads) {
    resample_wave_with(wave, newlength, widest_instruction_set(),
                       threads.for_items(newlength, kOutputsPerThread));
}
