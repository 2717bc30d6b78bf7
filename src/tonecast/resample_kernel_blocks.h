#pragma once
// The block loop that the vector kernels share, and the names of the choices their inner loops
// are compiled for. Templates only, instantiated in each instruction-set file with types of that
// file's unnamed namespace, so that every instantiation stays inside its file.
//
// A kernel computes its outputs in blocks of a few lane groups. Its loop is bound by the
// divisions of the taps (one per tap and lane); the rest of the work, preparing the next block
// (positions, sines, the samples its windows read), runs between the taps of the current one,
// while the divider works through the divisions already issued.

#include <cstdint>

#include "src/tonecast/resample_kernel.h"

namespace resample_blocks {

// How a lane finds the distance i - x of tap i from its position x: from the tap's position each
// time, or by adding 1 to the distance of the tap before. From kExactDistanceFrom on, every tap
// of an output at x lies within [x / 2, 2 x], so i - x is exact (Sterbenz) and both give the same
// number.
enum class distance { from_position, stepped };
constexpr double kExactDistanceFrom = 2 * kSincTaps;

// Whether a lane's tap may lie on its position (a position that is a whole number), where the
// term is the sample itself instead of a quotient by 0. Only tap kSincLead can.
enum class on_sample { never, maybe };

// The taps after which the two parts of the next block's preparation run; outside the taps that
// may lie on a position, which are handled apart.
constexpr int kEarlyTaps = 40;
constexpr int kLateTaps = 120;
static_assert(kEarlyTaps % 2 == 0 && kLateTaps % 2 == 0, "taps go in pairs");
static_assert(kEarlyTaps < kSincLead - 1 && kLateTaps > kSincLead + 1 && kLateTaps < kSincTaps,
              "the preparations lie outside the taps that may lie on a position");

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
//   prepare_early(reader, i, end, block), prepare_late(reader, block)
//                            the two parts of preparing the block of outputs from i on
//   keep(reader, block)      before a block's taps: the reader may drop what its windows no
//                            longer need
//   taps(block, early, late, results)
//                            the block's taps, calling early() and late() between them
//   store(results, where, i, n)   the block's first n results, for outputs i ... i + n - 1
//   fallback(reader, begin, end, where)
//                            the outputs of a block that is not `vector`
template <typename Kernel, typename Reader, typename Where>
void run(Reader& reader, std::uint32_t begin, std::uint32_t end, const Where& where) {
    if (begin >= end) return;
    typename Kernel::block blocks[2];
    Kernel::prepare_early(reader, begin, end, blocks[0]);
    Kernel::prepare_late(reader, blocks[0]);
    typename Kernel::results results;
    for (std::uint64_t i = begin, turn = 0; i < end; i += Kernel::kBlock, turn ^= 1) {
        typename Kernel::block& current = blocks[turn];
        typename Kernel::block& next = blocks[turn ^ 1];
        const std::uint64_t next_i = i + Kernel::kBlock;
        const auto block_end = static_cast<std::uint32_t>(next_i < end ? next_i : end);
        Kernel::keep(reader, current);
        const auto early = [&] {
            if (next_i < end) Kernel::prepare_early(reader, next_i, end, next);
        };
        const auto late = [&] {
            if (next_i < end) Kernel::prepare_late(reader, next);
        };
        if (!current.vector) {
            early();
            late();
            Kernel::fallback(reader, static_cast<std::uint32_t>(i), block_end, where);
            continue;
        }
        Kernel::taps(current, early, late, results);
        Kernel::store(results, where, i, block_end - static_cast<std::uint32_t>(i));
    }
}

}  // namespace resample_blocks
