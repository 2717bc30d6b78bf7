#pragma once
// IMA-ADPCM searched for the least noise. The standard coder (adpcm_encode) takes each sample's
// nearest code on its own; this coder searches the sequence of codes for the one whose decoding
// lies closest to the wave, in squared error, for the same decoder: one header word with
// predictor 0 and a start step index of the coder's choice, then the codes without a reset.
//
// The search is a beam: it keeps the kAdpcmSearchPaths code sequences of least error so far,
// moves each on by the few codes whose reconstructions lie nearest the next sample and by the
// largest code of their sign (the fastest climb of the step), merges paths of one step index whose
// predictors lie within a small fraction of the step of each other (the better survives), and
// keeps at most kAdpcmSearchPerIndex paths of one step index, so that paths with larger steps
// survive a quiet stretch and can follow the attack that ends it. Every step is the decoder's own
// arithmetic, so the error the search counts is the error the decoder makes. Ties go by a fixed
// order of error, step index and predictor, and the paths are offered in a fixed order: the codes
// are the same on every machine.

#include <cstddef>
#include <cstdint>
#include <functional>

// Paths kept between two samples.
inline constexpr std::size_t kAdpcmSearchPaths = 80;
// Paths of one step index kept between two samples.
inline constexpr std::size_t kAdpcmSearchPerIndex = 3;
// How often the search tells how far it has come, in samples.
inline constexpr std::size_t kAdpcmSearchTellSamples = 65536;

struct adpcm_search_result {
    std::int32_t start_index = 0;     // the step index decoding starts from, with predictor 0
    std::uint64_t squared_error = 0;  // the sum over the samples of (sample - decoded sample)^2
};

// Codes samples[0 ... count - 1] into codes[0 ... count - 1], one code (0 ... 15) per byte, for a
// decoder that starts from predictor 0 and the returned start index. The result's error is what
// that decoding makes, never more than the standard coder's (start index
// adpcm_find_start_index(0, samples[0]), then adpcm_encode): where the search finds no less, the
// codes are the standard coder's. `passed`, when given, hears how many samples the search has
// passed, every kAdpcmSearchTellSamples, for whoever shows a long search's progress.
adpcm_search_result adpcm_encode_searched(
    const std::int16_t* samples, std::size_t count, std::uint8_t* codes,
    const std::function<void(std::size_t passed)>& passed = nullptr);
