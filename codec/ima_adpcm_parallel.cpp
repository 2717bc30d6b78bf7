#include "codec/ima_adpcm_parallel.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

constexpr std::size_t kLanes = kAdpcmLanes;
constexpr std::size_t kCheckpoint = kAdpcmCheckpointSamples;

bool same(const adpcm_state& a, const adpcm_state& b) {
    return a.predictor == b.predictor && a.step_index == b.step_index;
}

// One piece of a round, and what its codings found.
struct piece {
    adpcm_state start;       // the state its last coding began from
    adpcm_state first_end;   // the state its first coding ended in
    std::size_t mended = 0;  // how many of its samples, from its start, a mending coded again
    adpcm_state end;         // its end, were `start` the true state
    adpcm_state pass_start;  // the state the current pass mends it from
};

// The pieces of a round: `count` pieces of `length` samples (a multiple of 8) from `samples` on,
// kLanes to a group, and their codes, piece after piece.
struct round {
    const std::int16_t* samples = nullptr;
    std::size_t length = 0;
    std::size_t count = 0;
    std::size_t checkpoints_per_piece = 0;
    std::vector<unsigned char> bytes;      // length / 2 per piece
    std::vector<adpcm_state> checkpoints;  // checkpoints_per_piece per piece
    std::vector<piece> pieces;
    std::vector<std::uint32_t> pass_lanes;  // per group, the pieces the current pass mends

    // Sized once for all rounds; the tasks allocate nothing.
    round(std::size_t piece_count, std::size_t piece_length)
        : length(piece_length),
          count(piece_count),
          checkpoints_per_piece((piece_length + kCheckpoint - 1) / kCheckpoint),
          bytes(piece_count * (piece_length / 2)),
          checkpoints(piece_count * checkpoints_per_piece),
          pieces(piece_count),
          pass_lanes((piece_count + kLanes - 1) / kLanes) {}

    std::size_t groups() const { return pass_lanes.size(); }
    adpcm_state& checkpoint(std::size_t p, std::size_t c) {
        return checkpoints[p * checkpoints_per_piece + c];
    }
    // The lane bits of the pieces that exist in the group from piece `first` on.
    std::uint32_t lanes_from(std::size_t first) const {
        return (std::uint32_t{1} << std::min(kLanes, count - first)) - 1;
    }
    // Codes, from checkpoint `c` up to the next, the pieces first ... first + kLanes - 1 whose bit
    // is set in `lanes`, each from and into its entry of `states`.
    void code_chunk(std::size_t first, std::size_t c, std::uint32_t lanes, adpcm_state* states) {
        const std::size_t at = c * kCheckpoint;
        adpcm_encode_lanes(samples + first * length + at, length,
                           std::min(kCheckpoint, length - at), lanes, states,
                           bytes.data() + first * (length / 2) + at / 2, length / 2);
    }
};

// The first coding of the group from piece `first` on: the round's first piece from the true
// state, the others from the guess, keeping every checkpoint and end.
void code_group(round& r, std::size_t first, const adpcm_state& truth) {
    adpcm_state states[kLanes] = {};
    if (first == 0) states[0] = truth;
    const std::uint32_t lanes = r.lanes_from(first);
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (lanes >> k & 1) r.pieces[first + k].start = states[k];
    }
    for (std::size_t c = 0; c < r.checkpoints_per_piece; ++c) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            if (lanes >> k & 1) r.checkpoint(first + k, c) = states[k];
        }
        r.code_chunk(first, c, lanes, states);
    }
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (!(lanes >> k & 1)) continue;
        piece& p = r.pieces[first + k];
        p.first_end = states[k];
        p.mended = 0;
        p.end = states[k];
    }
}

// The pieces of the group from `first` on whose last coding began from another state than the
// end the piece before now has, one bit each. Once there are none in the round, every piece
// began from the true state: the first did, and so, piece by piece, did each after it.
std::uint32_t unsettled(const round& r, std::size_t first) {
    std::uint32_t lanes = 0;
    for (std::size_t k = 0; k < kLanes && first + k < r.count; ++k) {
        const std::size_t p = first + k;
        if (p > 0 && !same(r.pieces[p].start, r.pieces[p - 1].end)) lanes |= std::uint32_t{1} << k;
    }
    return lanes;
}

