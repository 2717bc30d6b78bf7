#pragma once
// The in-memory mono wave that a conversion works on, and its loop alignment.
//
// Units: `length`, `loopstart` and every index count samples (one value each; the wave is
// mono). `align` is the number of samples in one 32-bit word of the chosen encoding: 4 for
// PCM8, 2 for PCM16, 8 for IMA-ADPCM.

#include <cstddef>
#include <cstdint>

#include "platform/progress.h"
#include "platform/sample_memory.h"

class CWaveFile;

// Room that a wave's buffer keeps past its samples for align_wave's padding (less than one word
// of at most 8 samples), so that padding does not move the whole buffer.
constexpr std::size_t kPadRoom = 8;

class CMonoWave {
public:
    CMonoWave() = default;
    // Reads the wave from `file`, open for reading, supported and mono. `name` is the input's
    // name for the messages of my_exception ("Invalid loop in ", "Invalid sample rate in ").
    // The buffer of a wave whose samples the file holds is filled through `memory`. `told`
    // hears the samples read, of those the header declares.
    CMonoWave(CWaveFile& file, const char* name, const fresh_memory& memory = fresh_memory(),
              const progress& told = progress());
    CMonoWave(const CMonoWave&) = delete;
    CMonoWave& operator=(const CMonoWave&) = delete;

    // Number of samples in the wave; for a looped wave also the loop end (exclusive).
    std::uint32_t length = 0;
    // The first `length` entries are the wave.
    sample_vector samples;
    // Hz; after alignment in general not a whole number.
    double rate = 0;
    bool loop = false;
    // First sample of the loop; 0 without a loop.
    std::uint32_t loopstart = 0;
};

// Makes the loop start and length (or, without a loop, the length) whole words of `align`
// samples, resampling the whole wave when the loop length is not; a resampling splits its work
// between the workers; `told` hears how much of the resampling is done (all of it at once when
// there is none).
void align_wave(CMonoWave& wave, std::uint32_t align, const workers& threads,
                const progress& told = progress());

// The rate that align_wave(wave, align) gives the wave, known before it runs: the loop's stretch
// to whole words alone changes it.
double aligned_rate(const CMonoWave& wave, std::uint32_t align);

// The loop start that align_wave(wave, align) gives the wave, known before it runs: for the
// explanation of a loop that starts too late for an encoding's record.
std::uint64_t aligned_loop_start(const CMonoWave& wave, std::uint32_t align);
