#include "resample/resample.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sample_memory.h"
#include "platform/workers.h"
#include "resample/resample_kernel.h"
#include "resample/resample_kernel_blocks.h"
#include "resample/round16.h"
#include "resample/sine.h"

namespace {

// The loop that the wave continues with after its end; 0 when there is none to fold into
// (an empty wave), and then the wave is silent after its end.
std::int64_t loop_length(std::uint32_t length, std::uint32_t loopstart) {
    return length > loopstart ? std::int64_t{length} - loopstart : 0;
}

}  // namespace

std::int16_t resample_round(double value) { return round_to_int16(value); }

std::int16_t in_place_view::at(std::int64_t i) const {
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

std::int16_t sinc_interpolate(const std::int16_t* source, double x, std::uint32_t wave_length,
                              std::uint32_t wave_loopstart) {
    // Positions come from i * step with i and step bounded by the wave's 32-bit lengths.
    assert(x >= 0 && x < 0x1p53);
    const std::int64_t length = wave_length;
    const std::int64_t loopstart = wave_loopstart;
    const std::int64_t looplen = loop_length(wave_length, wave_loopstart);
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

// The portable kernels' sources: the copy of the wave, or the wave's own buffer read ahead.
using from_copy = resample_blocks::from_copy;
using from_in_place = resample_blocks::read_ahead;

}  // namespace

void resample_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                       std::int16_t* out) {
    from_copy reader{&source};
    resample_blocks::portable_outputs(
        reader, begin, end, [out](std::uint64_t n, double sum) { out[n] = round_to_int16(sum); });
}

void resample_sums_portable(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                            double* sums) {
    from_copy reader{&source};
    resample_blocks::portable_outputs(reader, begin, end,
                                      [sums](std::uint64_t n, double sum) { sums[n] = sum; });
}

void resample_in_place_portable(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                                std::int16_t* out) {
    // The window of a block of outputs is read before any of them is written, and reaches
    // kSincTaps - kSincLead past the last one's position: the contract's read-ahead.
    from_in_place reader(source);
    resample_blocks::portable_outputs(
        reader, begin, end, [out](std::uint64_t n, double sum) { out[n] = round_to_int16(sum); });
}

