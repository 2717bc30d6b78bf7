// The interpolation kernel with WebAssembly's 128-bit SIMD: the browser's build (preset web),
// compiled with -msimd128, uses it in place of the portable kernel.
//
// Two outputs per vector, two vectors to a block: each lane's sum is a chain of dependent
// additions, and the second vector's chain runs while the first one waits; more vectors would
// hold more state than the processor's registers. The two lanes of a vector are consecutive
// outputs, whose first taps lie within a few samples of each other: the samples are widened to
// doubles once each, into a window that slides along the wave, rather than each group's whole
// window anew every block, and each tap takes its two values from it with one 64-bit load into
// each lane, which needs no shuffle. What each choice was worth is in bench/README.md.

#include <wasm_simd128.h>

#include <cstdint>

#include "resample/resample_kernel.h"
#include "resample/resample_kernel_blocks.h"

namespace {

using resample_blocks::distance;
using resample_blocks::on_sample;
using resample_blocks::to_samples;
using resample_blocks::to_sums;

constexpr int kLanes = 2;
constexpr int kGroups = 2;
constexpr int kBlock = kLanes * kGroups;
// A lane's first tap may lie this far past its group's first tap.
constexpr std::int64_t kMaxOffset = 7;
// The window holds every tap of the vector: 200 from the farther lane's first, widened 8 at a
// time.
constexpr int kWindow = kSincTaps + 8;
// The samples asked of the source for a window: widening goes on, eight at a time, from the
// first sample not yet widened, which lies at most 7 past the window's first; the last eight
// widened may reach up to 7 past the window's end.
constexpr int kFetch = kWindow + 8;
static_assert(kFetch <= kSincTaps + kSincSlack, "the window must stay inside the source");
static_assert(kFetch - kSincLead <= kInPlaceReachAbove,
              "the window must stay within the in-place reach");

// Where the kernel's samples come from: a copy of the wave laid out for the taps, or the wave's
// own buffer in a resampling in place, read ahead of the writes. window(first, count) gives
// samples first ... first + count - 1.
using from_copy = resample_blocks::from_copy;
using from_in_place = resample_blocks::read_ahead;
static_assert(kFetch <= from_in_place::kCapacity - from_in_place::kBehind,
              "a window fits the samples read ahead");

// The samples of the windows, widened to doubles once each: consecutive groups' windows overlap
// but for the few samples between their first taps, and only those are widened. The samples come
// from the source's own windows, asked for exactly as the kernel needs them, so a resampling in
// place reads what it read before, in the same order.
//
// Two halves: when one runs full, the samples still ahead are copied to the start of the other
// and widening goes on there. The half a block's windows point into stays untouched while the
// next block is prepared (the one time it is still read from): a switch happens at most once in
// kHalf - kWindow - kMaxAdvance samples, far more than a block advances.
template <typename Source>
class widened {
public:
    static constexpr std::int64_t kHalf = 1024;
    // The most a vector group's first tap lies past the one before it (two outputs apart, each
    // at most kMaxOffset + 1 samples from the next), and how far a block's second group's first
    // tap lies past its first's.
    static constexpr std::int64_t kMaxAdvance = kLanes * (kMaxOffset + 1);
    static_assert(kHalf - kWindow > 2 * kMaxAdvance && kWindow > kMaxAdvance,
                  "a half holds many blocks' windows");

    template <typename... Args>
    explicit widened(Args&&... args) : source(args...) {}

    double step() const { return source.step(); }

    // The samples first ... first + kWindow - 1 as doubles.
    const double* window(std::int64_t first) {
        const std::int16_t* from = source.window(first, kFetch);
        const std::int64_t end = first + kWindow;
        if (first < base_ || first >= base_ + filled_) {
            // Nothing kept (the first window, or a gap after blocks too far apart for vectors).
            half_ ^= 1;
            base_ = first;
            filled_ = 0;
        } else if (end > base_ + kHalf) {
            const double* old = halves_[half_] + (first - base_);
            const std::int64_t kept = base_ + filled_ - first;
            half_ ^= 1;
            for (std::int64_t j = 0; j < kept; ++j) halves_[half_][j] = old[j];
            base_ = first;
            filled_ = kept;
        }
        // Widen the samples from the first one not yet widened (before the window's end), eight
        // at a time: the last eight reach at most 7 past the window's end, within kFetch.
        double* w = halves_[half_];
        while (base_ + filled_ < end) {
            const std::int64_t at = base_ + filled_;
            const v128_t s16 = wasm_v128_load(from + (at - first));
            const v128_t lo = wasm_i32x4_extend_low_i16x8(s16);
            const v128_t hi = wasm_i32x4_extend_high_i16x8(s16);
            double* to = w + filled_;
            wasm_v128_store(to, wasm_f64x2_convert_low_i32x4(lo));
            wasm_v128_store(to + 2, wasm_f64x2_convert_low_i32x4(wasm_i64x2_shuffle(lo, lo, 1, 0)));
            wasm_v128_store(to + 4, wasm_f64x2_convert_low_i32x4(hi));
            wasm_v128_store(to + 6, wasm_f64x2_convert_low_i32x4(wasm_i64x2_shuffle(hi, hi, 1, 0)));
            filled_ += 8;
        }
        return w + (first - base_);
    }