// Mends the pieces of the group from `first` on whose bit is set in `lanes`, each from its
// pass_start: up to the first checkpoint where the new coding meets the first one, and at least
// over what an earlier mending coded (from a state now known to be wrong).
void mend_group(round& r, std::size_t first, std::uint32_t lanes) {
    adpcm_state states[kLanes] = {};
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (!(lanes >> k & 1)) continue;
        piece& p = r.pieces[first + k];
        states[k] = p.pass_start;
        p.start = p.pass_start;
    }
    for (std::size_t c = 0; c < r.checkpoints_per_piece && lanes != 0; ++c) {
        const std::size_t at = c * kCheckpoint;
        for (std::size_t k = 0; k < kLanes; ++k) {
            if (!(lanes >> k & 1)) continue;
            piece& p = r.pieces[first + k];
            if (at >= p.mended && same(states[k], r.checkpoint(first + k, c))) {
                p.mended = at;
                p.end = p.first_end;
                lanes &= ~(std::uint32_t{1} << k);
            }
        }
        r.code_chunk(first, c, lanes, states);
    }
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (!(lanes >> k & 1)) continue;  // met its first coding
        piece& p = r.pieces[first + k];
        p.mended = r.length;
        p.end = states[k];
    }
}

// Runs work(group) for every group of the round, on the workers.
void on_groups(const adpcm_tasks& tasks, const round& r,
               const std::function<void(unsigned)>& work) {
    const auto n = static_cast<unsigned>(r.groups());
    if (tasks.run) {
        tasks.run(n, work);
    } else {
        for (unsigned g = 0; g < n; ++g) work(g);
    }
}

// Passes on all workers before the rest is settled in order: the first mends every piece; the
// second, those after a piece whose mending met its first coding nowhere (its end changed), which
// on loud noise can be a third of them. A pass takes as long as its longest mending, so a few
// pieces are mended sooner one after another, as are the rarer ones still unsettled after two.
constexpr int kPasses = 2;
constexpr std::size_t kPiecesWorthAPass = kLanes / 2;

// Settles the round; returns the true state after it.
adpcm_state settle(const adpcm_tasks& tasks, round& r) {
    for (int pass = 0; pass < kPasses; ++pass) {
        // Every piece is mended from the end its piece before has when the pass begins; read
        // beforehand, as the pass changes the ends it mends.
        std::size_t pieces = 0;
        for (std::size_t g = 0; g < r.groups(); ++g) {
            const std::size_t first = g * kLanes;
            const std::uint32_t lanes = unsettled(r, first);
            r.pass_lanes[g] = lanes;
            for (std::size_t k = 0; k < kLanes; ++k) {
                if (!(lanes >> k & 1)) continue;
                r.pieces[first + k].pass_start = r.pieces[first + k - 1].end;
                ++pieces;
            }
        }
        if (pieces < (pass == 0 ? 1 : kPiecesWorthAPass)) break;
        on_groups(tasks, r, [&r](unsigned g) {
            if (r.pass_lanes[g] != 0) mend_group(r, std::size_t{g} * kLanes, r.pass_lanes[g]);
        });
    }
    // The rest one piece after another (one run alone is coded without vectors, at one coder's
    // speed).
    adpcm_state truth = r.pieces[0].end;
    for (std::size_t p = 1; p < r.count; ++p) {
        if (!same(r.pieces[p].start, truth)) {
            r.pieces[p].pass_start = truth;
            const std::size_t first = p / kLanes * kLanes;
            mend_group(r, first, std::uint32_t{1} << (p - first));
        }
        truth = r.pieces[p].end;
    }
    return truth;
}

}  // namespace

void adpcm_encode_parallel(
    const std::int16_t* samples, std::size_t count, adpcm_state& state, const adpcm_tasks& tasks,
    std::uint32_t piece_samples,
    const std::function<void(const unsigned char* bytes, std::size_t size)>& put) {
    assert(count % 8 == 0);
    assert(piece_samples >= 8 && piece_samples % 8 == 0 && piece_samples <= (1u << 24));
    // Rounds of equal pieces of at most piece_samples each; what they leave (less than a word per
    // piece and round, or a wave too short for two pieces) one coder codes after them.
    const std::size_t most = std::size_t{std::max(1u, tasks.workers)} * kLanes;
    const std::size_t pieces = std::min(most, count / piece_samples);
    std::size_t done = 0;
    if (pieces >= 2) {
        const std::size_t per_round = pieces * piece_samples;
        const std::size_t rounds = (count + per_round - 1) / per_round;
        round r(pieces, count / rounds / pieces / 8 * 8);
        for (std::size_t n = 0; n < rounds; ++n) {
            r.samples = samples + done;
            const adpcm_state truth = state;
            on_groups(tasks, r, [&r, &truth](unsigned g) { code_group(r, g * kLanes, truth); });
            state = settle(tasks, r);
            put(r.bytes.data(), r.bytes.size());
            done += r.count * r.length;
        }
    }
    unsigned char bytes[kCheckpoint / 2];
    for (; done < count; done += kCheckpoint) {
        const std::size_t n = std::min(kCheckpoint, count - done);
        adpcm_encode_packed(samples + done, n, state, bytes);
        put(bytes, n / 2);
    }
}
