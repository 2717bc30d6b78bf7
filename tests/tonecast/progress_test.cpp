// A conversion's progress, heard as it goes: it tells rising fractions of the whole job up to 1
// while it reads, aligns and codes, and changes no byte of what it writes nor of what it prints.

#include "platform/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "src/tonecast/convert_file.h"
#include "src/tonecast/converter_options.h"
#include "tests/support/byte_builder.h"
#include "tests/support/temp_file.h"

namespace {

struct ProgressCase {
    const char* name;
    const char* option;
    std::uint32_t samples;
    bool looped;  // from sample 1000 to the end: 3 samples short of whole words, resampled
    std::size_t least_between;  // tellings strictly between 0 and 1, at least
    friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

// What one conversion wrote and printed, and the fractions it told.
struct Converted {
    std::vector<std::uint8_t> output;
    std::string printed;
    std::vector<double> told;
};

Converted convert(const test::TempDir& dir, const ProgressCase& c, bool followed) {
    const std::string input = dir.file(followed ? "followed.wav" : "plain.wav");
    test::RiffBuilder wav;
    wav.fmt(1, 1, 44100, 16).data(test::Bytes().ramp(std::size_t{c.samples} * 2));
    if (c.looped) wav.smpl(60, {{1000, c.samples - 1}});
    test::write_file(input, wav.bytes());
    converter_options options;
    const char* const argv[] = {"tonecast", c.option};
    options.parse(2, argv);
    Converted r;
    const std::string output = dir.file("out.klng");
    std::ostringstream printed;
    std::streambuf* const old = std::cout.rdbuf(printed.rdbuf());
    if (followed) {
        convert_file(input.c_str(), output.c_str(), options,
                     progress([&r](double f) { r.told.push_back(f); }));
    } else {
        convert_file(input.c_str(), output.c_str(), options);
    }
    std::cout.rdbuf(old);
    r.printed = printed.str();
    const std::string name = followed ? "followed.wav" : "plain.wav";
    r.printed.replace(r.printed.find(name), name.size(), "IN");
    r.output = test::read_file(output);
    return r;
}

class ConversionProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ConversionProgress, RisesToOneAndChangesNothing) {
    const ProgressCase& c = GetParam();
    const test::TempDir dir;
    const Converted plain = convert(dir, c, false);
    const Converted followed = convert(dir, c, true);
    EXPECT_TRUE(plain.output == followed.output);
    EXPECT_EQ(plain.printed, followed.printed);
    ASSERT_FALSE(followed.told.empty());
    EXPECT_TRUE(std::is_sorted(followed.told.begin(), followed.told.end()));
    EXPECT_GE(followed.told.front(), 0.0);
    EXPECT_EQ(followed.told.back(), 1.0);
    const auto between = static_cast<std::size_t>(std::count_if(
        followed.told.begin(), followed.told.end(), [](double f) { return f > 0 && f < 1; }));
    EXPECT_GE(between, c.least_between);
}

// A long wave is read in steps of 65,536 samples, resampled in rounds of about a million outputs
// per worker and coded in rounds of pieces; each step tells.
const ProgressCase kProgressCases[] = {
    {"adpcm_looped_resampled", "--adpcm", 2500003, true, 10},
    {"adpcm_plain", "--adpcm", 2500000, false, 10},
    {"pcm16_looped", "--pcm16", 2500003, true, 10},
    {"pcm8_plain", "--pcm8", 1000000, false, 10},
    {"searched_short", "--best", 4003, true, 0},
    // Long enough for the search to tell three times, beside the reading's tellings.
    {"searched_long", "--best", 200000, false, 8},
    {"empty", "--adpcm", 0, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Encodings, ConversionProgress, ::testing::ValuesIn(kProgressCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
