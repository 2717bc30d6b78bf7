#include "codec/ima_adpcm_search.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>

#include "codec/ima_adpcm.h"

namespace {

constexpr std::size_t kStepIndices = kAdpcmMaxStepIndex + 1;
// The search starts from every start index at once, more paths than it keeps between samples.
constexpr std::size_t kSlots = std::max(kAdpcmSearchPaths, kStepIndices);
static_assert(kSlots <= 256, "a path's parent is one byte");

// Codes tried from each path: the standard coder's code, its kReach neighbours on either side in
// the order of their reconstructions (-7 ... -0, +0 ... +7 steps), and, unless the standard code's
// magnitude is 0, the largest code of its sign. Codes between land far from the sample and seldom
// survive; the largest raises the step index most, which a path needs before an attack that the
// nearest codes cannot follow. Where the sample lies within the smallest magnitude's reach, the
// largest code's error never lets it survive.
constexpr int kReach = 1;

// Every kCommitSamples samples the search settles the codes of the kCommitSamples before the last
// such point: it keeps the paths that descend from the best path's ancestor there and writes that
// ancestor's codes. Paths of a beam share their ancestors after a few dozen samples, so this loses
// nothing measurable, and the history held is two stretches, not the whole wave.
constexpr std::size_t kCommitSamples = 512;
constexpr std::size_t kHistory = 2 * kCommitSamples;

// A path between two samples: the decoder's state after its codes, its error so far and the path
// it descends from at the last settling point (its slot there).
struct path {
    std::uint64_t error;
    std::int16_t predictor;
    std::uint8_t step_index;
    std::uint8_t root;
};

// The fixed order of paths: less error first, then lower step index, then lower predictor. No two
// paths share a state, so no two are equal.
bool before(const path& a, const path& b) {
    if (a.error != b.error) return a.error < b.error;
    if (a.step_index != b.step_index) return a.step_index < b.step_index;
    return a.predictor < b.predictor;
}

// A path moved on by one code, waiting for the selection.
struct candidate {
    path next;
    std::uint8_t code;
    std::uint8_t parent;  // the slot of the path it moves on
    // Which of several ways into the same state wins a tie: the parent's state and the code,
    // unique among the candidates of one sample.
    std::uint32_t origin;
};

bool before_candidate(const candidate& a, const candidate& b) { return before(a.next, b.next); }

// The code at a position in the order of reconstructions, and back.
constexpr std::uint8_t code_at(int position) {
    return static_cast<std::uint8_t>(position < 8 ? 8 | (7 - position) : position - 8);
}
constexpr int position_of(std::uint8_t code) { return (code & 8) ? 7 - (code & 7) : 8 + code; }

class beam {
public:
    beam() {
        for (std::size_t i = 0; i < kStepIndices; ++i) {
            paths_[i] = path{0, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
        }
        count_ = kStepIndices;
    }

    // Moves every path on by the sample at position t.
    void advance(std::int16_t sample, std::size_t t) {
        filled_.fill(0);
        ceiling_.fill(UINT64_MAX);
        for (std::size_t k = 0; k < count_; ++k) {
            const path& p = paths_[k];
            const adpcm_state from{p.predictor, p.step_index};
            adpcm_state nearest = from;
            const std::uint8_t standard = adpcm_encode(sample, nearest);
            offer(sample, p, k, standard, nearest);
            const int centre = position_of(standard);
            for (int position = centre - kReach; position <= centre + kReach; ++position) {
                if (position >= 0 && position <= 15 && position != centre) {
                    try_code(sample, p, k, code_at(position));
                }
            }
            const int largest = (standard & 8) ? 0 : 15;
            const bool beyond = largest < centre - kReach || largest > centre + kReach;
            if ((standard & 7) != 0 && beyond) {
                try_code(sample, p, k, code_at(largest));
            }
        }
        select(t);
    }

    // Settles the codes before the last settling point (at `t` samples, a multiple of
    // kCommitSamples): writes those of the best path's ancestor there for the samples from the
    // settling point before, and drops the paths that do not descend from it. Returns the slot at
    // sample 0 from which the settled codes start, when this is the first settling point.
    std::size_t settle(std::size_t t, std::uint8_t* codes) {
        const std::size_t root = paths_[best()].root;
        std::size_t start = root;
        if (t >= 2 * kCommitSamples) trace(root, t - kCommitSamples, t - 2 * kCommitSamples, codes);
        // Keep the descendants, with the codes and parents that led to them.
        const std::size_t row = (t - 1) % kHistory;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            if (paths_[k].root != root) continue;
            paths_[kept] = paths_[k];
            paths_[kept].root = static_cast<std::uint8_t>(kept);
            codes_[row][kept] = codes_[row][k];
            parents_[row][kept] = parents_[row][k];
            ++kept;
        }
        count_ = kept;
        return start;
    }

