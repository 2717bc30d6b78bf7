// The page's way into the project (preset web): the functions its worker calls, beside the two
// command-line drivers and through the same code. The worker puts the bytes it is given into
// emscripten's in-memory file system under the file's own name, in the current folder, so that
// the conversion job and klnginfo read, name and write files exactly as the programs do; what
// they print is caught here and handed to the page whole.
//
// Every function is called from one thread, one call at a time; the texts and samples they
// leave behind stay valid until the next call of the same kind.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/klnginfo/decode.h"
#include "src/klnginfo/driver.h"
#include "src/klnginfo/klng_file.h"
#include "src/klnginfo/klnginfo_options.h"
#include "src/klnginfo/sample_rate.h"
#include "src/klnginfo/wave_writer.h"
#include "src/tonecast/convert_file.h"
#include "src/tonecast/converter_options.h"
#include "src/tonecast/driver.h"
#include "src/tonecast/mono_wave.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/OpenWaveFile.h"

namespace {

// What the last run printed on each stream.
std::string printed_out;
std::string printed_err;

// Sends standard output and standard error into strings while it lives.
class caught_output {
public:
    caught_output()
        : old_out_(std::cout.rdbuf(out_.rdbuf())), old_err_(std::cerr.rdbuf(err_.rdbuf())) {}
    ~caught_output() {
        std::cout.rdbuf(old_out_);
        std::cerr.rdbuf(old_err_);
        printed_out = out_.str();
        printed_err = err_.str();
    }
    caught_output(const caught_output&) = delete;
    caught_output& operator=(const caught_output&) = delete;

private:
    std::ostringstream out_;
    std::ostringstream err_;
    std::streambuf* old_out_;
    std::streambuf* old_err_;
};

std::string output_name;

// A wave for the page to play: 16-bit samples, the rate to play them at, and the loop as the
// target plays it.
std::vector<std::int16_t> wave_samples;
// samples pointer, sample count, looped (0 or 1), loop start, loop length (samples), rate (Hz)
double wave_fields[6];

const double* describe_wave(bool looped, std::uint64_t loop_start, std::uint64_t loop_length,
                            double rate) {
    wave_fields[0] = static_cast<double>(reinterpret_cast<std::uintptr_t>(wave_samples.data()));
    wave_fields[1] = static_cast<double>(wave_samples.size());
    wave_fields[2] = looped ? 1 : 0;
    wave_fields[3] = static_cast<double>(loop_start);
    wave_fields[4] = static_cast<double>(loop_length);
    wave_fields[5] = rate;
    return wave_fields;
}

// `tonecast OPTION -o OUTPUT INPUT`, the option parsed as the command line parses it.
void convert_as_tonecast(const char* option, const char* input, const std::string& output) {
    converter_options options;
    const char* const argv[] = {"tonecast", option};
    options.parse(2, argv);
    convert_file(input, output.c_str(), options);
}

}  // namespace

extern "C" {

// Converts the file `name` of the current folder in `encoding` ("adpcm", "pcm16" or "pcm8",
// the command line's long options) into the name the command line derives from it, as
// `tonecast --ENCODING NAME` does: the same checks, messages and bytes. Returns the exit status;
// -1 for an encoding of no other name.
int tonecast_web_convert(const char* name, const char* encoding) {
    const std::string option = std::string("--") + encoding;
    if (option != "--adpcm" && option != "--pcm16" && option != "--pcm8") return -1;
    const caught_output caught;
    return tonecast_guarded([name, &option] {
        output_name = derive_output_name(name);
        convert_as_tonecast(option.c_str(), name, output_name);
    });
}

// The output's name of the last conversion.
const char* tonecast_web_output_name() { return output_name.c_str(); }

// What the last run printed on standard output and on standard error.
const char* tonecast_web_stdout() { return printed_out.c_str(); }
const char* tonecast_web_stderr() { return printed_err.c_str(); }

// klnginfo on the file `name`: with `svg` empty, `klnginfo NAME` (the report); otherwise
// `klnginfo --svg SVG NAME` (the picture, written to `svg`). Returns the exit status.
int tonecast_web_inspect(const char* name, const char* svg) {
    klnginfo_options options;
    options.input_files.push_back(name);
    options.svg_name = svg;
    const caught_output caught;
    return klnginfo_run(options, klng::wave_format::wav);
}

// The .klng file `name` decoded as klnginfo decodes it, at the rate its timer gives the target
// (kTimerClock / timer); nullptr when the file does not pass klnginfo's checks. The result points
// at six numbers: where the samples are, how many, looped, loop start, loop length, rate.
const double* tonecast_web_decode_klng(const char* name) {
    try {
        const std::vector<std::uint8_t> bytes = klng::read_file(name);
        const klng::wave_info w = klng::parse(bytes.data(), bytes.size());
        wave_samples = klng::decode_samples(w, bytes.data());
        const double rate = static_cast<double>(klng::playback_millihertz(w.timer)) / 1000.0;
        return describe_wave(w.looped, w.loop_start, w.loop_length, rate);
    } catch (...) {
        return nullptr;
    }
}

// The sound file `name` as the conversion reads it (the same reader: 16-bit samples, its rate,
// its loop), before any alignment; nullptr when the conversion would refuse it as it stands.
const double* tonecast_web_decode_original(const char* name) {
    try {
        const std::unique_ptr<CWaveFile> in = OpenWaveFile(name);
        if (!in->IsSupported() || in->GetChannels() != 1) return nullptr;
        const CMonoWave wave(*in, name);
        wave_samples.assign(wave.samples.data(), wave.samples.data() + wave.length);
        return describe_wave(wave.loop, wave.loopstart,
                             wave.loop ? wave.length - wave.loopstart : wave.length, wave.rate);
    } catch (...) {
        return nullptr;
    }
}

// Converts a short looped sound made here and removes both files; returns the conversion's exit
// status (0). The worker calls it once, as the module loads. The browser runs a module's
// functions first as quickly compiled code and optimizes a function only once it has run a
// while, and a call that is running goes on in the code it started in: without this, the first
// file a person converts would run whole in the slow code, the resampling of a long sound
// included. After this short conversion, whose loop is not a whole number of words so that the
// whole wave is resampled, the reader, the resampler and the encoder are optimized before the
// first file comes.
int tonecast_web_warm_up() {
    const char* const input = "/tmp/tonecast-warm-up.wav";
    const std::string output = derive_output_name(input);
    constexpr std::size_t kLoopStart = 1000;
    constexpr std::size_t kLoopLength = 3003;
    klng::wave_info loop;
    loop.looped = true;
    loop.loop_start = kLoopStart;
    loop.loop_length = kLoopLength;
    std::vector<std::int16_t> samples(kLoopStart + kLoopLength);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sawtooth's steps: any sound does, but not silence.
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 16384) - 8192);
    }
    int status = 1;
    {
        const caught_output caught;
        status = tonecast_guarded([&] {
            klng::write_wave(input, klng::wave_format::wav, loop, samples, 48000);
            convert_as_tonecast("--adpcm", input, output);
        });
    }
    std::remove(input);
    std::remove(output.c_str());
    printed_out.clear();
    printed_err.clear();
    return status;
}

}  // extern "C"
