// The staged outputs of a run and their publication, through a seam where the flushes to the disk
// are watched or made to fail: no output may appear under its name before a flush that covers it.

#include "src/tonecast/staged_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "src/tonecast/driver.h"
#include "src/tonecast/my_exception.h"
#include "tests/support/byte_builder.h"
#include "tests/support/temp_file.h"

namespace fs = std::filesystem;

namespace {

// What the watching flushes saw; the flushing functions are plain pointers, so they report here.
struct watch {
    int full_flushes = 0;
    std::vector<std::string> flushed;       // every file a full flush covered
    std::vector<std::string> seen_outputs;  // outputs already there when a flush ran
    std::vector<std::string> outputs;       // the outputs to look for
    std::string refused;                    // flush_one fails for this file's temporary
} g_watch;

bool write_only(std::FILE* stream) { return std::fflush(stream) == 0; }

bool watched_flush_all(const platform::written_file* files, std::size_t count) {
    ++g_watch.full_flushes;
    for (std::size_t i = 0; i < count; ++i) g_watch.flushed.push_back(files[i].entry->path());
    for (const std::string& out : g_watch.outputs) {
        if (fs::exists(out)) g_watch.seen_outputs.push_back(out);
    }
    return g_watch.refused.empty();
}

bool watched_flush_one(const platform::written_file& file) {
    return std::string(file.entry->path()).find(g_watch.refused) == std::string::npos;
}

const output_batch::flushing kWatched{write_only, watched_flush_all, watched_flush_one};

// Writes `bytes` as the output `name` of `batch`.
void stage(output_batch& batch, const std::string& name, const std::string& bytes) {
    staged_output out(name.c_str(), batch);
    ASSERT_TRUE(out.open()) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out.stream().get()), bytes.size());
    ASSERT_EQ(out.commit(), staged_output::outcome::done) << name;
}

std::string read_text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool has_temporaries(const fs::path& folder) {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().find(".tonecast-") != std::string::npos) return true;
    }
    return false;
}

class Publication : public ::testing::Test {
protected:
    void SetUp() override {
        g_watch = watch();
        g_watch.outputs = {dir_.file("a.klng"), dir_.file("b.klng"), dir_.file("c.klng")};
    }
    test::TempDir dir_;
};

TEST_F(Publication, EveryOutputAppearsOnlyAfterOneFlushCoveringIt) {
    {
        output_batch batch(kWatched);
        stage(batch, dir_.file("a.klng"), "first");
        stage(batch, dir_.file("b.klng"), "second");
        EXPECT_FALSE(fs::exists(dir_.file("a.klng"))) << "published before the batch ends";
        batch.publish();
    }
    EXPECT_EQ(g_watch.full_flushes, 1);
    EXPECT_EQ(g_watch.flushed.size(), 2u);
    EXPECT_TRUE(g_watch.seen_outputs.empty()) << "an output appeared before the flush";
    EXPECT_EQ(read_text(dir_.file("a.klng")), "first");
    EXPECT_EQ(read_text(dir_.file("b.klng")), "second");
    EXPECT_FALSE(has_temporaries(dir_.path()));
}

// The batch's clock, run by the tests: a conversion takes as long as they say.
std::chrono::steady_clock::time_point g_now;
std::chrono::steady_clock::time_point test_now() { return g_now; }

// Before each conversion the batch publishes when its first output would pass its wait before
// that conversion ends, judged by the longest conversion so far; and before an input that is no
// file yet, which may be one of its outputs.
TEST_F(Publication, PublishesBeforeAConversionThatWouldOutlastTheWait) {
    using std::chrono::seconds;
    const std::string input = dir_.file("in.wav");
    test::write_file(input, {'i', 'n'});
    g_now = {};
    output_batch batch(kWatched, seconds(5), test_now);
    batch.publish_before(input);
    g_now += seconds(4);  // the first conversion takes 4 s
    stage(batch, dir_.file("a.klng"), "first");
    batch.publish_before(input);  // a waited 0 s, the next conversion takes 4 s: within 5 s
    EXPECT_FALSE(fs::exists(dir_.file("a.klng")));
    g_now += seconds(4);
    stage(batch, dir_.file("b.klng"), "second");
    batch.publish_before(input);  // a waited 4 s: 8 s by the end of the next conversion
    EXPECT_EQ(read_text(dir_.file("a.klng")), "first");
    EXPECT_EQ(read_text(dir_.file("b.klng")), "second");
    EXPECT_EQ(g_watch.full_flushes, 1);

    stage(batch, dir_.file("c.klng"), "third");
    batch.publish_before(dir_.file("c.klng"));  // an input that only c's output will be
    EXPECT_EQ(read_text(dir_.file("c.klng")), "third");
    EXPECT_TRUE(batch.empty());
    batch.publish_before(dir_.file("gone.wav"));  // nothing waits: nothing to flush
    EXPECT_EQ(g_watch.full_flushes, 2);
}

