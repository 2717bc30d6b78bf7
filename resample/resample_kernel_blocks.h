#pragma once
// The block loop that the vector kernels share, the names of the choices their inner loops are
// compiled for, the portable loop that every kernel falls back on, and the source that a
// resampling in place reads ahead of its writes. All of it lies in an unnamed namespace: each
// file that includes it, compiled for its own instruction set, gets a copy of its own, which the
// linker can never hand to a caller in another file.
//
// A kernel computes its outputs in blocks of a few lane groups. Its loop is bound by the
// divisions of the taps (one per tap and lane); the rest of the work, preparing the next block
// (positions, sines, the samples its windows read), runs between the taps of the current one,
// while the divider works through the divisions already issued.

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "resample/resample_kernel.h"

namespace resample_blocks {
namespace {

// How a lane finds the distance i - x of tap i from its position x: from the tap's position each
// time, or by adding 1 to the distance of the tap before. From kExactDistanceFrom on, every tap
// of an output at x lies within [x / 2, 2 x], so i - x is exact (Sterbenz) and both give the same
// number.
enum class distance { from_position, stepped };
constexpr double kExactDistanceFrom = 2 * kSincTaps;

// Whether a lane's tap may lie on its position (a position that is a whole number), where the
// term is the sample itself instead of a quotient by 0. Only tap kSincLead can.
enum class on_sample { never, maybe };

// The taps after which the parts of the next block's preparation run. The parts are short and
// spread over the taps, so that each runs beside divisions already issued: one long part (all of
// a block's sines, each a chain of dependent operations) would hold up the divisions after it.
// None lies among the taps that may lie on a position, which are handled apart.
constexpr int kPrepareParts = 4;
constexpr int kPrepareAfter[kPrepareParts] = {40, 70, 120, 160};
static_assert(kPrepareAfter[0] % 2 == 0 && kPrepareAfter[1] % 2 == 0 && kPrepareAfter[2] % 2 == 0 &&
                  kPrepareAfter[3] % 2 == 0,
              "taps go in pairs");
static_assert(kPrepareAfter[0] < kPrepareAfter[1] && kPrepareAfter[1] < kSincLead - 1 &&
                  kSincLead + 1 < kPrepareAfter[2] && kPrepareAfter[2] < kPrepareAfter[3] &&
                  kPrepareAfter[3] < kSincTaps,
              "the parts lie in order, outside the taps that may lie on a position");

// The per-output values of a block of Lanes consecutive outputs, each lane computed as the scalar
// formula computes it: the position x = n * step, the first tap i0 = trunc(x) - kSincLead (and as
// a double, exactly) and s0 = sin(pi (i0 - x)).
template <std::size_t Lanes>
struct lane_setup {
    alignas(32) double x[Lanes];
    alignas(32) double first[Lanes];  // i0 as a double
    alignas(32) double s0[Lanes];
    std::int64_t i0[Lanes];
    bool on_sample = false;       // some lane's position is a whole number: one tap has t == 0
    bool exact_distance = false;  // every lane lies at or past kExactDistanceFrom

    // Outputs i ... i + Lanes - 1, with outputs ending before `end`, and each lane's sine.
    void set(double step, std::uint64_t i, std::uint32_t end) {
        set_positions(step, i, end);
        for (std::size_t l = 0; l < Lanes; ++l) s0[l] = sine(s0[l]);
    }

