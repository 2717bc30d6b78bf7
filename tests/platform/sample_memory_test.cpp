#include "platform/sample_memory.h"

#include <gtest/gtest.h>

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
    friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }
};

class FillFresh : public ::testing::TestWithParam<FillCase> {};

// The fill runs once, on a buffer of exactly the size asked for, whether a second worker maps
// it ahead or not, and the exception of a fill that throws comes out once the mapping has
// stopped.
TEST_P(FillFresh, FillsOnceInABufferOfTheSizeAndPassesFailuresOn) {
    const FillCase& c = GetParam();
    sample_vector samples;
    int calls = 0;
    fill_fresh(samples, c.size, workers(c.workers), [&] {
        ++calls;
        EXPECT_EQ(samples.capacity(), c.size);
        samples.resize(c.size, 7);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(samples.size(), c.size);
    EXPECT_EQ(samples.front(), 7);
    EXPECT_EQ(samples.back(), 7);

    sample_vector other;
    EXPECT_THROW(fill_fresh(other, c.size, workers(c.workers),
                            [] { throw std::runtime_error("the file went away"); }),
                 std::runtime_error);
}

const FillCase kFillCases[] = {
    {"small_alone", 1000, 1},
    {"small_with_a_worker", 1000, 2},  // below the size worth mapping ahead
    {"large_alone", 8 * platform::kMapAheadFrom, 1},
    {"large_mapped_ahead", 8 * platform::kMapAheadFrom, 2},
};
INSTANTIATE_TEST_SUITE_P(Buffers, FillFresh, ::testing::ValuesIn(kFillCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
