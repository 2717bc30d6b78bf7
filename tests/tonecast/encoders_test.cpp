#include "src/tonecast/encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/ima_adpcm.h"
#include "codec/ima_adpcm_parallel.h"
#include "container/wave_record.h"
#include "platform/workers.h"
#include "src/tonecast/mono_wave.h"
#include "tests/resample/sinc_reference.h"
#include "tests/support/temp_file.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/OpenWaveFile.h"
#include "wavefile/strm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Writer = void (*)(const CMonoWave&, strm::file&);

Bytes encode(const std::function<void(const CMonoWave&, strm::file&)>& writer,
             const CMonoWave& wave) {
    strm::file out(std::tmpfile());
    EXPECT_TRUE(out.is_open());
    writer(wave, out);
    std::fflush(out.get());
    std::rewind(out.get());
    Bytes bytes;
    for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get())) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// The wave is neither copied nor moved; it lives on the heap for the test's expression.
std::unique_ptr<CMonoWave> make_wave(std::vector<std::int16_t> samples, double rate,
                                     bool loop = false, std::uint32_t loopstart = 0) {
    auto wave = std::make_unique<CMonoWave>();
    wave->length = static_cast<std::uint32_t>(samples.size());
    wave->samples.assign(samples.begin(), samples.end());
    wave->rate = rate;
    wave->loop = loop;
    wave->loopstart = loopstart;
    return wave;
}

