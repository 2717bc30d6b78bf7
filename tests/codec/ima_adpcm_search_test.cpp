#include "codec/ima_adpcm_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/ima_adpcm.h"

namespace {

using Samples = std::vector<std::int16_t>;

// The squared error of the codes as the target's decoder plays them: from predictor 0 and
// `start_index`, one adpcm_decode per code, no reset.
std::uint64_t decoded_error(const Samples& x, std::int32_t start_index,
                            const std::vector<std::uint8_t>& codes) {
    adpcm_state state{0, start_index};
    std::uint64_t error = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        const std::int64_t e = std::int64_t{x[t]} - adpcm_decode(codes[t], state);
        error += static_cast<std::uint64_t>(e * e);
    }
    return error;
}

// The standard coder's error on the same wave: its start index, then adpcm_encode sample by sample.
std::uint64_t standard_error(const Samples& x) {
    const std::int32_t start = adpcm_find_start_index(0, x.empty() ? std::int16_t{0} : x[0]);
    adpcm_state state{0, start};
    std::vector<std::uint8_t> codes;
    for (const std::int16_t s : x) codes.push_back(adpcm_encode(s, state));
    return decoded_error(x, start, codes);
}

double snr_gain_db(std::uint64_t standard, std::uint64_t searched) {
    return 10 * std::log10(static_cast<double>(standard) / static_cast<double>(searched));
}

// The wave f(0), f(1) ... f(n - 1), rounded and clipped to 16 bits.
Samples make(std::size_t n, const std::function<double(double)>& f) {
    Samples x(n);
    for (std::size_t t = 0; t < n; ++t) {
        const double v = std::round(f(static_cast<double>(t)));
        x[t] = static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return x;
}

Samples noise(std::size_t n, double amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    return make(n, [&](double) { return uniform(random); });
}

constexpr double kPi = 3.14159265358979323846;

struct SearchCase {
    const char* name;
    Samples samples;
    // The least gain over the standard coder the search must find (dB); 0 where the standard
    // coder cannot be beaten by much or at all.
    double least_gain_db;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<SearchCase> search_cases() {
    std::vector<SearchCase> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"one_sample", {1000}, 0});
    cases.push_back({"silence", Samples(3000, 0), 0});
    // Quiet: the step index stays near 0, where the step's eighth is 0.
    cases.push_back(
        {"sine_minus_40_db", make(5000, [](double t) { return 327 * std::sin(t * 0.057); }), 1});
    cases.push_back({"noise_minus_6_db", noise(6000, 16384, 1), 1});
    // Silence, then full-scale noise: the step must climb from its smallest.
    Samples hit(2000, 0);
    const Samples loud = noise(3000, 32768, 2);
    hit.insert(hit.end(), loud.begin(), loud.end());
    cases.push_back({"hit_after_silence", hit, 1});
    // An attack that overloads the standard coder: from -9,291 to 32,277 in four samples.
    cases.push_back({"overloading_attack",
                     make(3000,
                          [](double t) {
                              if (t < 200) return -9291 * std::sin(t * 0.01);
                              return 32277 * std::cos((t - 200) * 0.02);
                          }),
                     3});
    // Full-scale square wave: the predictor runs into both ends of its range, and -32768 lies
    // below the lowest predictor, -32767.
    cases.push_back({"full_scale_square",
                     make(4000, [](double t) { return std::fmod(t, 74) >= 37 ? 32767 : -32768; }),
                     0});
    // Starts loud: the search chooses the start index.
    cases.push_back(
        {"starts_loud", make(1500, [](double t) { return 25543 * std::cos(t * 0.03); }), 1});
    // Shorter than the stretch after which the search first settles its codes: the start index
    // comes from the end of the search.
    cases.push_back(
        {"short_starts_loud", make(300, [](double t) { return 25543 * std::cos(t * 0.03); }), 1});
    // Long enough to settle many times, with an odd length.
    cases.push_back({"long_chirp",
                     make(20001,
                          [](double t) {
                              const double s = t / 22050;
                              return 12000 * std::sin(2 * kPi * (100 + 2000 * s) * s);
                          }),
                     0.5});
    return cases;
}

