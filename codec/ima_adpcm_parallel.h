#pragma once
// IMA-ADPCM coding of a long wave on several workers, with the bytes of one coder running through
// it from its first sample to its last.
//
// Each code depends on the state the code before left, so the wave cannot simply be cut up and
// its parts coded at once. This coder guesses instead, and mends what the guesses got wrong. The
// words it uses:
//
// - piece: consecutive samples coded by one coder in one lane (adpcm_encode_lanes); a group is
//   the kAdpcmLanes pieces that one task codes side by side.
// - round: the next pieces of the wave, as many as the workers' groups hold, all of one length;
//   a round's codes are handed on before the next round starts, so memory stays bounded.
// - true state: the state that one coder running through the wave holds before a sample.
// - guess: predictor 0, step index 0, the state every piece but the round's first is first coded
//   from (the round's first starts from the true state, which the round before left).
// - checkpoint: a piece's state before every kAdpcmCheckpointSamples of its samples, kept from its
//   first coding.
// - meet: two coders that hold the same state before the same sample make the same codes from
//   there on.
// - mend: code a piece again from the end of the piece before it, up to the first checkpoint
//   where the new coding meets the first one (or to the piece's end).
// - pass: one mending, on all workers at once, of every piece whose last coding began from
//   another state than the end the piece before has now.
// - settled: each piece's last coding began from the true state; the round's bytes are then
//   those of one coder. Pieces still unsettled after the passes are mended one after another.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/ima_adpcm.h"

// How the coder runs its tasks; it starts no thread of its own. run(n, task) calls task(0) ...
// task(n - 1), each once, perhaps at once on other threads, and returns when every call has
// returned; n is never more than `workers`. Without `run` the tasks go one after another on the
// calling thread.
struct adpcm_tasks {
    unsigned workers = 1;
    std::function<void(unsigned n, const std::function<void(unsigned)>& task)> run;
};

// The longest piece, and the shortest worth its guess: on loud noise a coder from a wrong state
// takes some 30,000 samples to meet the true one.
constexpr std::uint32_t kAdpcmPieceSamples = std::uint32_t{1} << 16;

// Samples between two checkpoints.
constexpr std::uint32_t kAdpcmCheckpointSamples = 1024;

// Codes samples[0 ... count - 1] (count a multiple of 8) from `state`, which it leaves as
// adpcm_encode_packed would, and hands the packed codes on in order, two to a byte with the
// earlier sample in the low four bits, to put(bytes, size), in parts of any size. Pieces are at
// most `piece_samples` long (a multiple of 8 up to 2^24; tests take short ones to mend often),
// and a wave shorter than two pieces is coded by one coder. The bytes are the same for every
// number of workers and every piece size.
void adpcm_encode_parallel(
    const std::int16_t* samples, std::size_t count, adpcm_state& state, const adpcm_tasks& tasks,
    std::uint32_t piece_samples,
    const std::function<void(const unsigned char* bytes, std::size_t size)>& put);