    // Writes the best path's codes for the samples [begin, t) and returns it: the search is over.
    // Returns the slot at `begin`.
    std::size_t finish(std::size_t t, std::size_t begin, std::uint8_t* codes,
                       std::uint64_t& error) const {
        const std::size_t k = best();
        error = paths_[k].error;
        return trace(k, t, begin, codes);
    }

private:
    void try_code(std::int16_t sample, const path& p, std::size_t slot, std::uint8_t code) {
        adpcm_state moved{p.predictor, p.step_index};
        adpcm_decode(code, moved);
        offer(sample, p, slot, code, moved);
    }

    void offer(std::int16_t sample, const path& from, std::size_t slot, std::uint8_t code,
               const adpcm_state& to) {
        const std::int64_t e = std::int64_t{sample} - to.predictor;
        const std::uint64_t error = from.error + static_cast<std::uint64_t>(e * e);
        const auto index = static_cast<std::size_t>(to.step_index);
        // Most candidates fall here: worse than every path a full list holds already.
        if (error > ceiling_[index]) return;
        candidate c;
        c.next.error = error;
        c.next.predictor = to.predictor;
        c.next.step_index = static_cast<std::uint8_t>(to.step_index);
        c.next.root = from.root;
        c.code = code;
        c.parent = static_cast<std::uint8_t>(slot);
        c.origin = static_cast<std::uint32_t>(from.step_index) << 20 |
                   static_cast<std::uint32_t>(from.predictor + 32768) << 4 | code;

        // The paths of one step index are few; a short list holds the best of them, one per
        // predictor. The outcome does not depend on the order of the offers: within a state the
        // fixed order of error and origin decides, between states that of error and predictor.
        std::array<candidate, kAdpcmSearchPerIndex>& list = buckets_[index];
        std::uint8_t& n = filled_[index];
        std::size_t worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            candidate& other = list[i];
            if (other.next.predictor == c.next.predictor) {
                if (c.next.error < other.next.error ||
                    (c.next.error == other.next.error && c.origin < other.origin)) {
                    other = c;
                    if (n == kAdpcmSearchPerIndex) lower_ceiling(index);
                }
                return;
            }
            if (before(list[worst].next, other.next)) worst = i;
        }
        if (n < kAdpcmSearchPerIndex) {
            list[n++] = c;
            if (n < kAdpcmSearchPerIndex) return;
        } else if (before(c.next, list[worst].next)) {
            list[worst] = c;
        } else {
            return;
        }
        lower_ceiling(index);
    }

    // A full list's ceiling after one of its paths gave way to a better one.
    void lower_ceiling(std::size_t index) {
        std::uint64_t ceiling = 0;
        for (const candidate& c : buckets_[index]) ceiling = std::max(ceiling, c.next.error);
        ceiling_[index] = ceiling;
    }