namespace {

// The kernels of one instruction set, one of each kind.
struct kernels {
    resample_kernel resample;
    resample_sums_kernel sums;
    resample_in_place_kernel in_place;
};

#if defined(TONECAST_WASM_SIMD)
// The browser's build: every browser that runs the module runs WebAssembly's SIMD.
const kernels kPortable = {resample_wasm_simd, resample_sums_wasm_simd,
                           resample_in_place_wasm_simd};
#else
const kernels kPortable = {resample_portable, resample_sums_portable, resample_in_place_portable};
#endif
#if defined(TONECAST_X86_KERNELS)
const kernels kAvx2 = {resample_avx2, resample_sums_avx2, resample_in_place_avx2};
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
// workers, as many at once as there are workers, and tells the outputs done after each round.
// Outputs are independent, so the split changes nothing in the result.
template <typename Run>
void run_split(const split& ranges, std::uint32_t count, const workers& threads,
               const progress& told, const Run& run) {
    for (unsigned first = 0; first < ranges.threads; first += threads.count()) {
        const unsigned n = std::min(threads.count(), ranges.threads - first);
        threads.run(n, [&](unsigned i) {
            const std::uint32_t begin = ranges.begin(first + i, count);
            const std::uint32_t end = ranges.end(first + i, count);
            if (begin < end) run(first + i, begin, end);
        });
        told.tell(ranges.end(first + n - 1, count), count);
    }
}

// A followed resampling tells its progress about once per this many outputs: its outputs are cut
// into that many more ranges, handed to the workers a round at a time.
constexpr std::uint64_t kOutputsPerTelling = std::uint64_t{1} << 20;

// The ranges of `count` outputs: one for each worker, or, when someone follows the progress,
// whole rounds of them of about kOutputsPerTelling outputs each.
split split_for(std::uint32_t count, const workers& threads, const progress& told) {
    if (!told.followed()) return split(count, threads.count());
    const std::uint64_t per_round = kOutputsPerTelling * threads.count();
    const std::uint64_t rounds = std::max<std::uint64_t>(1, count / per_round);
    return split(count, static_cast<unsigned>(rounds * threads.count()));
}

// Waves shorter than this many outputs per thread are not worth a thread's start.
constexpr std::uint32_t kOutputsPerThread = 16384;

// The distance between two outputs in source samples: 0 for an empty wave, whose outputs all
// read silence.
double step_for(std::uint32_t length, std::uint32_t newlength) {
    const double ratio = static_cast<double>(newlength) / static_cast<double>(length);
    return 1.0 / ratio;
}

// The source of a resampling of the wave source[0 ... length - 1] into `newlength` outputs;
// `padded` holds its samples.
resample_source lay_out(const std::int16_t* wave, std::uint32_t length, std::uint32_t loopstart,
                        std::uint32_t newlength, sample_vector& padded) {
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
    padded.insert(padded.end(), wave, wave + length);
    padded.resize(static_cast<std::size_t>(kSincLead + past_end), 0);
    const std::int64_t looplen = loop_length(length, loopstart);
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
// where the wave grows by at most kInPlaceDrift samples, as a loop stretched to whole words
// makes it, by the in-place kernel of every instruction set. Output n then lies at x_n > n -
// kInPlaceDrift. Each range of outputs gets copies of kInPlaceMargin samples on both sides, which
// the ranges beside it overwrite; the rest of what it reads is its own, and its kernel reads each
// sample before the output that overwrites it.
constexpr std::uint32_t kInPlaceDrift = 24;
constexpr std::int64_t kInPlaceMargin = 128;
static_assert(kInPlaceMargin >= kInPlaceDrift + kSincLead,
              "a range reads from trunc(x) - kSincLead of its first output's position on");
static_assert(kInPlaceMargin >= kInPlaceReachAbove - 1,
              "a range reads up to below trunc(x) + kInPlaceReachAbove of its last output's");
static_assert(kInPlaceDrift < kInPlaceReadAhead,
              "output n may be written only once sample n has been read");

// Whether the outputs fit the wave's own buffer without a copy of it.
bool in_place_possible(std::uint32_t length, std::uint32_t newlength) {
    return length > 0 && newlength >= length && newlength - length <= kInPlaceDrift;
}

void resample_in_place_by(std::int16_t* samples, std::uint32_t wave_length,
                          std::uint32_t wave_loopstart, std::uint32_t newlength, const kernels& k,
                          const workers& threads, const progress& told) {
    const std::int64_t length = wave_length;
    const std::int64_t loopstart = wave_loopstart;
    const std::int64_t looplen = loop_length(wave_length, wave_loopstart);
    const split ranges = split_for(newlength, threads, told);
    // Copies first: the loop's start, and around each range what the ranges beside it overwrite.
    const std::vector<std::int16_t> loop(samples + loopstart,
                                         samples + loopstart + std::min(looplen, kInPlaceMargin));
    std::vector<in_place_view> views(ranges.threads);
    std::vector<std::vector<std::int16_t>> copies(2 * std::size_t{ranges.threads});
    const auto copy = [samples](std::vector<std::int16_t>& to, std::int64_t from,
                                std::int64_t end) {
        to.assign(samples + from, samples + end);
        return to.data();
    };
    for (unsigned t = 0; t < ranges.threads; ++t) {
        in_place_view& view = views[t];
        view.live = samples;
        view.length = length;
        view.loopstart = loopstart;
        view.looplen = looplen;
        view.loop = loop.data();
        view.step = step_for(wave_length, newlength);
        view.live_begin = std::min<std::int64_t>(ranges.begin(t, newlength), length);
        view.live_end = t + 1 == ranges.threads
                            ? length
                            : std::min<std::int64_t>(ranges.end(t, newlength), length);
        view.below_begin = std::max<std::int64_t>(0, view.live_begin - kInPlaceMargin);
        view.above_end = std::min(length, view.live_end + kInPlaceMargin);
        view.below = copy(copies[2 * t], view.below_begin, view.live_begin);
        view.above = copy(copies[2 * t + 1], view.live_end, view.above_end);
    }
    run_split(ranges, newlength, threads, told,
              [&](unsigned t, std::uint32_t begin, std::uint32_t end) {
                  k.in_place(views[t], begin, end, samples);
              });
}

// The outputs into `out`, from a copy of the wave laid out for the taps.
void resample_from_copy(const std::int16_t* wave, std::uint32_t length, std::uint32_t loopstart,
                        std::int16_t* out, std::uint32_t newlength, const kernels& k,
                        const workers& threads, const progress& told = progress()) {
    sample_vector padded;  // the one copy of the source
    const resample_source source = lay_out(wave, length, loopstart, newlength, padded);
    run_split(split_for(newlength, threads, told), newlength, threads, told,
              [&](unsigned, std::uint32_t begin, std::uint32_t end) {
                  k.resample(source, begin, end, out);
              });
}

}  // namespace

void resample_wave_with(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                        std::int16_t* out, std::uint32_t newlength, instruction_set set,
                        const workers& threads) {
    if (newlength == 0) return;
    resample_from_copy(source, length, loopstart, out, newlength, kernels_for(set), threads);
}

void resample_wave_in_place_with(std::int16_t* samples, std::uint32_t length,
                                 std::uint32_t loopstart, std::uint32_t newlength,
                                 instruction_set set, const workers& threads,
                                 const progress& told) {
    if (newlength == 0) return;
    const kernels& k = kernels_for(set);
    if (in_place_possible(length, newlength)) {
        resample_in_place_by(samples, length, loopstart, newlength, k, threads, told);
    } else {
        // The copy holds the source; the kernels write every output over the old samples.
        resample_from_copy(samples, length, loopstart, samples, newlength, k, threads, told);
    }
}

void resample_sums_with(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                        double* sums, std::uint32_t newlength, instruction_set set) {
    if (newlength == 0) return;
    sample_vector padded;
    const resample_source laid_out = lay_out(source, length, loopstart, newlength, padded);
    kernels_for(set).sums(laid_out, 0, newlength, sums);
}

void resample_wave(const std::int16_t* source, std::uint32_t length, std::uint32_t loopstart,
                   std::int16_t* out, std::uint32_t newlength, const workers& threads) {
    resample_wave_with(source, length, loopstart, out, newlength, widest_instruction_set(),
                       threads.for_items(newlength, kOutputsPerThread));
}

void resample_wave_in_place(std::int16_t* samples, std::uint32_t length, std::uint32_t loopstart,
                            std::uint32_t newlength, const workers& threads, const progress& told) {
    resample_wave_in_place_with(samples, length, loopstart, newlength, widest_instruction_set(),
                                threads.for_items(newlength, kOutputsPerThread), told);
}
