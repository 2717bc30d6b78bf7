// The interpolation kernel with AVX2: this file alone is compiled with -mavx2, and runs only after
// the processor said it has it.
//
// One output per lane, four lanes to a group, two groups per block: each lane's sum is a chain
// of dependent additions, and the second group's chain runs while the first one waits. The
// lanes of a group are consecutive outputs, so their first taps lie within a few samples of each
// other: the group's taps are widened once into a window of 32-bit values, and each tap's four
// values come out of it by one permutation of eight neighbours.

#include <cstdint>

#include "cpu/intrinsics_kernel.h"
#include "resample/resample_kernel.h"
#include "resample/resample_kernel_blocks.h"

namespace {

using resample_blocks::distance;
using resample_blocks::on_sample;
using resample_blocks::to_samples;
using resample_blocks::to_sums;

constexpr int kLanes = 4;
constexpr int kGroups = 2;
constexpr int kBlock = kLanes * kGroups;
// A lane's first tap may lie this far past its group's first tap: one vector of neighbours.
constexpr std::int64_t kMaxOffset = 7;
// The window holds every tap of the group: 200 from the farthest lane's first, read 8 at a time.
constexpr int kWindow = kSincTaps + 8;
static_assert(kWindow <= kSincTaps + kSincSlack, "the window must stay inside the source");
static_assert(kWindow % 8 == 0, "the window is widened in whole vectors");
// A resampling in place reads no farther than its contract allows.
static_assert(kWindow - kSincLead <= kInPlaceReachAbove,
              "the window must stay within the in-place reach");

// Where the kernel's samples come from: a copy of the wave laid out for the taps, or the wave's
// own buffer in a resampling in place, read ahead of the writes. window(first, count) gives
// samples first ... first + count - 1.
using from_copy = resample_blocks::from_copy;
using from_in_place = resample_blocks::read_ahead;
static_assert(kWindow <= from_in_place::kCapacity - from_in_place::kBehind,
              "a window fits the samples read ahead");

// One lane group's state: where its taps are read and what its lanes carry from tap to tap.
struct group {
    const std::int32_t* window;  // the taps from the group's first lane's first tap on
    __m256i offsets;             // each lane's first tap, in samples from the window's
    __m256d x, position, distance, s0, acc;
};

// A block ready for its taps: the per-output values the taps need, and its groups.
struct block : resample_blocks::lane_setup<kBlock> {
    bool vector = false;
    alignas(32) std::int32_t windows[kGroups][kWindow];
    group g[kGroups];
};

// Tap k of every lane: acc += v * (sigma / t) * s0, or acc += v where t == 0.
template <on_sample zero, distance d>
inline __attribute__((always_inline)) void tap(group& g, int k, __m256d sigma) {
    const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.window + k));
    const __m256d v =
        _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(near, g.offsets)));
    const __m256d i_minus_x = d == distance::stepped ? g.distance : _mm256_sub_pd(g.position, g.x);
    const __m256d t = _mm256_mul_pd(_mm256_set1_pd(kSincPi), i_minus_x);
    const __m256d term = _mm256_mul_pd(_mm256_mul_pd(v, _mm256_div_pd(sigma, t)), g.s0);
    if (zero == on_sample::maybe) {
        // Where t is 0 the quotient is infinite; the term is v instead.
        const __m256d is_zero = _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_EQ_OQ);
        g.acc = _mm256_add_pd(g.acc, _mm256_blendv_pd(term, v, is_zero));
    } else {
        g.acc = _mm256_add_pd(g.acc, term);
    }
    if (d == distance::stepped) {
        g.distance = _mm256_add_pd(g.distance, _mm256_set1_pd(1.0));
    } else {
        g.position = _mm256_add_pd(g.position, _mm256_set1_pd(1.0));
    }
}

// Taps [from, to) of both groups, two at a time: sigma is +1 for even k, -1 for odd k.
template <on_sample zero, distance d>
inline __attribute__((always_inline)) void tap_pairs(group& a, group& b, int from, int to) {
    const __m256d plus = _mm256_set1_pd(1.0);
    const __m256d minus = _mm256_set1_pd(-1.0);
    for (int k = from; k < to; k += 2) {
        tap<zero, d>(a, k, plus);
        tap<zero, d>(b, k, plus);
        tap<zero, d>(a, k + 1, minus);
        tap<zero, d>(b, k + 1, minus);
    }
}

