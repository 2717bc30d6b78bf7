// The interpolation loop with AVX-512: this file alone is compiled with -mavx512f, and runs only
// after the processor said it has it.
//
// One output per lane, eight lanes to a group, two groups per block: each lane's sum is a chain
// of dependent additions, and the second group's chain runs while the first one waits. The
// lanes of a group are consecutive outputs, so their first taps lie within a few samples of each
// other: the group reads its taps from a window of samples converted to doubles, and each tap's
// eight values come out of it by one permutation of sixteen neighbours. Every source sample is
// converted once per call (converted_source): the groups that follow one another read windows
// that overlap by all but a few samples, and converting them anew took the floating-point pipes
// that the divisions and multiplications need. The per-output sine (sine_avx512.cpp) and the
// final rounding are done eight lanes at a time too, by the same operations as their scalar
// forms.

#include <cstdint>

#include "cpu/intrinsics_kernel.h"
#include "resample/resample_kernel.h"
#include "resample/resample_kernel_blocks.h"

namespace {

using resample_blocks::distance;
using resample_blocks::on_sample;
using resample_blocks::to_samples;
using resample_blocks::to_sums;

constexpr int kLanes = 8;
constexpr int kGroups = 2;
constexpr int kBlock = kLanes * kGroups;
// A lane's first tap may lie this far past its group's first tap: two vectors of neighbours.
constexpr std::int64_t kMaxOffset = 2 * kLanes - 1;
// The window holds every tap of the group: 200 from the farthest lane's first, read in vectors.
constexpr int kWindow = kSincTaps + 2 * kLanes;
// Samples are converted eight at a time, up to seven past the window's end.
static_assert(kWindow + kLanes - 1 <= kSincTaps + kSincSlack,
              "the conversion must stay inside the source");
// A resampling in place reads no farther than its contract allows: up to seven samples past a
// window's end are converted with it.
static_assert(kWindow + kLanes - 1 - kSincLead <= kInPlaceReachAbove,
              "the conversion must stay within the in-place reach");

inline __attribute__((always_inline)) __m512d set1(double v) { return _mm512_set1_pd(v); }

inline __attribute__((always_inline)) __m512d to_double(__m256i v) { return _mm512_cvtepi32_pd(v); }

// round_to_int16 of eight values, as 32-bit integers: halves away from zero, clipped.
__m256i round8(__m512d acc) {
    const __mmask8 negative = _mm512_cmp_pd_mask(acc, _mm512_setzero_pd(), _CMP_LT_OQ);
    const __m512d limit = _mm512_mask_blend_pd(negative, set1(32767.0), set1(32768.0));
    const __m512d r = _mm512_min_pd(_mm512_add_pd(_mm512_abs_pd(acc), set1(0.5)), limit);
    return _mm512_cvttpd_epi32(_mm512_mask_sub_pd(r, negative, _mm512_setzero_pd(), r));
}

// The fetchers that converted_source converts from, eight samples at a time: from a copy of the
// wave laid out for the taps, or from the wave's own buffer in a resampling in place.
// load8(i) gives samples i ... i + 7, widened to 32 bits.
struct fetch_copy {
    const resample_source* source;
    __m256i load8(std::int64_t i) const {
        return _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source->at_zero + i)));
    }
};

struct fetch_in_place {
    const in_place_view* source;
    __m256i load8(std::int64_t i) const {
        const in_place_view& s = *source;
        if (i >= s.live_begin && i + kLanes <= s.live_end) {
            return _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.live + i)));
        }
        // Next to the range or past an end: one sample at a time.
        alignas(32) std::int32_t v[kLanes];
        for (int l = 0; l < kLanes; ++l) v[l] = s.at(i + l);
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
    }
};

// The source samples of one call converted to doubles, from `base` on: windows are taken from
// it as the outputs advance, converting only the samples no window has reached yet, so each
// sample is read once, in order. The samples before the current block's windows are dropped now
// and then (slide), so the buffer stays small whatever the call's length.
template <typename Fetch>
class converted_source {
public:
    converted_source(Fetch fetch, double step) : fetch_(fetch), step_(step) {}

    const Fetch& fetch() const { return fetch_; }
    double step() const { return step_; }

