#include "platform/sample_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "platform/workers.h"

namespace {

struct GrowCase {
    const char* name;
    std::size_t capacity;  // reserved before
    std::size_t size;      // samples before
    std::size_t new_size;
    std::size_t room;
    std::size_t capacity_after;
    friend void PrintTo(const GrowCase& c, std::ostream* os) { *os << c.name; }
};

class ResizeExactly : public ::testing::TestWithParam<GrowCase> {};

// A buffer that must grow gets the new size and the room, not the double that resize may take;
// one that has the room keeps its memory; the samples before stay, new ones are 0.
TEST_P(ResizeExactly, GrowsToTheSizeAndTheRoomKeepingTheSamples) {
    const GrowCase& c = GetParam();
    sample_vector samples;
    samples.reserve(c.capacity);
    for (std::size_t i = 0; i < c.size; ++i) samples.push_back(static_cast<std::int16_t>(i + 1));
    resize_exactly(samples, c.new_size, c.room);
    ASSERT_EQ(samples.size(), c.new_size);
    EXPECT_EQ(samples.capacity(), c.capacity_after);
    for (std::size_t i = 0; i < c.new_size; ++i) {
        ASSERT_EQ(samples[i], i < c.size ? static_cast<std::int16_t>(i + 1) : 0) << i;
    }
}

const GrowCase kGrowCases[] = {
    {"grows_by_one", 1000, 1000, 1001, 8, 1009},
    {"grows_far", 1000, 1000, 5000, 8, 5008},
    {"within_room", 1008, 1000, 1005, 8, 1008},
    {"shrinks", 1008, 1000, 600, 8, 1008},
    {"from_empty", 0, 0, 10, 0, 10},
};
INSTANTIATE_TEST_SUITE_P(Buffers, ResizeExactly, ::testing::ValuesIn(kGrowCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct FillCase {
    const char* name;
    std::size_t size;
    unsigned workers;
    int mappings;  // map-ahead calls
    friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }
};

// A stand-in for platform::map_ahead that counts its calls and the bytes it was given, and
// returns at once, as the real one does when it cannot map.
std::atomic<int> mappings{0};
std::atomic<std::size_t> mapped_bytes{0};
void count_mapping(void*, std::size_t bytes, const std::atomic<bool>&) {
    ++mappings;
    mapped_bytes = bytes;
}

class FillFresh : public ::testing::TestWithParam<FillCase> {};

// The fill runs once, on a buffer of exactly the size asked for; a second worker maps the whole
// buffer ahead of it when it is large enough to be worth it, and only then; the exception of a
// fill that throws comes out once the mapping has stopped.
TEST_P(FillFresh, FillsOnceInABufferOfTheSizeAndPassesFailuresOn) {
    const FillCase& c = GetParam();
    sample_vector samples;
    int calls = 0;
    mappings = 0;
    mapped_bytes = 0;
    fill_fresh(
        samples, c.size, workers(c.workers),
        [&] {
            ++calls;
            EXPECT_EQ(samples.capacity(), c.size);
            samples.resize(c.size, 7);
        },
        count_mapping);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mappings.load(), c.mappings);
    if (c.mappings > 0) {
        EXPECT_EQ(mapped_bytes.load(), c.size * sizeof(std::int16_t));
    }
    ASSERT_EQ(samples.size(), c.size);
    EXPECT_EQ(samples.front(), 7);
    EXPECT_EQ(samples.back(), 7);

    sample_vector other;
    EXPECT_THROW(fill_fresh(
                     other, c.size, workers(c.workers),
                     [] { throw std::runtime_error("the file went away"); }, count_mapping),
                 std::runtime_error);
    EXPECT_EQ(mappings.load(), 2 * c.mappings);

    // With the system's own mapping, the same fill.
    sample_vector mapped;
    fill_fresh(mapped, c.size, workers(c.workers), [&] { mapped.resize(c.size, 7); });
    EXPECT_EQ(mapped, samples);
}

const FillCase kFillCases[] = {
    {"small_alone", 1000, 1, 0},
    {"small_with_a_worker", 1000, 2, 0},  // below the size worth mapping ahead
    {"large_alone", 8 * platform::kMapAheadFrom, 1, 0},
    {"large_mapped_ahead", 8 * platform::kMapAheadFrom, 2, 1},
};
INSTANTIATE_TEST_SUITE_P(Buffers, FillFresh, ::testing::ValuesIn(kFillCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