    // The same in parts: set_positions first, then sines_of_part(0 ... kPrepareParts - 1); until
    // its part, a lane's s0 holds its sine's argument, pi (i0 - x).
    void set_positions(double step, std::uint64_t i, std::uint32_t end) {
        on_sample = false;
        for (std::size_t l = 0; l < Lanes; ++l) {
            // Lanes past the end repeat the last output; their results are dropped.
            const std::uint64_t lane = i + l;
            const std::uint64_t n = lane < end ? lane : end - 1u;
            x[l] = static_cast<double>(n) * step;
            i0[l] = static_cast<std::int64_t>(x[l]) - kSincLead;
            first[l] = static_cast<double>(i0[l]);
            s0[l] = kSincPi * (first[l] - x[l]);
            on_sample = on_sample || first[l] + kSincLead == x[l];
        }
        // Positions grow with the lane: the first lane is the nearest to 0.
        exact_distance = x[0] >= kExactDistanceFrom;
    }
    void sines_of_part(int part) {
        static_assert(Lanes % kPrepareParts == 0, "the parts share the lanes evenly");
        constexpr std::size_t kPerPart = Lanes / kPrepareParts;
        const std::size_t from = static_cast<std::size_t>(part) * kPerPart;
        for (std::size_t l = from; l < from + kPerPart; ++l) s0[l] = sine(s0[l]);
    }
};

// The tap schedule of the vector kernels: taps 0 ... kSincTaps - 1 of a block's lane groups, two
// at a time, with the parts of the next block's preparation between them. pairs(zero, from, to)
// runs taps [from, to); zero is on_sample_taps<on_sample::maybe> only for the taps that may lie
// on a position, and only in a block where some lane's position is a whole number.
// prepare(part) runs part `part` of the preparation.
template <on_sample zero>
struct on_sample_taps {
    static constexpr on_sample value = zero;
};

template <typename Pairs, typename Prepare>
inline __attribute__((always_inline)) void run_taps(bool on_sample_block, const Pairs& pairs,
                                                    const Prepare& prepare) {
    constexpr on_sample_taps<on_sample::never> never;
    pairs(never, 0, kPrepareAfter[0]);
    prepare(0);
    pairs(never, kPrepareAfter[0], kPrepareAfter[1]);
    prepare(1);
    pairs(never, kPrepareAfter[1], kSincLead - 1);
    // t == 0 only where a lane's position is a whole number x, at its tap i = x: k = 99.
    if (on_sample_block) {
        pairs(on_sample_taps<on_sample::maybe>{}, kSincLead - 1, kSincLead + 1);
    } else {
        pairs(never, kSincLead - 1, kSincLead + 1);
    }
    pairs(never, kSincLead + 1, kPrepareAfter[2]);
    prepare(2);
    pairs(never, kPrepareAfter[2], kPrepareAfter[3]);
    prepare(3);
    pairs(never, kPrepareAfter[3], kSincTaps);
}

// Where a kernel's results go: rounded samples, or the sums before rounding (for the tests).
struct to_samples {
    std::int16_t* out;
};
struct to_sums {
    double* out;
};

// Outputs begin ... end - 1, in blocks of Kernel::kBlock outputs. The Kernel type gives:
//   block                    a prepared block; its `vector` is false when its lanes lie too
//                            far apart for the vector loop
//   prepare(reader, i, end, block, part)
//                            part `part` of preparing the block of outputs from i on, part 0
//                            first, then 1 ... kPrepareParts - 1 in turn
//   keep(reader, block)      before a block's taps: the reader may drop what its windows no
//                            longer need
//   taps(block, prepare, results)
//                            the block's taps, calling prepare(part) between them (run_taps)
//   store(results, where, i, n)   the block's first n results, for outputs i ... i + n - 1
//   fallback(reader, begin, end, where)
//                            the outputs of a block that is not `vector`
template <typename Kernel, typename Reader, typename Where>
void run(Reader& reader, std::uint32_t begin, std::uint32_t end, const Where& where) {
    if (begin >= end) return;
    typename Kernel::block blocks[2];
    for (int part = 0; part < kPrepareParts; ++part) {
        Kernel::prepare(reader, begin, end, blocks[0], part);
    }
    typename Kernel::results results;
    for (std::uint64_t i = begin, turn = 0; i < end; i += Kernel::kBlock, turn ^= 1) {
        typename Kernel::block& current = blocks[turn];
        typename Kernel::block& next = blocks[turn ^ 1];
        const std::uint64_t next_i = i + Kernel::kBlock;
        const auto block_end = static_cast<std::uint32_t>(next_i < end ? next_i : end);
        Kernel::keep(reader, current);
        const auto prepare = [&](int part) {
            if (next_i < end) Kernel::prepare(reader, next_i, end, next, part);
        };
        if (!current.vector) {
            for (int part = 0; part < kPrepareParts; ++part) prepare(part);
            Kernel::fallback(reader, static_cast<std::uint32_t>(i), block_end, where);
            continue;
        }
        Kernel::taps(current, prepare, results);
        Kernel::store(results, where, i, block_end - static_cast<std::uint32_t>(i));
    }
}

// The portable loop: outputs begin ... end - 1, eight side by side, each with its own summation
// order; with the taps laid out tap by tap, the lane loops are plain vector code for the compiler
// (SSE2, NEON, ...). The Reader gives step(), the distance between two outputs, and
// window(first, count), a pointer p to the samples first ... first + count - 1 (p[j] is sample
// first + j, as integers or doubles); put(n, sum) takes output n's sum before rounding.
template <typename Reader, typename Put>
void portable_outputs(Reader& reader, std::uint32_t begin, std::uint32_t end, const Put& put) {
    constexpr std::uint32_t kLanes = 8;
    const double step = reader.step();
    for (std::uint64_t i = begin; i < end; i += kLanes) {
        lane_setup<kLanes> lanes;
        lanes.set(step, i, end);
        const double* x = lanes.x;
        const double* first = lanes.first;
        const double* s0 = lanes.s0;
        const std::int64_t* i0 = lanes.i0;
        double acc[kLanes] = {};
        double v[kSincTaps][kLanes];
        // Positions grow with the lane: the window runs from the first lane's first tap to the
        // last lane's last.
        const auto* window = reader.window(i0[0], i0[kLanes - 1] - i0[0] + kSincTaps);
        for (std::uint32_t l = 0; l < kLanes; ++l) {
            for (int k = 0; k < kSincTaps; ++k) v[k][l] = window[i0[l] - i0[0] + k];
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
        for (std::uint32_t l = 0; l < kLanes && i + l < end; ++l) put(i + l, acc[l]);
    }
}

// The source of a resampling from a copy of the wave laid out for the taps (resample_source):
// window(first, count) points at samples first ... first + count - 1 of it.
struct from_copy {
    const resample_source* source;
    double step() const { return source->step; }
    const std::int16_t* window(std::int64_t first, std::int64_t) const {
        return source->at_zero + first;
    }
};

// The source of one range of a resampling in place, read ahead of the writes: the samples come
// through the range's view (in_place_view::at) in order, each once, into a small buffer from
// which the windows of taps are taken. A window starts no more than kBehind samples before the
// one asked for last (the lanes of a block go back by less: outputs lie at most one sample apart
// in a resampling in place), and holds at most kCapacity - kBehind samples (a block's taps, a few
// more than kSincTaps).
class read_ahead {
public:
    static constexpr std::int64_t kCapacity = 2048;
    static constexpr std::int64_t kBehind = 64;

    explicit read_ahead(const in_place_view& view) : view_(&view) {}

    double step() const { return view_->step; }

    const std::int16_t* window(std::int64_t first, std::int64_t count) {
        if (filled_ > 0 && first + count > base_ + kCapacity) drop_before(first - kBehind);
        if (filled_ == 0) base_ = first;
        assert(first >= base_);
        while (base_ + filled_ < first + count) {
            assert(filled_ < kCapacity);
            values_[filled_] = view_->at(base_ + filled_);
            ++filled_;
        }
        return values_ + (first - base_);
    }

private:
    // Drops the samples before `from`; reading goes on where it stopped.
    void drop_before(std::int64_t from) {
        if (from <= base_) return;
        if (from >= base_ + filled_) {
            filled_ = 0;  // nothing kept: reading goes on at the window, past all read so far
            return;
        }
        const std::int64_t drop = from - base_;
        for (std::int64_t j = 0; j < filled_ - drop; ++j) values_[j] = values_[j + drop];
        filled_ -= drop;
        base_ = from;
    }

    const in_place_view* view_;
    std::int64_t base_ = 0;    // the source index of values_[0]
    std::int64_t filled_ = 0;  // values_[0 ... filled_ - 1] hold samples base_ ... on
    std::int16_t values_[kCapacity];
};

// What the AVX2 and WebAssembly kernels share: blocks of two lane groups prepared in parts, the
// taps compiled for the distance a block allows, and the portable loop for a block whose lanes
// lie too far apart for the vector loop.

// The preparation in parts of a block of two lane groups whose sines are lane_setup's (the block
// derives from it): the positions and the first group in part 0, the second group in part 2, a
// share of the lanes' sines in each part. load_group(j) fills group j and says whether its lanes
// lie close enough for the vector loop.
template <typename Block, typename LoadGroup>
void prepare_two_groups(Block& b, double step, std::uint64_t i, std::uint32_t end, int part,
                        const LoadGroup& load_group) {
    if (part == 0) b.set_positions(step, i, end);
    b.sines_of_part(part);
    if (part == 0) b.vector = load_group(0);
    if (part == 2) b.vector = b.vector && load_group(1);
}

// The distance that every lane of a block may take, as a type (distance_taps<d>::value is d).
template <distance d>
struct distance_taps {
    static constexpr distance value = d;
};

// Runs all_taps(distance_taps<d>{}) with the distance the block's lanes allow: stepped where
// every lane lies at or past kExactDistanceFrom.
template <typename Block, typename AllTaps>
inline __attribute__((always_inline)) void by_distance(const Block& b, const AllTaps& all_taps) {
    if (b.exact_distance) {
        all_taps(distance_taps<distance::stepped>{});
    } else {
        all_taps(distance_taps<distance::from_position>{});
    }
}

// The outputs begin ... end - 1 of a block whose lanes lie too far apart for the vector loop, by
// the portable loop. Outputs that far apart come only from a strong shrinking, from a copy.
inline void fallback(const from_copy& source, std::uint32_t begin, std::uint32_t end,
                     const to_samples& where) {
    resample_portable(*source.source, begin, end, where.out);
}
inline void fallback(const from_copy& source, std::uint32_t begin, std::uint32_t end,
                     const to_sums& where) {
    resample_sums_portable(*source.source, begin, end, where.out);
}
// A resampling in place lengthens the wave: its outputs lie less than one source sample apart,
// and every block fits the vector loop. Were one not to, the portable loop would take it from the
// same reader, which holds the samples that outputs already written overwrote.
inline void fallback(read_ahead& source, std::uint32_t begin, std::uint32_t end,
                     const to_samples& where) {
    portable_outputs(source, begin, end,
                     [&where](std::uint64_t n, double sum) { where.out[n] = resample_round(sum); });
}

}  // namespace
}  // namespace resample_blocks