// write_adpcm on the machine's workers, as the job runs it.
void write_adpcm_here(const CMonoWave& wave, strm::file& out) {
    write_adpcm(wave, out, workers::of_machine());
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    if (from + count > bytes.size()) return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST(Encoders, Pcm16FourSamples) {
    const Bytes bytes = encode(write_pcm16, *make_wave({1, -2, 0x1234, -32768}, 32000));
    const Bytes expected = {0x01, 0x00, 0x00, 0x7D, 0x0B, 0x02, 0x00, 0x00, 0x02, 0x00,
                            0x00, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80};
    EXPECT_EQ(bytes, expected);
}

TEST(Encoders, AdpcmSixteenSamplesStartingAt100AndMinus100) {
    std::vector<std::int16_t> samples(16, 0);
    samples[0] = 100;
    samples[1] = -100;
    const Bytes bytes = encode(write_adpcm_here, *make_wave(samples, 32000));
    ASSERT_EQ(bytes.size(), 12u + 4 + 8);
    EXPECT_EQ(slice(bytes, 0, 12),
              (Bytes{0x02, 0x00, 0x00, 0x7D, 0x0B, 0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(slice(bytes, 12, 4), (Bytes{0x00, 0x00, 0x18, 0x00}));  // start index 24
    EXPECT_EQ(bytes[16], 0xF5);  // codes 5, then 15 in the high half
}

TEST(Encoders, AdpcmOfSilenceIsZeros) {
    const Bytes bytes =
        encode(write_adpcm_here, *make_wave(std::vector<std::int16_t>(16, 0), 32000));
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(slice(bytes, 12, 12), Bytes(12, 0));
}

TEST(Encoders, EmptyWaveWritesRecordAndHeaderWordOnly) {
    const Bytes bytes = encode(write_adpcm_here, *make_wave({}, 32000));
    const Bytes expected = {0x02, 0x00, 0x00, 0x7D, 0x0B, 0x02, 0x01, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(encode(write_pcm8, *make_wave({}, 32000)).size(), 12u);
    EXPECT_EQ(encode(write_pcm16, *make_wave({}, 32000)).size(), 12u);
}

struct LoopCase {
    const char* name;
    Writer writer;
    std::uint8_t code;
    std::uint32_t length;
    std::uint32_t loopstart;
    std::uint16_t start_field;
    std::uint32_t length_field;
    std::size_t data_bytes;
    friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
};

class EncoderLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EncoderLoop, LoopFieldsCountWords) {
    const LoopCase& c = GetParam();
    const Bytes bytes = encode(
        c.writer, *make_wave(std::vector<std::int16_t>(c.length, 0), 22050, true, c.loopstart));
    ASSERT_EQ(bytes.size(), 12 + c.data_bytes);
    EXPECT_EQ(bytes[0], c.code);
    EXPECT_EQ(bytes[1], 1);  // loops
    EXPECT_EQ(slice(bytes, 6, 6), (Bytes{static_cast<std::uint8_t>(c.start_field & 0xff),
                                         static_cast<std::uint8_t>(c.start_field >> 8),
                                         static_cast<std::uint8_t>(c.length_field & 0xff),
                                         static_cast<std::uint8_t>(c.length_field >> 8 & 0xff),
                                         static_cast<std::uint8_t>(c.length_field >> 16 & 0xff),
                                         static_cast<std::uint8_t>(c.length_field >> 24)}));
}

const LoopCase kLoopCases[] = {
    {"adpcm_976_1024", write_adpcm_here, 2, 1024, 976, 123, 6, 4 + 512},
    {"pcm8_8_24", write_pcm8, 0, 24, 8, 2, 4, 24},
    {"pcm16_8_24", write_pcm16, 1, 24, 8, 4, 8, 48},
    {"adpcm_at_field_limit", write_adpcm_here, 2, 524280, 524272, 65535, 1, 4 + 262140},
};
INSTANTIATE_TEST_SUITE_P(Loops, EncoderLoop, ::testing::ValuesIn(kLoopCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Encoders, RateAndTimerKeepTheLowSixteenBits) {
    const struct {
        double rate;
        std::uint16_t rate_field;
        std::uint16_t timer;
    } cases[] = {
        {8000, 8000, 2094},
        {11025, 11025, 1519},
        {22050, 22050, 759},
        {32000, 32000, 523},
        {44100, 44100, 379},
        {48000, 48000, 349},
        {255, 255, 177},                      // 65713 ticks
        {32000 * (48.0 / 47.0), 32680, 512},  // 32680.85 Hz after a 47 -> 48 loop stretch
        {65536, 0, 255},
        {70000, 4464, 239},
        {1, 1, 45311},              // 16756991 ticks
        {34359738360.0, 65528, 0},  // 2^32 - 1 Hz stretched eightfold
    };
    for (const auto& c : cases) {
        const Bytes bytes = encode(write_pcm16, *make_wave({}, c.rate));
        EXPECT_EQ(slice(bytes, 2, 4), (Bytes{static_cast<std::uint8_t>(c.rate_field & 0xff),
                                             static_cast<std::uint8_t>(c.rate_field >> 8),
                                             static_cast<std::uint8_t>(c.timer & 0xff),
                                             static_cast<std::uint8_t>(c.timer >> 8)}))
            << c.rate;
    }
}

TEST(Encoders, Pcm8RoundsHalvesAwayFromZeroWithinRange) {
    const struct {
        std::int16_t sample;
        std::int8_t byte;
    } cases[] = {
        {0, 0},         {127, 0},       {128, 1},       {-127, 0},    {-128, -1},   {383, 1},
        {384, 2},       {-383, -1},     {-384, -2},     {32639, 127}, {32640, 127}, {32767, 127},
        {-32639, -127}, {-32640, -128}, {-32768, -128}, {-1, 0},
    };
    std::vector<std::int16_t> samples;
    for (const auto& c : cases) samples.push_back(c.sample);
    const Bytes bytes = encode(write_pcm8, *make_wave(samples, 22050));
    ASSERT_EQ(bytes.size(), 12 + samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<std::int8_t>(bytes[12 + i]), cases[i].byte) << cases[i].sample;
    }
}

std::vector<std::int16_t> test_signal(std::size_t n) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::int16_t>(
            std::lround(10000 * std::sin(static_cast<double>(i) * 0.006) +
                        3000 * std::sin(static_cast<double>(i) * 0.0011)));
    }
    return out;
}

class EncoderBuffer : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EncoderBuffer, Pcm8DataIsEverySampleOnce) {
    const std::vector<std::int16_t> samples = test_signal(GetParam());
    const Bytes bytes = encode(write_pcm8, *make_wave(samples, 22050));
    ASSERT_EQ(bytes.size(), 12 + samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double expected = std::min(127.0, std::round(samples[i] / 256.0));
        ASSERT_EQ(static_cast<std::int8_t>(bytes[12 + i]), expected) << i;
    }
}

TEST_P(EncoderBuffer, AdpcmDecodesBackToTheSignal) {
    const std::size_t n = GetParam() * 2;  // the same byte counts: two samples per byte
    const std::vector<std::int16_t> samples = test_signal(n);
    const Bytes bytes = encode(write_adpcm_here, *make_wave(samples, 22050));
    ASSERT_EQ(bytes.size(), 12 + 4 + n / 2);
    adpcm_state state;
    state.predictor = static_cast<std::int16_t>(bytes[12] | bytes[13] << 8);
    state.step_index = bytes[14];
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t byte = bytes[16 + i / 2];
        const auto code = static_cast<std::uint8_t>(i % 2 == 0 ? byte & 0x0f : byte >> 4);
        const int error = std::abs(adpcm_decode(code, state) - samples[i]);
        if (error > worst) worst = error;
    }
    EXPECT_LT(worst, 300);  // a lost or repeated buffer would throw the decoder far off
}

