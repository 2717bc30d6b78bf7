// The PCM8 and IMA-ADPCM writers, in samples per second, writing through their 4096-byte buffer
// into a temporary file that is rewound for every pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "src/tonecast/encoders.h"
#include "src/tonecast/mono_wave.h"
#include "platform/workers.h"
#include "wavefile/strm.h"

namespace {

// 1,048,576 samples a pass.
constexpr std::uint32_t kLength = 1 << 20;

// Tone plus noise: lcg >> 20 is 0 ... 4095, so the noise is -2048 ... 2047 on a tone of ±12000,
// and every sum (at most 14047 in size) fits int16.
void fill(CMonoWave& wave) {
    wave.samples.resize(kLength);
    std::uint32_t lcg = 1;
    for (std::size_t i = 0; i < kLength; ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        const double noise = static_cast<double>(lcg >> 20) - 2048.0;
        const double tone = 12000.0 * std::sin(static_cast<double>(i) * 0.0627);
        wave.samples[i] = static_cast<std::int16_t>(std::lround(tone + noise));
    }
    wave.length = kLength;
    wave.rate = 22050;
}

// The wave and the temporary file are made once, before the timed loop, so only the writer's work
// is counted.
void run(benchmark::State& state, void (*writer)(const CMonoWave&, strm::file&)) {
    CMonoWave wave;
    fill(wave);
    strm::file out(std::tmpfile());
    if (!out.is_open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (auto _ : state) {
        // Each pass writes from the start again, over the same bytes, instead of growing the file.
        std::rewind(out.get());
        writer(wave, out);
    }
    state.SetItemsProcessed(state.iterations() * kLength);
    state.SetLabel("items = samples");
}

void BM_WritePcm8(benchmark::State& state) { run(state, write_pcm8); }
void BM_WriteAdpcm(benchmark::State& state) {
    // The lambda captures nothing, so it converts to the plain function pointer that run takes.
    run(state, [](const CMonoWave& wave, strm::file& out) {
        write_adpcm(wave, out, workers::of_machine());
    });
}
void BM_WritePcm16(benchmark::State& state) { run(state, write_pcm16); }
BENCHMARK(BM_WritePcm8);
BENCHMARK(BM_WriteAdpcm);
BENCHMARK(BM_WritePcm16);

}  // namespace