// The clock of a run moved on by 4 s for each conversion, as its file closes; and whether the
// first output had appeared by then.
std::vector<bool> g_first_there;
bool close_after_4_seconds(std::FILE* stream) {
    g_now += std::chrono::seconds(4);
    g_first_there.push_back(fs::exists(g_watch.outputs[0]));
    return std::fflush(stream) == 0;
}

// A run of conversions of 4 s each with a wait of 5 s: the first output appears before the last
// conversion ends, not with the run's end, where a kill outright could still take it back.
TEST_F(Publication, ARunPublishesItsFirstOutputBeforeItsLastConversionEnds) {
    const std::vector<std::uint8_t> wav =
        test::RiffBuilder().fmt(1, 1, 22050, 16).data(test::Bytes().ramp(4000)).bytes();
    std::vector<std::string> args = {"tonecast", "-s"};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        test::write_file(dir_.file(name), wav);
        args.push_back(dir_.file(name));
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    g_now = {};
    g_first_there.clear();
    run_settings settings;
    settings.how = {close_after_4_seconds, watched_flush_all, watched_flush_one};
    settings.longest_wait = std::chrono::seconds(5);
    settings.now = test_now;
    ASSERT_EQ(tonecast_main(static_cast<int>(argv.size()), argv.data(), settings), 0);
    EXPECT_EQ(g_first_there, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(g_watch.full_flushes, 2);
    EXPECT_EQ(g_watch.flushed.size(), 3u);
    EXPECT_TRUE(fs::exists(dir_.file("c.klng")));
}

// A later conversion for the same output replaces the waiting one, which is never published.
TEST_F(Publication, TheLastConversionForAnOutputWins) {
    {
        output_batch batch(kWatched);
        stage(batch, dir_.file("a.klng"), "first");
        // The same output under another spelling.
        stage(batch, (dir_.path() / "." / "a.klng").string(), "second");
        EXPECT_NE(batch.current_file(dir_.file("a.klng")).find(".tonecast-"), std::string::npos);
        batch.publish();
    }
    EXPECT_EQ(g_watch.flushed.size(), 1u);
    EXPECT_EQ(read_text(dir_.file("a.klng")), "second");
    EXPECT_FALSE(has_temporaries(dir_.path()));
}

// A flush that fails for the batch is made file by file: those before the file that cannot be
// flushed appear, it fails as a write does ("Cannot write OUT.", its output removed), and those
// after it leave nothing, as if the run had stopped there.
TEST_F(Publication, AFlushThatFailsStopsTheRunAtItsFile) {
    test::write_file(dir_.file("b.klng"), {'o', 'l', 'd'});
    test::write_file(dir_.file("c.klng"), {'o', 'l', 'd'});
    g_watch.refused = "b.klng.tonecast-";
    output_batch batch(kWatched);
    stage(batch, dir_.file("a.klng"), "first");
    stage(batch, dir_.file("b.klng"), "second");
    stage(batch, dir_.file("c.klng"), "third");
    try {
        batch.publish();
        ADD_FAILURE() << "a flush that failed went unreported";
    } catch (const my_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write " + dir_.file("b.klng") + ".");
    }
    EXPECT_EQ(read_text(dir_.file("a.klng")), "first");
    EXPECT_FALSE(fs::exists(dir_.file("b.klng")));
    EXPECT_EQ(read_text(dir_.file("c.klng")), "old");
    EXPECT_FALSE(has_temporaries(dir_.path()));
    EXPECT_TRUE(batch.empty());
}

// The temporary file's name stays within the 255 bytes of a file name, cut between characters.
TEST(TemporaryName, StaysWithinTheLongestFileName) {
    const std::string suffix = "abcdefgh";
    const struct {
        const char* name;
        std::string output;
        std::size_t want_size;
    } cases[] = {
        {"short", "in.klng", 1 + 7 + 10 + 8},
        {"236_bytes_fit", std::string(236, 'n'), 255},
        {"237_bytes_shortened", std::string(237, 'n'), 255},
        {"255_bytes_shortened", std::string(255, 'n'), 255},
        // 235 ASCII bytes and a 3-byte character: the character does not fit whole, and goes.
        {"no_half_character", std::string(235, 'n') + "\xE2\x82\xAC", 254},
    };
    for (const auto& c : cases) {
        const std::string got = temporary_name(c.output, suffix);
        EXPECT_EQ(got.size(), c.want_size) << c.name;
        EXPECT_EQ(got.substr(0, 1 + std::min<std::size_t>(c.output.size(), 235)),
                  "." + c.output.substr(0, std::min<std::size_t>(c.output.size(), 235)))
            << c.name;
        EXPECT_EQ(got.substr(got.size() - 18), ".tonecast-" + suffix) << c.name;
    }
}

}  // namespace