    // Source samples first ... first + count - 1 as doubles, converting those not yet converted;
    // nullptr where they do not fit the buffer without a slide (then the caller does without).
    // `first` never lies before the first sample of any window still in use.
    const double* window(std::int64_t first, int count) {
        if (filled_ == 0) base_ = first;
        if (first < base_ || first + count > base_ + kCapacity) return nullptr;
        while (filled_ < first + count - base_) {
            _mm512_storeu_pd(values_ + filled_, to_double(fetch_.load8(base_ + filled_)));
            filled_ += kLanes;
        }
        return values_ + (first - base_);
    }

    // Drops the samples before `first` when the room after it runs short; every window still in
    // use must start at `first` or later, and is found again by at(). Leaves room for the
    // windows of two more blocks.
    void slide(std::int64_t first) {
        if (first < base_ || base_ + kCapacity - first >= kRoom) return;
        const std::int64_t drop = first - base_ < filled_ ? first - base_ : filled_;
        for (std::int64_t j = 0; j < filled_ - drop; ++j) values_[j] = values_[j + drop];
        filled_ -= drop;
        base_ += drop;
    }

    // Where sample `i`, converted, now lies.
    const double* at(std::int64_t i) const { return values_ + (i - base_); }

private:
    // A slide moves the few hundred samples the current block still reads, seldom.
    static constexpr std::int64_t kCapacity = 4096;
    static constexpr std::int64_t kRoom = 1024;

    Fetch fetch_;
    double step_;
    std::int64_t base_ = 0;    // the source index of values_[0]
    std::int64_t filled_ = 0;  // values_[0 ... filled_ - 1] hold samples base_ ... on
    alignas(64) double values_[kCapacity + kLanes];
};

// The per-output values that the taps need, for one block of outputs.
struct block_setup {
    alignas(64) double x[kBlock];
    alignas(64) double first[kBlock];  // i0 = trunc(x) - 99, as a double
    alignas(64) double arg[kBlock];    // pi (i0 - x): s0 is its sine
    alignas(64) std::int64_t i0[kBlock];
    bool on_sample = false;       // some lane's position is a whole number: one tap has t == 0
    bool exact_distance = false;  // every lane lies at or past kExactDistanceFrom
};

// The scalar setup's operations, eight lanes at a time: x = n * step; i0 = trunc(x) - 99, whose
// double is trunc(x) - 99 exactly (trunc(x) is a whole number below 2^33); and pi (i0 - x).
void set_up(double step, std::uint64_t i, std::uint32_t end, block_setup& b) {
    const __m512i last = _mm512_set1_epi64(static_cast<std::int64_t>(end - 1u));
    const __m512i lane = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    // A whole number below 2^52 plus 2^52 has the number in its low bits.
    const __m512d magic = set1(0x1p52);
    __mmask8 on_sample = 0;
    for (int j = 0; j < kBlock; j += kLanes) {
        // Lanes past the end repeat the last output; their results are dropped. Outputs count
        // in 32 bits, so n converts from its low half.
        const __m512i n = _mm512_min_epu64(
            _mm512_add_epi64(_mm512_set1_epi64(static_cast<std::int64_t>(i) + j), lane), last);
        const __m512d x = _mm512_mul_pd(_mm512_cvtepu32_pd(_mm512_cvtepi64_epi32(n)), set1(step));
        const __m512d whole = _mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d first = _mm512_sub_pd(whole, set1(kSincLead));
        const __m512i i0 =
            _mm512_sub_epi64(_mm512_sub_epi64(_mm512_castpd_si512(_mm512_add_pd(whole, magic)),
                                              _mm512_castpd_si512(magic)),
                             _mm512_set1_epi64(kSincLead));
        _mm512_store_pd(b.x + j, x);
        _mm512_store_pd(b.first + j, first);
        _mm512_store_pd(b.arg + j, _mm512_mul_pd(set1(kSincPi), _mm512_sub_pd(first, x)));
        _mm512_store_si512(b.i0 + j, i0);
        // The tap at i0 + 99 lies on the position where the position is a whole number.
        on_sample |= _mm512_cmp_pd_mask(whole, x, _CMP_EQ_OQ);
    }
    b.on_sample = on_sample != 0;
    // Positions grow with the lane: the first lane is the nearest to 0.
    b.exact_distance = b.x[0] >= resample_blocks::kExactDistanceFrom;
}

// One lane group's state: where its taps are read and what its lanes carry from tap to tap.
struct group {
    std::int64_t first;    // the group's first lane's first tap
    const double* window;  // the taps from `first` on
    __m512i offsets;       // each lane's first tap, in samples from the window's
    bool contiguous;       // offsets 0 ... 7: lane l's tap k is window[k + l]
    __m512d x, position, distance, s0, acc;
};