// Around the 4096-byte buffer: one short, exactly full, one word over, several buffers.
INSTANTIATE_TEST_SUITE_P(Lengths, EncoderBuffer,
                         ::testing::Values(std::size_t{4092}, std::size_t{4096}, std::size_t{4100},
                                           std::size_t{12300}));

// The coded wave split into pieces, coded side by side on threads, is the coded wave: one
// adpcm_encode after another from the first sample to the last, whatever the threads, the piece
// size, how soon (or whether) a piece's guessed coder comes to agree with the true one, and
// whether the piece before it did.
TEST(Encoders, AdpcmOnThreadsIsOneCoderThroughTheWave) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> full_scale(-32768, 32767);
    const std::size_t kPiece = 1024;
    const struct {
        const char* name;
        std::function<std::int16_t(std::size_t)> sample;
    } signals[] = {
        // Full-scale noise: coders from different states seldom meet within a piece, so most
        // pieces are coded again from their start.
        {"noise", [&](std::size_t) { return static_cast<std::int16_t>(full_scale(random)); }},
        // A quiet tone: they meet within a few hundred samples, inside the first checkpoint
        // or a later one.
        {"tone",
         [](std::size_t i) {
             return static_cast<std::int16_t>(std::lround(3000 * std::sin(0.05 * double(i))));
         }},
        // Silence: the guess is already the true state, nothing is coded again.
        {"silence", [](std::size_t) { return std::int16_t{0}; }},
        // Full-scale square wave: the predictor's clamp and the step index's top.
        {"square",
         [](std::size_t i) { return static_cast<std::int16_t>(i / 37 % 2 ? 32767 : -32768); }},
        // Bursts of noise in a tone: some pieces meet their true coder early, some late, some
        // never, so a mending may start from a wrong state and have to be done again.
        {"bursts",
         [&](std::size_t i) {
             if (i % 3000 < 1400) return static_cast<std::int16_t>(full_scale(random));
             return static_cast<std::int16_t>(std::lround(3000 * std::sin(0.05 * double(i))));
         }},
    };
    // Empty; one word; fewer pieces than lanes; more than one thread's lanes; several rounds
    // and a rest after them.
    const std::size_t lengths[] = {0, 8, 3 * kPiece + 8, 20 * kPiece + 520, 100 * kPiece + 264};
    for (const auto& signal : signals) {
        for (const std::size_t length : lengths) {
            std::vector<std::int16_t> samples(length);
            for (std::size_t i = 0; i < length; ++i) samples[i] = signal.sample(i);
            const auto wave = make_wave(samples, 22050);

            // The reference: the record, the header word, then adpcm_encode sample by sample.
            const Bytes expected = encode(
                [](const CMonoWave& w, strm::file& out) {
                    write_adpcm_with(w, out, workers(1), kAdpcmPieceSamples);
                },
                *wave);
            ASSERT_EQ(expected.size(), 16 + length / 2);
            adpcm_state state;
            state.step_index = length > 0 ? adpcm_find_start_index(0, samples[0]) : 0;
            ASSERT_EQ(expected[14], state.step_index);
            for (std::size_t i = 0; i < length; i += 2) {
                const std::uint8_t low = adpcm_encode(samples[i], state);
                const std::uint8_t high = adpcm_encode(samples[i + 1], state);
                ASSERT_EQ(expected[16 + i / 2], low | high << 4) << signal.name << " " << i;
            }

            for (const unsigned threads : {1u, 2u, 3u}) {
                for (const std::uint32_t piece : {1024u, 2048u}) {
                    const Bytes bytes = encode(
                        [&](const CMonoWave& w, strm::file& out) {
                            write_adpcm_with(w, out, workers(threads), piece);
                        },
                        *wave);
                    EXPECT_EQ(bytes, expected) << signal.name << ", " << length << " samples, "
                                               << threads << " threads, pieces of " << piece;
                }
            }
        }
    }
}

