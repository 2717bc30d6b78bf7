#pragma once
// The three sample encoders. Each writes the 12-byte wave information record and then the
// wave's samples at the stream's position, inside the open "DATA" block. The wave must have been
// aligned for the same encoding.

#include <cstdint>

#include "platform/progress.h"
#include "wavefile/strm.h"

class CMonoWave;
class workers;

void write_pcm8(const CMonoWave& wave, strm::file& stream);
void write_pcm16(const CMonoWave& wave, strm::file& stream);

// Which coder finds the IMA-ADPCM codes: the standard one, each sample's nearest code on its own,
// or the search for the least noise (codec/ima_adpcm_search.h), slower. The same decoder reads
// both.
enum class adpcm_coder { standard, searched };

// The standard coder splits the wave between the workers (adpcm_encode_parallel); the bytes do
// not depend on them; `told` hears the samples coded as each round of pieces is written. The
// search runs on the calling thread and tells nothing.
void write_adpcm(const CMonoWave& wave, strm::file& stream, const workers& threads,
                 adpcm_coder coder = adpcm_coder::standard, const progress& told = progress());

// ---- for tests ------------------------------------------------------------------------------
// write_adpcm in pieces of at most `piece_samples` (a multiple of 8), to make the coder mend often
// on short waves.
void write_adpcm_with(const CMonoWave& wave, strm::file& stream, const workers& threads,
                      std::uint32_t piece_samples, const progress& told = progress());
