#include "src/tonecast/convert_file.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "container/file_block.h"
#include "container/wave_record.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "src/tonecast/encoders.h"
#include "src/tonecast/mono_wave.h"
#include "src/tonecast/my_exception.h"
#include "src/tonecast/staged_output.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/CWaveFileException.h"
#include "wavefile/OpenWaveFile.h"
#include "wavefile/strm.h"

namespace {

// The row of the options' encoding. The command line only ever sets a known code; anything else
// is the default, IMA-ADPCM.
const container::encoding_info& encoding_of(const converter_options& options) {
    const container::encoding_info* known =
        container::find_encoding(static_cast<std::uint32_t>(options.encoding));
    return known ? *known : container::kEncodings[container::kAdpcm];
}

// The shares of a conversion's time that its progress gives each stage: reading the samples
// first, then aligning and coding them in proportion to their work per sample. Resampling (200
// taps a sample) costs some four times the standard coder; writing PCM, or the searched coder
// (which tells nothing as it goes), is taken as the standard coder's cost.
constexpr double kReadShare = 0.1;
constexpr double kResampleWork = 4;
constexpr double kCodeWork = 1;

void write_container(CMonoWave& wave, const container::encoding_info& e, adpcm_coder coder,
                     strm::file& out, const char* output, const workers& threads,
                     const progress& told) {
    const file_header header(container::kFileTag, container::kVersion, 1, out);
    const file_block block(container::kDataTag, out);
    const double resample = aligned_rate(wave, e.samples_per_word) != wave.rate ? kResampleWork : 0;
    const double aligned = resample / (resample + kCodeWork);
    align_wave(wave, e.samples_per_word, threads, told.part(0, aligned));
    // The loop start is a whole word now; its word count must fit the record's 16-bit field.
    if (wave.loopstart > e.largest_loop_start) fail("Loop start position is too large. ", output);
    const progress coding = told.part(aligned, 1);
    switch (e.code) {
        case container::kPcm8: write_pcm8(wave, out); break;
        case container::kPcm16: write_pcm16(wave, out); break;
        default: write_adpcm(wave, out, threads, coder, coding); break;
    }
    coding.tell(1, 1);
}

}  // namespace

run_inputs::run_inputs(const std::vector<std::string>& names) : names_(names) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        platform::file_id id;
        if (platform::identify(names_[i].c_str(), id)) ids_.emplace_back(id, i);
    }
    std::sort(ids_.begin(), ids_.end());
}

const std::string* run_inputs::same_file_as(const char* path) const {
    platform::file_id id;
    if (ids_.empty() || !platform::identify(path, id)) return nullptr;
    const auto first =
        std::lower_bound(ids_.begin(), ids_.end(), std::make_pair(id, std::size_t{0}));
    return first != ids_.end() && first->first == id ? &names_[first->second] : nullptr;
}

void convert_file(const char* input, const char* output, const converter_options& options,
                  const progress& told) {
    output_batch batch;
    try {
        convert_file(input, output, options, run_inputs({input}), batch, told);
    } catch (...) {
        batch.publish();
        throw;
    }
    batch.publish();
}

void convert_file(const char* input, const char* output, const converter_options& options,
                  const run_inputs& inputs, output_batch& batch, const progress& told) {
    // Only a regular file is read: a folder has no samples, and a named pipe would be opened twice
    // (format detection, then the reader) and wait for ever for its gone writer the second time.
    if (!platform::is_regular_file(input)) throw CWaveFileExceptionCannotOpen(input);
    const std::unique_ptr<CWaveFile> in = OpenWaveFile(input);
    if (!in->IsSupported()) fail("Not supported file format ", input);
    if (in->GetChannels() != 1) fail("Not mono file ", input);
    // Replacing the output below would destroy an input: this one before a single sample is
    // read, or one that a later conversion of the run reads.
    if (const std::string* overwritten = inputs.same_file_as(output)) {
        fail("Input and output are the same file ", overwritten->c_str());
    }

    // The threads this conversion may use, for the parts that split their work.
    const workers threads = workers::of_machine();
    auto wave =
        std::make_unique<CMonoWave>(*in, input, fresh_memory(threads), told.part(0, kReadShare));
    const container::encoding_info& e = encoding_of(options);
    // The timer is judged on the rate that will be written, which the loop's stretch may raise.
    if (!container::timer_holds(aligned_rate(*wave, e.samples_per_word))) {
        fail("Invalid sample rate in ", input);
    }
    // The output appears whole or not at all: written beside its name, renamed over it once the
    // batch has flushed it to the disk.
    staged_output out(output, batch);
    if (!out.open()) fail("Cannot open ", output, " for writing.");
    try {
        std::cout << "convert " << input << " to " << output << std::endl;
        const adpcm_coder coder = options.best ? adpcm_coder::searched : adpcm_coder::standard;
        write_container(*wave, e, coder, out.stream(), output, threads, told.part(kReadShare, 1));
        staged_output::outcome done = out.commit();
        if (done == staged_output::outcome::again) {
            // No room for the file beside the output: the same conversion once more, from the
            // input read again (alignment changed the wave), into the scratch copy that is then
            // written in place.
            wave.reset();
            const std::unique_ptr<CWaveFile> again = OpenWaveFile(input);
            wave = std::make_unique<CMonoWave>(*again, input, fresh_memory(threads));
            // Its progress was told once: this second pass tells nothing.
            write_container(*wave, e, coder, out.stream(), output, threads, progress());
            done = out.commit();
        }
        if (done != staged_output::outcome::done) fail("Cannot write ", output, ".");
    } catch (...) {
        out.discard();
        throw;
    }
}
