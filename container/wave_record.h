#pragma once
// The wave information record that opens the "DATA" block, and the three sample encodings it
// names: what the converter writes and klnginfo reads back, stated once for both.
//
// Units: a *word* is 32 bits of sample data; a *sample* is one value of the mono wave.

#include <cstdint>

namespace container {

// Encoding codes, as the command line selects them and the record stores them.
enum : std::uint8_t { kPcm8 = 0, kPcm16 = 1, kAdpcm = 2 };

struct encoding_info {
    std::uint8_t code;
    // Samples in one word: loop start and loop length are whole words of them.
    std::uint32_t samples_per_word;
    // Words of sample data before the first sample (IMA-ADPCM's header word), which the loop
    // start field counts too.
    std::uint32_t words_before;
    const char* name;
    // The last sample at which a loop may start: the loop start field is 16 bits wide and
    // counts words, the words before the samples included.
    std::uint32_t largest_loop_start;
};

constexpr std::uint32_t kLoopStartFieldMax = 0xFFFF;

constexpr encoding_info make_encoding(std::uint8_t code, std::uint32_t samples_per_word,
                                      std::uint32_t words_before, const char* name) {
    return {code, samples_per_word, words_before, name,
            (kLoopStartFieldMax - words_before) * samples_per_word};
}

// Indexed by code.
inline constexpr encoding_info kEncodings[] = {
    make_encoding(kPcm8, 4, 0, "PCM8"),
    make_encoding(kPcm16, 2, 0, "PCM16"),
    make_encoding(kAdpcm, 8, 1, "IMA-ADPCM"),
};
static_assert(kEncodings[kPcm8].largest_loop_start == 262140);
static_assert(kEncodings[kAdpcm].largest_loop_start == 524272);

// The row of an encoding code; nullptr for a code no encoding has.
constexpr const encoding_info* find_encoding(std::uint32_t code) {
    return code < sizeof kEncodings / sizeof kEncodings[0] ? &kEncodings[code] : nullptr;
}

// The record: its size and the offset of each field from its first byte. All fields are
// little-endian.
constexpr std::uint32_t kRecordSize = 12;
constexpr std::uint32_t kEncodingField = 0;    // 1 byte: the code
constexpr std::uint32_t kLoopFlagField = 1;    // 1 byte: 1 when the wave loops, else 0
constexpr std::uint32_t kRateField = 2;        // 2 bytes: the rate's whole Hz, low 16 bits
constexpr std::uint32_t kTimerField = 4;       // 2 bytes: kTimerClock / rate, low 16 bits
constexpr std::uint32_t kLoopStartField = 6;   // 2 bytes: words before the loop's first sample
constexpr std::uint32_t kLoopLengthField = 8;  // 4 bytes: the loop's words

// The target's playback timer runs at this many Hz; the record holds its ticks per sample, and
// the target plays at kTimerClock / timer.
constexpr std::uint32_t kTimerClock = 16756991;

// True when the record's 16-bit timer holds a rate's ticks per sample, kTimerClock / rate
// truncated, as a number from 1 to 65535: from about 255.7 Hz up to kTimerClock Hz. Outside, the
// stored low 16 bits would play at another rate, or at none.
constexpr bool timer_holds(double rate) {
    const double ticks = static_cast<double>(kTimerClock) / rate;
    return ticks >= 1.0 && ticks < 65536.0;
}

}  // namespace container