class AdpcmSearch : public ::testing::TestWithParam<SearchCase> {};

// The error the search reports is the error the codec's decoder makes with its codes; it is never
// more than the standard coder's, and less by at least the case's gain.
TEST_P(AdpcmSearch, DecodesToTheErrorItBelievedAndBeatsTheStandardCoder) {
    const SearchCase& c = GetParam();
    std::vector<std::uint8_t> codes(c.samples.size(), 0xFF);
    const adpcm_search_result found =
        adpcm_encode_searched(c.samples.data(), c.samples.size(), codes.data());
    ASSERT_GE(found.start_index, 0);
    ASSERT_LE(found.start_index, kAdpcmMaxStepIndex);
    for (const std::uint8_t code : codes) ASSERT_LE(code, 15);

    EXPECT_EQ(decoded_error(c.samples, found.start_index, codes), found.squared_error);
    const std::uint64_t standard = standard_error(c.samples);
    EXPECT_LE(found.squared_error, standard);
    if (c.least_gain_db > 0) {
        EXPECT_GE(snr_gain_db(standard, found.squared_error), c.least_gain_db);
    }
}

// The same samples give the same codes, run after run: nothing depends on memory left over.
TEST_P(AdpcmSearch, SameCodesEveryRun) {
    const SearchCase& c = GetParam();
    std::vector<std::uint8_t> first(c.samples.size());
    std::vector<std::uint8_t> second(c.samples.size());
    const adpcm_search_result a =
        adpcm_encode_searched(c.samples.data(), c.samples.size(), first.data());
    const adpcm_search_result b =
        adpcm_encode_searched(c.samples.data(), c.samples.size(), second.data());
    EXPECT_EQ(a.start_index, b.start_index);
    EXPECT_EQ(a.squared_error, b.squared_error);
    EXPECT_EQ(first, second);
}

// A long search tells how far it has come at every kAdpcmSearchTellSamples samples, and a search
// that is followed codes exactly as one that is not.
TEST(AdpcmSearchProgress, TellsEveryStretchAndCodesTheSame) {
    const Samples x = noise(2 * kAdpcmSearchTellSamples + 1001, 8000, 3);
    std::vector<std::uint8_t> plain(x.size());
    std::vector<std::uint8_t> followed(x.size());
    const adpcm_search_result a = adpcm_encode_searched(x.data(), x.size(), plain.data());
    std::vector<std::size_t> heard;
    const adpcm_search_result b = adpcm_encode_searched(
        x.data(), x.size(), followed.data(), [&heard](std::size_t n) { heard.push_back(n); });
    EXPECT_EQ(a.start_index, b.start_index);
    EXPECT_EQ(a.squared_error, b.squared_error);
    EXPECT_EQ(plain, followed);
    EXPECT_EQ(heard,
              (std::vector<std::size_t>{kAdpcmSearchTellSamples, 2 * kAdpcmSearchTellSamples}));
}

INSTANTIATE_TEST_SUITE_P(Waves, AdpcmSearch, ::testing::ValuesIn(search_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A wave the standard coder codes without error: the search returns the standard coder's codes,
// start index included.
TEST(AdpcmSearchExact, KeepsTheStandardCodesWhenNothingBeatsThem) {
    const Samples x(64, 0);
    std::vector<std::uint8_t> codes(x.size(), 0xFF);
    const adpcm_search_result found = adpcm_encode_searched(x.data(), x.size(), codes.data());
    EXPECT_EQ(found.start_index, 0);
    EXPECT_EQ(found.squared_error, 0u);
    EXPECT_EQ(codes, std::vector<std::uint8_t>(x.size(), 0));
}

}  // namespace
