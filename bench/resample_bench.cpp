// The resampler, in output samples per second: the literal formula (sinc_interpolate called for
// every output, as the alignment describes it) beside the shipped resample_wave_in_place and each
// instruction set's kernels, from a copy and in place, on one and on two threads. All of them
// produce the same bits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "resample/resample.h"
#include "platform/workers.h"

namespace {

// A loop of 47 samples stretched to 48, as the IMA-ADPCM alignment does, over a wave of 64K.
constexpr std::uint32_t kLength = 1 << 16;
constexpr std::uint32_t kLoopStart = kLength - 47 * 100;
constexpr std::uint32_t kNewLength = static_cast<std::uint32_t>(std::uint64_t{kLength} * 48 / 47);

std::vector<std::int16_t> test_wave() {
    std::vector<std::int16_t> wave(kLength);
    std::uint32_t lcg = 1;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        const double noise = static_cast<double>(lcg >> 20) - 2048.0;
        const double tone = 12000.0 * std::sin(static_cast<double>(i) * 0.0627);
        wave[i] = static_cast<std::int16_t>(std::lround(tone + noise));
    }
    return wave;
}

void BM_ResampleLiteral(benchmark::State& state) {
    const std::vector<std::int16_t> samples = test_wave();
    std::vector<std::int16_t> out(kNewLength);
    const double step = 1.0 / (static_cast<double>(kNewLength) / static_cast<double>(kLength));
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kNewLength; ++i) {
            out[i] = sinc_interpolate(samples.data(), i * step, kLength, kLoopStart);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNewLength);
    state.SetLabel("items = output samples");
}
BENCHMARK(BM_ResampleLiteral)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleVariant(benchmark::State& state) {
    const auto isa = static_cast<instruction_set>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    if (!instruction_set_supported(isa)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    const std::vector<std::int16_t> samples = test_wave();
    std::vector<std::int16_t> out(kNewLength);
    for (auto _ : state) {
        resample_wave_with(samples.data(), kLength, kLoopStart, out.data(), kNewLength, isa,
                           workers(threads));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kNewLength);
    state.SetLabel(instruction_set_name(isa));
}
BENCHMARK(BM_ResampleVariant)
    ->ArgNames({"isa", "threads"})
    ->ArgsProduct({{static_cast<int>(instruction_set::portable),
                    static_cast<int>(instruction_set::avx2),
                    static_cast<int>(instruction_set::avx512)},
                   {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the converter runs: the widest variant, threads by the wave's length, in the wave's
// buffer, which holds the new length.
void BM_ResampleShipped(benchmark::State& state) {
    const std::vector<std::int16_t> samples = test_wave();
    std::vector<std::int16_t> wave(kNewLength);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(samples.begin(), samples.end(), wave.begin());
        state.ResumeTiming();
        resample_wave_in_place(wave.data(), kLength, kLoopStart, kNewLength,
                               workers::of_machine());
        benchmark::DoNotOptimize(wave.data());
    }
    state.SetItemsProcessed(state.iterations() * kNewLength);
    state.SetLabel(instruction_set_name(widest_instruction_set()));
}
BENCHMARK(BM_ResampleShipped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resampling that a loop stretched by a few samples asks for on a 1M-sample wave, by each
// instruction set on one and on two threads: in the wave's own buffer (in place, as the converter
// does it), and for comparison from a copy into a buffer of its own.
void BM_ResampleGrownByFive(benchmark::State& state) {
    const auto isa = static_cast<instruction_set>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const bool in_place = state.range(2) != 0;
    if (!instruction_set_supported(isa)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    constexpr std::uint32_t kLong = 1 << 20;
    std::vector<std::int16_t> samples(kLong);
    const std::vector<std::int16_t> part = test_wave();
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = part[i % part.size()];
    std::vector<std::int16_t> wave(kLong + 5);
    for (auto _ : state) {
        if (in_place) {
            state.PauseTiming();
            std::copy(samples.begin(), samples.end(), wave.begin());
            state.ResumeTiming();
            resample_wave_in_place_with(wave.data(), kLong, 1000, kLong + 5, isa,
                                        workers(threads));
        } else {
            resample_wave_with(samples.data(), kLong, 1000, wave.data(), kLong + 5, isa,
                               workers(threads));
        }
        benchmark::DoNotOptimize(wave.data());
    }
    state.SetItemsProcessed(state.iterations() * (kLong + 5));
    state.SetLabel(std::string(instruction_set_name(isa)) + (in_place ? ", in place" : ", copy"));
}
BENCHMARK(BM_ResampleGrownByFive)
    ->ArgNames({"isa", "threads", "in_place"})
    ->ArgsProduct({{static_cast<int>(instruction_set::portable),
                    static_cast<int>(instruction_set::avx2),
                    static_cast<int>(instruction_set::avx512)},
                   {1, 2},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
