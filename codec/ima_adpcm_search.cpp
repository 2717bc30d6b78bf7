#include "codec/ima_adpcm_search.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>

#include "codec/ima_adpcm.h"
#include "codec/ima_adpcm_tables.h"

namespace {

using ima_adpcm::kIndexTable;
using ima_adpcm::kPredictorMax;
using ima_adpcm::kPredictorMin;
using ima_adpcm::kStepTable;

constexpr std::size_t kStepIndices = kAdpcmMaxStepIndex + 1;
// The search starts from every start index at once: as many paths as step indices, which may be
// more than it keeps between samples.
constexpr std::size_t kSlots = std::max(kAdpcmSearchPaths, kStepIndices);
static_assert(kSlots <= 256, "a path's parent is one byte");
static_assert(kAdpcmSearchPerIndex >= 2, "a list's first path never fills it");

// Paths of one step index whose predictors lie within step >> kMergeShift of each other count as
// one, and only the better survives: their futures differ by less than the step can resolve, and
// the room they took goes to paths that differ.
constexpr int kMergeShift = 6;

// Every kCommitSamples samples the search settles the codes of the kCommitSamples before the last
// such point: it keeps the paths that descend from the best path's ancestor there and writes that
// ancestor's codes. Paths of a beam share their ancestors after a few dozen samples, so this loses
// nothing measurable, and the history held is two stretches, not the whole wave.
constexpr std::size_t kCommitSamples = 512;
constexpr std::size_t kHistory = 2 * kCommitSamples;
static_assert(kAdpcmSearchTellSamples % kCommitSamples == 0, "the search tells at settling points");

// What one step index decides, for each magnitude (the code without its sign bit): the distance
// |sample - predictor| from which the standard coder picks it (its thresholds rise with the
// magnitude), the difference the decoder adds or subtracts, and the next step index. The decoder's
// own arithmetic, tabled once: a path moves on by a lookup, an addition and a clamp.
struct step_row {
    std::int32_t threshold[8];    // [0] is 0 and unused
    std::int32_t diff[16];        // by code: the sign bit subtracts
    std::uint8_t next_index[16];  // by code
    std::int32_t merge_distance;
};

struct step_rows {
    step_row row[kStepIndices];
};

constexpr step_rows make_step_rows() {
    step_rows rows{};
    for (std::size_t i = 0; i < kStepIndices; ++i) {
        step_row& r = rows.row[i];
        const std::int32_t step = kStepTable[i];
        for (std::int32_t m = 0; m < 8; ++m) {
            const std::int32_t reached =
                ((m & 4) ? step : 0) + ((m & 2) ? step >> 1 : 0) + ((m & 1) ? step >> 2 : 0);
            r.threshold[m] = reached;
            r.diff[m] = (step >> 3) + reached;
            r.diff[8 | m] = -r.diff[m];
            const std::int32_t next = static_cast<std::int32_t>(i) + kIndexTable[m];
            r.next_index[m] =
                static_cast<std::uint8_t>(next < 0                    ? 0
                                          : next > kAdpcmMaxStepIndex ? kAdpcmMaxStepIndex
                                                                      : next);
            r.next_index[8 | m] = r.next_index[m];
        }
        r.merge_distance = step >> kMergeShift;
    }
    return rows;
}

constexpr step_rows kRows = make_step_rows();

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
template <typename state>
bool before(const state& a, const state& b) {
    if (a.error != b.error) return a.error < b.error;
    if (a.step_index != b.step_index) return a.step_index < b.step_index;
    return a.predictor < b.predictor;
}

// A path moved on by one code, waiting for the selection: 16 bytes, copied in two moves.
struct candidate {
    std::uint64_t error;
    std::int16_t predictor;
    std::uint8_t step_index;
    std::uint8_t root;
    std::uint8_t code;
    std::uint8_t parent;  // the slot of the path it moves on
};

class beam {
public:
    beam() {
        for (std::size_t i = 0; i < kStepIndices; ++i) {
            paths_[i] = path{0, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
        }
        count_ = kStepIndices;
    }

    // Moves every path on by the sample at position t. Each path tries the standard coder's code
    // (the magnitude whose threshold its distance to the sample reaches last), the codes next to
    // it in the order of their reconstructions (-7 ... -0, +0 ... +7 steps) and, where the
    // standard magnitude is 1 to 5, the largest code of its sign. Codes between land far from the
    // sample and seldom survive; the largest raises the step index most, which a path needs before
    // an attack that the nearest codes cannot follow. Where the magnitude is 0 the sample lies
    // within the smallest step's reach and the largest code's error never lets it survive; from 6
    // on, the largest is a neighbour.
    void advance(std::int16_t sample, std::size_t t) {
        filled_.fill(0);
        ceiling_.fill(UINT64_MAX);
        for (std::size_t k = 0; k < count_; ++k) {
            const path& p = paths_[k];
            const step_row& r = kRows.row[p.step_index];
            const std::int32_t d = sample - p.predictor;
            const std::int32_t negative = d < 0;
            const std::int32_t distance = negative ? -d : d;
            const std::int32_t magnitude =
                ((distance >= r.threshold[1]) + (distance >= r.threshold[2])) +
                ((distance >= r.threshold[3]) + (distance >= r.threshold[4])) +
                ((distance >= r.threshold[5]) + (distance >= r.threshold[6])) +
                (distance >= r.threshold[7]);
            // The codes that pass their list's ceiling, gathered without a branch each, then
            // offered: whether a code passes is as good as random. A code worse than every path
            // of a full list could not enter it, so the test changes nothing but the time, even
            // where an earlier code of the same path has lowered the ceiling since.
            candidate passed[4];
            std::size_t n = 0;
            const auto consider = [&](std::int32_t code) __attribute__((always_inline)) {
                std::int32_t predictor = p.predictor + r.diff[code];
                predictor = std::min(std::max(predictor, kPredictorMin), kPredictorMax);
                const std::int64_t e = std::int64_t{sample} - predictor;
                const std::uint64_t error = p.error + static_cast<std::uint64_t>(e * e);
                const std::uint8_t index = r.next_index[code];
                passed[n] = candidate{
                    error,  static_cast<std::int16_t>(predictor), index,
                    p.root, static_cast<std::uint8_t>(code),      static_cast<std::uint8_t>(k)};
                n += error <= ceiling_[index];
            };
            // Toward the predictor first (one magnitude less, or past 0 to the other sign's 0),
            // then the standard code, then away from it.
            const std::int32_t sign = negative << 3;
            consider(magnitude > 0 ? sign | (magnitude - 1) : sign ^ 8);
            consider(sign | magnitude);
            if (magnitude < 7) consider(sign | (magnitude + 1));
            if (magnitude >= 1 && magnitude <= 5) consider(sign | 7);
            for (std::size_t i = 0; i < n; ++i) offer(passed[i]);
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
    // Which of two merging candidates of equal error wins: the one from the parent state first
    // in the fixed order of states, then the lower code.
    bool wins_tie(const candidate& a, const candidate& b) const {
        const path& pa = paths_[a.parent];
        const path& pb = paths_[b.parent];
        if (pa.step_index != pb.step_index) return pa.step_index < pb.step_index;
        if (pa.predictor != pb.predictor) return pa.predictor < pb.predictor;
        return a.code < b.code;
    }

    // The paths of one step index are few; a short list holds the best of them, at most one
    // within each merge distance. The offers come in a fixed order (paths by slot, codes as
    // advance tries them), so the outcome is the same on every machine.
    // Out of line: it runs for the few candidates that pass the ceiling, and inlined at each code
    // tried it would crowd the loop that all of them run.
    __attribute__((noinline)) void offer(const candidate& c) {
        const std::size_t index = c.step_index;
        std::array<candidate, kAdpcmSearchPerIndex>& list = buckets_[index];
        std::uint8_t& n = filled_[index];
        if (n == 0) {
            list[0] = c;
            n = 1;
            return;
        }
        const std::int32_t merge_distance = kRows.row[index].merge_distance;
        for (std::size_t i = 0; i < n; ++i) {
            candidate& other = list[i];
            // |other.predictor - c.predictor| <= merge_distance, in one comparison.
            const auto apart =
                static_cast<std::uint32_t>(other.predictor - c.predictor + merge_distance);
            if (apart <= static_cast<std::uint32_t>(2 * merge_distance)) {
                if (c.error < other.error || (c.error == other.error && wins_tie(c, other))) {
                    other = c;
                    if (n == kAdpcmSearchPerIndex) lower_ceiling(index);
                }
                return;
            }
        }
        if (n < kAdpcmSearchPerIndex) {
            list[n++] = c;
            if (n == kAdpcmSearchPerIndex) lower_ceiling(index);
        } else if (before(c, list[worst_[index]])) {
            list[worst_[index]] = c;
            lower_ceiling(index);
        }
    }

    // A full list's worst path and ceiling, after a change.
    void lower_ceiling(std::size_t index) {
        const std::array<candidate, kAdpcmSearchPerIndex>& list = buckets_[index];
        std::size_t worst = 0;
        for (std::size_t i = 1; i < kAdpcmSearchPerIndex; ++i) {
            if (before(list[worst], list[i])) worst = i;
        }
        worst_[index] = static_cast<std::uint8_t>(worst);
        ceiling_[index] = list[worst].error;
    }

    // The next paths: the kAdpcmSearchPaths first of the lists' candidates in the fixed order,
    // placed in the order of the lists (step index, then place in the list), which does not
    // depend on how the standard library's selection leaves its array: the merges of the next
    // sample depend on the order of the paths.
    void select(std::size_t t) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < kStepIndices; ++i) {
            for (std::size_t j = 0; j < filled_[i]; ++j) chosen_[n++] = buckets_[i][j];
        }
        const std::size_t row = t % kHistory;
        if (n <= kAdpcmSearchPaths) {
            n = 0;
            for (std::size_t i = 0; i < kStepIndices; ++i) {
                for (std::size_t j = 0; j < filled_[i]; ++j) take(buckets_[i][j], n++, row);
            }
            count_ = n;
            return;
        }
        std::nth_element(chosen_.begin(), chosen_.begin() + kAdpcmSearchPaths - 1,
                         chosen_.begin() + static_cast<std::ptrdiff_t>(n), before<candidate>);
        // No two candidates are equal in the fixed order: exactly kAdpcmSearchPaths come no later
        // than the last one chosen.
        const candidate last = chosen_[kAdpcmSearchPaths - 1];
        n = 0;
        for (std::size_t i = 0; i < kStepIndices; ++i) {
            for (std::size_t j = 0; j < filled_[i]; ++j) {
                if (!before(last, buckets_[i][j])) take(buckets_[i][j], n++, row);
            }
        }
        assert(n == kAdpcmSearchPaths);
        count_ = n;
    }

    void take(const candidate& c, std::size_t slot, std::size_t row) {
        paths_[slot] = path{c.error, c.predictor, c.step_index, c.root};
        codes_[row][slot] = c.code;
        parents_[row][slot] = c.parent;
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
    std::array<std::uint8_t, kStepIndices> worst_{};  // a full list's worst path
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
                                          std::uint8_t* codes,
                                          const std::function<void(std::size_t passed)>& passed) {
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
            if (passed && t % kAdpcmSearchTellSamples == 0) passed(t);
        }
        search->advance(samples[t], t);
    }
    const std::size_t start = search->finish(count, settled, codes, found.squared_error);
    if (!started) found.start_index = static_cast<std::int32_t>(start);

    if (found.squared_error < standard.squared_error) return found;
    encode_standard(samples, count, standard.start_index, codes);
    return standard;
}