// Fills the group from the block's lanes first ... first + 7, its taps converted in `converted`;
// false when their first taps lie too far apart for a window, or the window does not fit.
template <typename Fetch>
bool load_group(converted_source<Fetch>& converted, const block_setup& b, int first, group& g) {
    const std::int64_t* i0 = b.i0 + first;
    if (i0[kLanes - 1] - i0[0] > kMaxOffset) return false;
    g.window = converted.window(i0[0], kWindow);
    if (g.window == nullptr) return false;
    g.first = i0[0];
    g.offsets = _mm512_sub_epi64(_mm512_load_si512(i0), _mm512_set1_epi64(i0[0]));
    g.contiguous =
        _mm512_cmpeq_epi64_mask(g.offsets, _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0)) == 0xff;
    g.x = _mm512_load_pd(b.x + first);
    g.position = _mm512_load_pd(b.first + first);
    g.distance = _mm512_sub_pd(g.position, g.x);
    alignas(64) double s0[kLanes];
    sine8_avx512(b.arg + first, s0);
    g.s0 = _mm512_load_pd(s0);
    g.acc = _mm512_setzero_pd();
    return true;
}

// How a group's lanes read their taps from the window: each lane's own offset, or one load when
// the lanes' first taps are neighbours.
enum class lane_taps { permuted, contiguous };

// Tap k of every lane: acc += v * (sigma / t) * s0, or acc += v where t == 0.
template <on_sample zero, distance d, lane_taps read>
inline __attribute__((always_inline)) void tap(group& g, int k, __m512d sigma) {
    const __m512d v = read == lane_taps::contiguous
                          ? _mm512_loadu_pd(g.window + k)
                          : _mm512_permutex2var_pd(_mm512_loadu_pd(g.window + k), g.offsets,
                                                   _mm512_loadu_pd(g.window + k + kLanes));
    const __m512d i_minus_x = d == distance::stepped ? g.distance : _mm512_sub_pd(g.position, g.x);
    const __m512d t = _mm512_mul_pd(set1(kSincPi), i_minus_x);
    const __m512d term = _mm512_mul_pd(_mm512_mul_pd(v, _mm512_div_pd(sigma, t)), g.s0);
    if (zero == on_sample::maybe) {
        // Where t is 0 the quotient is infinite; the term is v instead.
        const __mmask8 is_zero = _mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_EQ_OQ);
        g.acc = _mm512_add_pd(g.acc, _mm512_mask_blend_pd(is_zero, term, v));
    } else {
        g.acc = _mm512_add_pd(g.acc, term);
    }
    if (d == distance::stepped) {
        g.distance = _mm512_add_pd(g.distance, set1(1.0));
    } else {
        g.position = _mm512_add_pd(g.position, set1(1.0));
    }
}

// Taps [from, to) of both groups, two at a time: sigma is +1 for even k, -1 for odd k.
template <on_sample zero, distance d, lane_taps read>
inline __attribute__((always_inline)) void tap_pairs(group& a, group& b, int from, int to) {
    const __m512d plus = set1(1.0);
    const __m512d minus = set1(-1.0);
    for (int k = from; k < to; k += 2) {
        tap<zero, d, read>(a, k, plus);
        tap<zero, d, read>(b, k, plus);
        tap<zero, d, read>(a, k + 1, minus);
        tap<zero, d, read>(b, k + 1, minus);
    }
}

// A block ready for its taps: its setup and its two groups.
struct block {
    block_setup setup;
    group g[kGroups];
    bool vector = false;  // false: the lanes lie too far apart for the vector loop
};

struct results {
    __m512d acc[kGroups];
};

// All taps of both groups. The groups are copied into locals so that their state stays in
// registers across the loop.
template <distance d, lane_taps read, typename Prepare>
inline __attribute__((always_inline)) void all_taps(const block& blk, const Prepare& prepare,
                                                    results& r) {
    group a = blk.g[0];
    group b = blk.g[1];
    resample_blocks::run_taps(
        blk.setup.on_sample,
        [&](auto zero, int from, int to) __attribute__((always_inline)) {
            tap_pairs<decltype(zero)::value, d, read>(a, b, from, to);
        },
        prepare);
    r.acc[0] = a.acc;
    r.acc[1] = b.acc;
}

struct avx512_kernel {
    static constexpr int kBlock = ::kBlock;
    using block = ::block;
    using results = ::results;