    Source source;

private:
    int half_ = 0;
    std::int64_t base_ = 0;
    std::int64_t filled_ = 0;
    double halves_[2][kHalf + 8];
};

// One lane pair's state: its taps and what its lanes carry from tap to tap.
struct group {
    const double* window;  // the first lane's taps, as doubles, and a few more
    int apart;             // the second lane's first tap, in samples from the first's
    v128_t x, position, distance, s0, acc;
};

// A block ready for its taps: the per-output values the taps need, and its groups.
struct block : resample_blocks::lane_setup<kBlock> {
    bool vector = false;  // both groups' lanes lie close enough for their windows
    group g[kGroups];
};

// Tap k of both lanes: acc += v * (sigma / t) * s0, or acc += v where t == 0.
template <on_sample zero, distance d>
inline __attribute__((always_inline)) void tap(group& g, int k, v128_t sigma) {
    const v128_t v =
        wasm_v128_load64_lane(g.window + k + g.apart, wasm_v128_load64_zero(g.window + k), 1);
    const v128_t i_minus_x = d == distance::stepped ? g.distance : wasm_f64x2_sub(g.position, g.x);
    const v128_t t = wasm_f64x2_mul(wasm_f64x2_splat(kSincPi), i_minus_x);
    const v128_t term = wasm_f64x2_mul(wasm_f64x2_mul(v, wasm_f64x2_div(sigma, t)), g.s0);
    if (zero == on_sample::maybe) {
        // Where t is 0 the quotient is infinite; the term is v instead.
        const v128_t is_zero = wasm_f64x2_eq(t, wasm_f64x2_splat(0.0));
        g.acc = wasm_f64x2_add(g.acc, wasm_v128_bitselect(v, term, is_zero));
    } else {
        g.acc = wasm_f64x2_add(g.acc, term);
    }
    if (d == distance::stepped) {
        g.distance = wasm_f64x2_add(g.distance, wasm_f64x2_splat(1.0));
    } else {
        g.position = wasm_f64x2_add(g.position, wasm_f64x2_splat(1.0));
    }
}

// Taps [from, to) of both groups, two at a time: sigma is +1 for even k, -1 for odd k.
template <on_sample zero, distance d>
inline __attribute__((always_inline)) void tap_pairs(group (&g)[kGroups], int from, int to) {
    const v128_t plus = wasm_f64x2_splat(1.0);
    const v128_t minus = wasm_f64x2_splat(-1.0);
    for (int k = from; k < to; k += 2) {
        for (group& one : g) tap<zero, d>(one, k, plus);
        for (group& one : g) tap<zero, d>(one, k + 1, minus);
    }
}

struct wasm_simd_kernel {
    static constexpr int kBlock = ::kBlock;
    using block = ::block;
    struct results {
        v128_t acc[kGroups];
    };

    // The block of outputs from i on, each group's window widened as it is loaded.
    template <typename Reader>
    static void prepare(Reader& source, std::uint64_t i, std::uint32_t end, block& b, int part) {
        resample_blocks::prepare_two_groups(b, source.step(), i, end, part,
                                            [&](int j) { return load_group(source, b, j); });
    }

    // Each group's window is widened into the block when it is prepared: the reader keeps nothing
    // for later.
    template <typename Reader>
    static void keep(Reader&, block&) {}

    template <typename Prepare>
    static void taps(const block& b, const Prepare& prepare, results& r) {
        resample_blocks::by_distance(
            b, [&](auto d)
                   __attribute__((always_inline)) { all_taps<decltype(d)::value>(b, prepare, r); });
    }