    // The next paths: the kAdpcmSearchPaths first of the lists' candidates in the fixed order.
    void select(std::size_t t) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < kStepIndices; ++i) {
            for (std::size_t j = 0; j < filled_[i]; ++j) chosen_[n++] = buckets_[i][j];
        }
        if (n > kAdpcmSearchPaths) {
            std::nth_element(chosen_.begin(), chosen_.begin() + kAdpcmSearchPaths - 1,
                             chosen_.begin() + static_cast<std::ptrdiff_t>(n), before_candidate);
            n = kAdpcmSearchPaths;
        }
        const std::size_t row = t % kHistory;
        for (std::size_t k = 0; k < n; ++k) {
            paths_[k] = chosen_[k].next;
            codes_[row][k] = chosen_[k].code;
            parents_[row][k] = chosen_[k].parent;
        }
        count_ = n;
    }

    std::size_t best() const {
        std::size_t b = 0;
        for (std::size_t k = 1; k < count_; ++k) {
            if (before(paths_[k], paths_[b])) b = k;
        }
        return b;
    }

    // Follows the path in `slot` after sample end - 1 back to sample begin, writing its codes;
    // returns its slot before sample `begin`.
    std::size_t trace(std::size_t slot, std::size_t end, std::size_t begin,
                      std::uint8_t* codes) const {
        assert(end - begin <= kHistory);
        for (std::size_t t = end; t-- > begin;) {
            const std::size_t row = t % kHistory;
            codes[t] = codes_[row][slot];
            slot = parents_[row][slot];
        }
        return slot;
    }

    std::array<path, kSlots> paths_{};
    std::size_t count_ = 0;
    std::array<std::array<candidate, kAdpcmSearchPerIndex>, kStepIndices> buckets_{};
    std::array<std::uint8_t, kStepIndices> filled_{};
    // The error above which no candidate enters a list: the worst it holds once it is full.
    std::array<std::uint64_t, kStepIndices> ceiling_{};
    std::array<candidate, kStepIndices * kAdpcmSearchPerIndex> chosen_{};
    // Each path's last kHistory codes, and its parent's slot, by sample (row) and slot.
    std::array<std::array<std::uint8_t, kAdpcmSearchPaths>, kHistory> codes_{};
    std::array<std::array<std::uint8_t, kAdpcmSearchPaths>, kHistory> parents_{};
};

// The standard coder's codes and their error.
std::uint64_t encode_standard(const std::int16_t* samples, std::size_t count,
                              std::int32_t start_index, std::uint8_t* codes) {
    adpcm_state state{0, start_index};
    std::uint64_t error = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint8_t code = adpcm_encode(samples[t], state);
        if (codes != nullptr) codes[t] = code;
        const std::int64_t e = std::int64_t{samples[t]} - state.predictor;
        error += static_cast<std::uint64_t>(e * e);
    }
    return error;
}

}  // namespace

adpcm_search_result adpcm_encode_searched(const std::int16_t* samples, std::size_t count,
                                          std::uint8_t* codes) {
    adpcm_search_result standard;
    standard.start_index = adpcm_find_start_index(0, count > 0 ? samples[0] : std::int16_t{0});
    standard.squared_error = encode_standard(samples, count, standard.start_index, nullptr);
    if (count == 0) return standard;

    // Over 100 kB of paths and history: on the heap, not the stack.
    const auto search = std::make_unique<beam>();
    adpcm_search_result found;
    std::size_t settled = 0;  // codes written for samples [0, settled)
    bool started = false;
    for (std::size_t t = 0; t < count; ++t) {
        if (t > 0 && t % kCommitSamples == 0) {
            const std::size_t start = search->settle(t, codes);
            if (!started) {
                found.start_index = static_cast<std::int32_t>(start);
                started = true;
            } else {
                settled = t - kCommitSamples;
            }
        }
        search->advance(samples[t], t);
    }
    const std::size_t start = search->finish(count, settled, codes, found.squared_error);
    if (!started) found.start_index = static_cast<std::int32_t>(start);

    if (found.squared_error < standard.squared_error) return found;
    encode_standard(samples, count, standard.start_index, codes);
    return standard;
}