    // The block of outputs from i on: its setup and first group in part 0, its second group in
    // part 2; each group's sines come eight at a time with it.
    template <typename Fetch>
    static void prepare(converted_source<Fetch>& converted, std::uint64_t i, std::uint32_t end,
                        block& b, int part) {
        if (part == 0) {
            set_up(converted.step(), i, end, b.setup);
            b.vector = load_group(converted, b.setup, 0, b.g[0]);
        }
        if (part == 2) b.vector = b.vector && load_group(converted, b.setup, kLanes, b.g[1]);
    }

    // Room for the next block's windows is made now, while this block's are the only ones in
    // use; they are found again after the slide.
    template <typename Fetch>
    static void keep(converted_source<Fetch>& converted, block& b) {
        if (b.vector) {
            converted.slide(b.g[0].first);
            for (group& g : b.g) g.window = converted.at(g.first);
        } else {
            converted.slide(b.setup.i0[0]);
        }
    }

    template <typename Prepare>
    static void taps(const block& b, const Prepare& prepare, results& r) {
        const bool contiguous = b.g[0].contiguous && b.g[1].contiguous;
        if (b.setup.exact_distance) {
            if (contiguous) {
                all_taps<distance::stepped, lane_taps::contiguous>(b, prepare, r);
            } else {
                all_taps<distance::stepped, lane_taps::permuted>(b, prepare, r);
            }
        } else if (contiguous) {
            all_taps<distance::from_position, lane_taps::contiguous>(b, prepare, r);
        } else {
            all_taps<distance::from_position, lane_taps::permuted>(b, prepare, r);
        }
    }

    static void store(const results& r, const to_samples& where, std::uint64_t i, std::uint32_t n) {
        alignas(32) std::int32_t rounded[kBlock];
        for (int j = 0; j < kGroups; ++j) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(rounded + j * kLanes), round8(r.acc[j]));
        }
        for (std::uint32_t l = 0; l < n; ++l) {
            where.out[i + l] = static_cast<std::int16_t>(rounded[l]);
        }
    }
    static void store(const results& r, const to_sums& where, std::uint64_t i, std::uint32_t n) {
        alignas(64) double sums[kBlock];
        for (int j = 0; j < kGroups; ++j) _mm512_store_pd(sums + j * kLanes, r.acc[j]);
        for (std::uint32_t l = 0; l < n; ++l) where.out[i + l] = sums[l];
    }

    // Outputs more than two source samples apart: only a strong shrinking does that.
    static void fallback(const converted_source<fetch_copy>& converted, std::uint32_t begin,
                         std::uint32_t end, const to_samples& where) {
        resample_portable(*converted.fetch().source, begin, end, where.out);
    }
    static void fallback(const converted_source<fetch_copy>& converted, std::uint32_t begin,
                         std::uint32_t end, const to_sums& where) {
        resample_sums_portable(*converted.fetch().source, begin, end, where.out);
    }
    // A resampling in place lengthens the wave: its outputs lie less than one source sample
    // apart, and every block fits the vector loop. Were one not to, the portable loop would take
    // it from the same converted samples, which hold those that outputs already written
    // overwrote (keep() has made room for the block's windows).
    static void fallback(converted_source<fetch_in_place>& converted, std::uint32_t begin,
                         std::uint32_t end, const to_samples& where) {
        from_converted reader{&converted};
        resample_blocks::portable_outputs(
            reader, begin, end,
            [&where](std::uint64_t n, double sum) { where.out[n] = resample_round(sum); });
    }

private:
    // The converted samples as the portable loop reads them.
    struct from_converted {
        converted_source<fetch_in_place>* converted;
        double step() const { return converted->step(); }
        const double* window(std::int64_t first, std::int64_t count) const {
            return converted->window(first, static_cast<int>(count));
        }
    };
};

}  // namespace

void resample_avx512(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                     std::int16_t* out) {
    converted_source<fetch_copy> converted(fetch_copy{&source}, source.step);
    resample_blocks::run<avx512_kernel>(converted, begin, end, to_samples{out});
}

void resample_sums_avx512(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                          double* sums) {
    converted_source<fetch_copy> converted(fetch_copy{&source}, source.step);
    resample_blocks::run<avx512_kernel>(converted, begin, end, to_sums{sums});
}

void resample_in_place_avx512(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                              std::int16_t* out) {
    converted_source<fetch_in_place> converted(fetch_in_place{&source}, source.step);
    resample_blocks::run<avx512_kernel>(converted, begin, end, to_samples{out});
}