// A long looped wave as a conversion runs it, by the program's own choices: its resampling split
// between the workers (in the wave's own buffer where the kernels allow it), its coding in pieces
// of kAdpcmPieceSamples on them. The bytes are those of the literal formula and of one
// adpcm_encode after another. Long enough for both to split under every build, the sanitizers'
// included.
TEST(Encoders, LongLoopedWaveOnWorkersIsTheLiteralConversion) {
    constexpr std::uint32_t kLength = 140005;
    constexpr std::uint32_t kLoopStart = 1000;  // a loop of 139005 samples, 3 short of whole words
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(-20000, 20000);
    std::vector<std::int16_t> source(kLength);
    for (std::uint32_t i = 0; i < kLength; ++i) {
        source[i] = static_cast<std::int16_t>(value(random) + (i / 40 % 2 ? 9000 : -9000));
    }
    const auto wave = make_wave(source, 44100, true, kLoopStart);
    const workers threads(4);
    align_wave(*wave, 8, threads);
    ASSERT_EQ(wave->length, 140008u);  // 140005 + 140005 * 3 / 139005, nothing to pad
    ASSERT_EQ(wave->loopstart, kLoopStart);
    ASSERT_GE(threads.for_items(wave->length, 16384).count(), 2u);
    ASSERT_GE(wave->length / kAdpcmPieceSamples, 2u);

    const std::vector<std::int16_t> literal = test::literal_resample(source, kLoopStart, 140008);
    ASSERT_TRUE(std::equal(literal.begin(), literal.end(), wave->samples.begin()));
    const Bytes bytes = encode(
        [&threads](const CMonoWave& w, strm::file& out) { write_adpcm(w, out, threads); }, *wave);
    ASSERT_EQ(bytes.size(), 12u + 4 + literal.size() / 2);
    adpcm_state state;
    state.step_index = adpcm_find_start_index(0, literal[0]);
    EXPECT_EQ(bytes[14], state.step_index);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < literal.size(); i += 2) {
        const std::uint8_t low = adpcm_encode(literal[i], state);
        const std::uint8_t high = adpcm_encode(literal[i + 1], state);
        if (bytes[16 + i / 2] != (low | high << 4)) ++differ;
    }
    EXPECT_EQ(differ, 0u);
}

// The squared error between the wave's samples and the decoding of an IMA-ADPCM writer's data
// (after the 12-byte record: the header word, then the packed codes).
std::uint64_t adpcm_data_error(const CMonoWave& wave, const Bytes& bytes) {
    EXPECT_EQ(bytes.size(), 12 + 4 + std::size_t{wave.length} / 2);
    if (bytes.size() != 12 + 4 + std::size_t{wave.length} / 2) return UINT64_MAX;
    EXPECT_EQ(bytes[12] | bytes[13], 0);  // the initial predictor
    adpcm_state state{0, bytes[14]};
    std::uint64_t error = 0;
    for (std::uint32_t i = 0; i < wave.length; ++i) {
        const auto code = static_cast<std::uint8_t>(bytes[16 + i / 2] >> (i % 2 * 4) & 15);
        const std::int64_t e = std::int64_t{wave.samples[i]} - adpcm_decode(code, state);
        error += static_cast<std::uint64_t>(e * e);
    }
    return error;
}

// Every input of the fuzzers' committed corpora that converts, aligned as the job aligns it: the
// searched coder's data decodes with no more error than the standard coder's. The corpora hold
// the odd inputs (clipping, one sample, loops that stretch, extreme rates) that hand-made waves
// miss.
TEST(Encoders, SearchedAdpcmNeverWorseOnTheFuzzCorpora) {
    namespace fs = std::filesystem;
    const fs::path corpora = fs::path(TONECAST_TEST_DATA) / ".." / ".." / "fuzz" / "corpus";
    // The convert corpus' first byte picks the encoding; the reader corpus is whole files.
    const struct {
        const char* name;
        std::size_t skip;
    } sets[] = {{"convert", 1}, {"reader", 0}};
    const workers threads = workers::of_machine();
    const test::TempDir dir;
    const std::string input = dir.file("in.wav");
    int converted = 0;
    for (const auto& set : sets) {
        for (const auto& entry : fs::directory_iterator(corpora / set.name)) {
            const Bytes bytes = test::read_file(entry.path().string());
            if (bytes.size() <= set.skip) continue;
            test::write_file(
                input, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(set.skip), bytes.end()));
            std::unique_ptr<CMonoWave> read;
            try {
                const std::unique_ptr<CWaveFile> in = OpenWaveFile(input.c_str());
                if (!in->IsSupported() || in->GetChannels() != 1) continue;
                read = std::make_unique<CMonoWave>(*in, input.c_str());
                align_wave(*read, 8, threads);
            } catch (...) {
                continue;  // not convertible
            }
            const CMonoWave& wave = *read;
            // What the job refuses after alignment.
            const container::encoding_info& e = container::kEncodings[container::kAdpcm];
            if (wave.loopstart > e.largest_loop_start || !container::timer_holds(wave.rate)) {
                continue;
            }
            const auto write_searched = [&threads](const CMonoWave& w, strm::file& out) {
                write_adpcm(w, out, threads, adpcm_coder::searched);
            };
            const std::uint64_t standard = adpcm_data_error(wave, encode(write_adpcm_here, wave));
            const std::uint64_t searched = adpcm_data_error(wave, encode(write_searched, wave));
            EXPECT_LE(searched, standard) << entry.path();
            ++converted;
        }
    }
    EXPECT_GT(converted, 20);  // the corpora were found and hold convertible inputs
}

}  // namespace