struct avx2_kernel {
    static constexpr int kBlock = ::kBlock;
    using block = ::block;
    struct results {
        __m256d acc[kGroups];
    };

    // The block of outputs from i on, each group's window widened as it is loaded.
    template <typename Reader>
    static void prepare(Reader& source, std::uint64_t i, std::uint32_t end, block& b, int part) {
        resample_blocks::prepare_two_groups(b, source.step(), i, end, part,
                                            [&](int j) { return load_group(source, b, j); });
    }

    // Each group's window is widened into the block when it is prepared: the reader keeps
    // nothing for later.
    template <typename Reader>
    static void keep(Reader&, block&) {}

    template <typename Prepare>
    static void taps(const block& b, const Prepare& prepare, results& r) {
        resample_blocks::by_distance(
            b, [&](auto d)
                   __attribute__((always_inline)) { all_taps<decltype(d)::value>(b, prepare, r); });
    }

    static void store(const results& r, const to_samples& where, std::uint64_t i, std::uint32_t n) {
        alignas(32) double sums[kBlock];
        for (int j = 0; j < kGroups; ++j) _mm256_store_pd(sums + j * kLanes, r.acc[j]);
        for (std::uint32_t l = 0; l < n; ++l) where.out[i + l] = resample_round(sums[l]);
    }
    static void store(const results& r, const to_sums& where, std::uint64_t i, std::uint32_t n) {
        alignas(32) double sums[kBlock];
        for (int j = 0; j < kGroups; ++j) _mm256_store_pd(sums + j * kLanes, r.acc[j]);
        for (std::uint32_t l = 0; l < n; ++l) where.out[i + l] = sums[l];
    }

    // A block whose lanes lie too far apart for the vector loop.
    template <typename Reader, typename Where>
    static void fallback(Reader& source, std::uint32_t begin, std::uint32_t end,
                         const Where& where) {
        resample_blocks::fallback(source, begin, end, where);
    }

private:
    // Fills group `j` from the block's lanes, widening their taps into its window; false when
    // their first taps lie too far apart for it.
    template <typename Reader>
    static bool load_group(Reader& source, block& b, int j) {
        const std::int64_t* i0 = b.i0 + j * kLanes;
        if (i0[kLanes - 1] - i0[0] > kMaxOffset) return false;
        alignas(32) std::int32_t offsets[8] = {};
        for (int l = 0; l < kLanes; ++l) offsets[l] = static_cast<std::int32_t>(i0[l] - i0[0]);
        group& g = b.g[j];
        g.offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(offsets));
        const std::int16_t* from = source.window(i0[0], kWindow);
        std::int32_t* window = b.windows[j];
        for (int k = 0; k < kWindow; k += 8) {
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(window + k),
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k))));
        }
        g.window = window;
        g.x = _mm256_load_pd(b.x + j * kLanes);
        g.position = _mm256_load_pd(b.first + j * kLanes);
        g.distance = _mm256_sub_pd(g.position, g.x);
        g.acc = _mm256_setzero_pd();
        return true;
    }

    // All taps of both groups. The groups are copied into locals so that their state stays in
    // registers across the loop; their sines, the last of which came with the preparation's last
    // part, join them there.
    template <distance d, typename Prepare>
    static void all_taps(const block& blk, const Prepare& prepare, results& r) {
        group a = blk.g[0];
        group b = blk.g[1];
        a.s0 = _mm256_load_pd(blk.s0);
        b.s0 = _mm256_load_pd(blk.s0 + kLanes);
        resample_blocks::run_taps(
            blk.on_sample,
            [&](auto zero, int from, int to) __attribute__((always_inline)) {
                tap_pairs<decltype(zero)::value, d>(a, b, from, to);
            },
            prepare);
        r.acc[0] = a.acc;
        r.acc[1] = b.acc;
    }
};

}  // namespace

void resample_avx2(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                   std::int16_t* out) {
    from_copy reader{&source};
    resample_blocks::run<avx2_kernel>(reader, begin, end, to_samples{out});
}

void resample_sums_avx2(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                        double* sums) {
    from_copy reader{&source};
    resample_blocks::run<avx2_kernel>(reader, begin, end, to_sums{sums});
}

void resample_in_place_avx2(const in_place_view& source, std::uint32_t begin, std::uint32_t end,
                            std::int16_t* out) {
    from_in_place reader(source);
    resample_blocks::run<avx2_kernel>(reader, begin, end, to_samples{out});
}
