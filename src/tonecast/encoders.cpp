#include "src/tonecast/encoders.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "codec/ima_adpcm.h"
#include "codec/ima_adpcm_parallel.h"
#include "codec/ima_adpcm_search.h"
#include "container/wave_record.h"
#include "platform/workers.h"
#include "src/tonecast/mono_wave.h"

namespace {

// The low 16 bits of the integer part (truncated toward zero) of v. Exact for every finite
// double: fmod of a whole number by 65536 is computed without rounding, and no double is ever
// converted to an integer type it does not fit. Non-finite values give 0.
std::uint16_t low16_of_integer_part(double v) {
    if (!std::isfinite(v)) return 0;
    const double whole_mod = std::fmod(std::trunc(v), 65536.0);  // in (-65536, 65536)
    const auto k = static_cast<std::int32_t>(whole_mod);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(k) & 0xffffu);
}

// The 12-byte wave information record, its fields in the order they stand.
void write_record(strm::file& stream, const CMonoWave& wave, const container::encoding_info& e) {
    const std::uint32_t per_word = e.samples_per_word;
    assert(wave.loopstart % per_word == 0);
    assert((wave.length - wave.loopstart) % per_word == 0);
    assert(wave.samples.size() >= wave.length);
    // The job refuses a loop start whose word count does not fit the record's 16-bit field.
    assert(wave.loopstart <= e.largest_loop_start);
    const std::uint32_t looplen = wave.length - wave.loopstart;
    strm::write_u8(stream, e.code);
    strm::write_u8(stream, wave.loop ? 1 : 0);
    strm::write_le16(stream, low16_of_integer_part(wave.rate));
    strm::write_le16(
        stream, low16_of_integer_part(static_cast<double>(container::kTimerClock) / wave.rate));
    strm::write_le16(stream,
                     static_cast<std::uint16_t>(wave.loopstart / per_word + e.words_before));
    strm::write_le32(stream, looplen / per_word);
}

// s / 256 rounded to the nearest integer, halves away from zero, within -128 ... 127.
std::int8_t to_pcm8(std::int16_t s) {
    if (s >= 0) {
        const int r = (s + 128) >> 8;
        return static_cast<std::int8_t>(r > 127 ? 127 : r);
    }
    return static_cast<std::int8_t>(-((128 - s) >> 8));
}

// PCM8 bytes go out through one fixed buffer on the stack: no allocation while writing.
constexpr std::size_t kBufferBytes = 4096;

// The IMA-ADPCM data's header word: the decoder starts from predictor 0 and this step index.
void write_adpcm_header(strm::file& stream, std::int32_t start_index) {
    strm::write_le16(stream, 0);  // the initial predictor
    strm::write_u8(stream, static_cast<std::uint8_t>(start_index));
    strm::write_u8(stream, 0);
}

// The searched codes (one per byte) packed two to a byte, the earlier sample in the low four bits,
// through the same fixed buffer as PCM8.
void write_searched_codes(const CMonoWave& wave, strm::file& stream, const progress& told) {
    std::vector<std::uint8_t> codes(wave.length);
    const auto passed = [&](std::size_t samples) { told.tell(samples, wave.length); };
    const adpcm_search_result found =
        adpcm_encode_searched(wave.samples.data(), wave.length, codes.data(),
                              told.followed() ? passed : std::function<void(std::size_t)>());
    write_adpcm_header(stream, found.start_index);
    unsigned char buffer[kBufferBytes];
    std::size_t filled = 0;
    for (std::uint32_t i = 0; i < wave.length; i += 2) {
        buffer[filled++] = static_cast<unsigned char>(codes[i] | codes[i + 1] << 4);
        if (filled == kBufferBytes) {
            strm::write_bytes(stream, buffer, filled);
            filled = 0;
        }
    }
    if (filled > 0) strm::write_bytes(stream, buffer, filled);
}

}  // namespace

void write_pcm8(const CMonoWave& wave, strm::file& stream) {
    write_record(stream, wave, container::kEncodings[container::kPcm8]);
    unsigned char buffer[kBufferBytes];
    std::size_t filled = 0;
    for (std::uint32_t i = 0; i < wave.length; ++i) {
        buffer[filled++] = static_cast<unsigned char>(to_pcm8(wave.samples[i]));
        if (filled == kBufferBytes) {
            strm::write_bytes(stream, buffer, filled);
            filled = 0;
        }
    }
    if (filled > 0) strm::write_bytes(stream, buffer, filled);
}

void write_pcm16(const CMonoWave& wave, strm::file& stream) {
    write_record(stream, wave, container::kEncodings[container::kPcm16]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (std::uint32_t i = 0; i < wave.length; ++i) {
        strm::write_le16(stream, static_cast<std::uint16_t>(wave.samples[i]));
    }
#else
    // The buffer already holds little-endian 16-bit values: one write, straight from it.
    strm::write_bytes(stream, wave.samples.data(), std::size_t{wave.length} * sizeof(std::int16_t));
#endif
}

void write_adpcm(const CMonoWave& wave, strm::file& stream, const workers& threads,
                 adpcm_coder coder, const progress& told) {
    if (coder == adpcm_coder::searched) {
        write_record(stream, wave, container::kEncodings[container::kAdpcm]);
        write_searched_codes(wave, stream, told);
        return;
    }
    write_adpcm_with(wave, stream, threads, kAdpcmPieceSamples, told);
}

void write_adpcm_with(const CMonoWave& wave, strm::file& stream, const workers& threads,
                      std::uint32_t piece_samples, const progress& told) {
    write_record(stream, wave, container::kEncodings[container::kAdpcm]);

    // The first sample is both the target of the start-index search and the first one coded;
    // an empty wave searches from 0.
    const std::int16_t first = wave.length > 0 ? wave.samples[0] : std::int16_t{0};
    adpcm_state state;
    state.predictor = 0;
    state.step_index = adpcm_find_start_index(0, first);
    write_adpcm_header(stream, state.step_index);

    // The state runs through the whole wave: the loop start needs no reset, it begins a word.
    adpcm_tasks tasks;
    tasks.workers = threads.count();
    tasks.run = [&threads](unsigned n, const std::function<void(unsigned)>& task) {
        threads.run(n, task);
    };
    // Two samples a byte.
    std::uint64_t written = 0;
    adpcm_encode_parallel(wave.samples.data(), wave.length, state, tasks, piece_samples,
                          [&](const unsigned char* bytes, std::size_t size) {
                              strm::write_bytes(stream, bytes, size);
                              written += size;
                              told.tell(2 * written, wave.length);
                          });
}
