#include "codec/ima_adpcm_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/ima_adpcm.h"

namespace {

// The codes of one adpcm_encode after another, packed two to a byte, and the state after them.
std::vector<unsigned char> serial(const std::vector<std::int16_t>& samples, adpcm_state& state) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const std::uint8_t low = adpcm_encode(samples[i], state);
        const std::uint8_t high = adpcm_encode(samples[i + 1], state);
        bytes.push_back(static_cast<unsigned char>(low | high << 4));
    }
    return bytes;
}

// Loud noise in bursts over a quiet tone: some pieces meet their true coder at once, some late,
// some never, so mending must sometimes be done again.
std::vector<std::int16_t> bursts(std::size_t n) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> full_scale(-32768, 32767);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = i % 3000 < 1400 ? static_cast<std::int16_t>(full_scale(random))
                                 : static_cast<std::int16_t>((i / 40 % 2 ? 3000 : -3000));
    }
    return out;
}

struct Runner {
    const char* name;
    unsigned workers;
    std::function<void(unsigned, const std::function<void(unsigned)>&)> run;
    friend void PrintTo(const Runner& r, std::ostream* os) { *os << r.name; }
};

// The coder's promise holds however its tasks are run: none at all (one after another), in an
// order other than their numbers, or each on a thread of its own at once.
const Runner kRunners[] = {
    {"none", 3, nullptr},
    {"backwards", 3,
     [](unsigned n, const std::function<void(unsigned)>& task) {
         for (unsigned t = n; t-- > 0;) task(t);
     }},
    {"threads", 4,
     [](unsigned n, const std::function<void(unsigned)>& task) {
         std::vector<std::thread> threads;
         for (unsigned t = 0; t < n; ++t) threads.emplace_back(task, t);
         for (std::thread& thread : threads) thread.join();
     }},
};

class AdpcmParallel : public ::testing::TestWithParam<Runner> {};

TEST_P(AdpcmParallel, GivesTheBytesOfOneCoderThroughTheWave) {
    const Runner& runner = GetParam();
    adpcm_tasks tasks;
    tasks.workers = runner.workers;
    tasks.run = runner.run;
    // Too short for two pieces; one round; several rounds and a rest after them.
    for (const std::size_t length :
         {std::size_t{1016}, std::size_t{9 * 1024}, std::size_t{150 * 1024 + 40}}) {
        const std::vector<std::int16_t> samples = bursts(length);
        const adpcm_state start{-1200, 40};
        adpcm_state want_end = start;
        const std::vector<unsigned char> want = serial(samples, want_end);

        adpcm_state state = start;
        std::vector<unsigned char> got;
        unsigned calls = 0;
        adpcm_encode_parallel(samples.data(), samples.size(), state, tasks, 1024,
                              [&](const unsigned char* bytes, std::size_t size) {
                                  got.insert(got.end(), bytes, bytes + size);
                                  ++calls;
                              });
        EXPECT_EQ(got, want) << length << " samples";
        EXPECT_EQ(state.predictor, want_end.predictor) << length << " samples";
        EXPECT_EQ(state.step_index, want_end.step_index) << length << " samples";
        EXPECT_GT(calls, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, AdpcmParallel, ::testing::ValuesIn(kRunners),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