    // Rounded as resample_round does, two lanes at a time: the magnitude plus 0.5, clipped to
    // 32767 (32768 below 0), truncated, the sign put back; NaN, which no comparison passes and
    // the truncation turns into 0, gives 0.
    static void store(const results& r, const to_samples& where, std::uint64_t i, std::uint32_t n) {
        alignas(16) std::int32_t rounded[kGroups][4];
        for (int j = 0; j < kGroups; ++j) {
            const v128_t negative = wasm_f64x2_lt(r.acc[j], wasm_f64x2_splat(0.0));
            const v128_t limit =
                wasm_v128_bitselect(wasm_f64x2_splat(32768.0), wasm_f64x2_splat(32767.0), negative);
            const v128_t magnitude = wasm_f64x2_min(
                wasm_f64x2_add(wasm_f64x2_abs(r.acc[j]), wasm_f64x2_splat(0.5)), limit);
            const v128_t value =
                wasm_v128_bitselect(wasm_f64x2_neg(magnitude), magnitude, negative);
            wasm_v128_store(rounded[j], wasm_i32x4_trunc_sat_f64x2_zero(value));
        }
        for (std::uint32_t l = 0; l < n; ++l) {
            where.out[i + l] = static_cast<std::int16_t>(rounded[l / kLanes][l % kLanes]);
        }
    }
    static void store(const results& r, const to_sums& where, std::uint64_t i, std::uint32_t n) {
        alignas(16) double sums[kBlock];
        for (int j = 0; j < kGroups; ++j) wasm_v128_store(sums + j * kLanes, r.acc[j]);
        for (std::uint32_t l = 0; l < n; ++l) where.out[i + l] = sums[l];
    }

    // A block whose lanes lie too far apart for the vector loop, from the reader's source.
    template <typename Source, typename Where>
    static void fallback(widened<Source>& reader, std::uint32_t begin, std::uint32_t end,
                         const Where& where) {
        resample_blocks::fallback(reader.source, begin, end, where);
    }

private:
    // Fills group `j` from the block's lanes 2 j and 2 j + 1, widening their taps into its
    // window; false when their first taps lie too far apart for it.
    template <typename Reader>
    static bool load_group(Reader& source, block& b, int j) {
        const int l = j * kLanes;
        const std::int64_t apart = b.i0[l + 1] - b.i0[l];
        if (apart > kMaxOffset) return false;
        group& g = b.g[j];
        g.window = source.window(b.i0[l]);
        g.apart = static_cast<int>(apart);
        g.x = wasm_v128_load(b.x + l);
        g.position = wasm_v128_load(b.first + l);
        g.distance = wasm_f64x2_sub(g.position, g.x);
        g.acc = wasm_f64x2_splat(0.0);
        return true;
    }

    // All taps of both groups. The groups are copied into locals so that their state stays in
    // registers across the loop; their sines, the last of which came with the preparation's last
    // part, join them there.
    template <distance d, typename Prepare>
    static void all_taps(const block& blk, const Prepare& prepare, results& r) {
        group g[kGroups] = {blk.g[0], blk.g[1]};
        for (int j = 0; j < kGroups; ++j) g[j].s0 = wasm_v128_load(blk.s0 + j * kLanes);
        resample_blocks::run_taps(
            blk.on_sample,
            [&](auto zero, int from, int to) __attribute__((always_inline)) {
                tap_pairs<decltype(zero)::value, d>(g, from, to);
            },
            prepare);
        for (int j = 0; j < kGroups; ++j) r.acc[j] = g[j].acc;
    }
};

}  // namespace

void resample_wasm_simd(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                        std::int16_t* out) {
    widened<from_copy> reader(from_copy{&source});
    resample_blocks::run<wasm_simd_kernel>(reader, begin, end, to_samples{out});
}

void resample_sums_wasm_simd(const resample_source& source, std::uint32_t begin, std::uint32_t end,
                             double* sums) {
    widened<from_copy> reader(from_copy{&source});
    resample_blocks::run<wasm_simd_kernel>(reader, begin, end, to_sums{sums});
}

void resample_in_place_wasm_simd(const in_place_view& source, std::uint32_t begin,
                                 std::uint32_t end, std::int16_t* out) {
    widened<from_in_place> reader(source);
    resample_blocks::run<wasm_simd_kernel>(reader, begin, end, to_samples{out});
}
