// The page's way into the project (preset web): the functions its worker calls, beside the two
// command-line drivers and through the same code. The worker puts the bytes it is given into
// emscripten's in-memory file system under the file's own name, in the current folder, so that
// the conversion job and klnginfo read, name and write files exactly as the programs do; what
// they print is caught here and handed to the page whole.
//
// Every function is called from one thread, one call at a time; the texts and samples they
// leave behind stay valid until the next call of the same kind.

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/wave_record.h"
#include "platform/progress.h"
#include "platform/workers.h"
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
#include "src/tonecast/my_exception.h"
#include "wavefile/CAiffFile.h"
#include "wavefile/CWavFile.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/CWaveFileException.h"
#include "wavefile/OpenWaveFile.h"

// Hands the worker how far the conversion under way has come, a fraction from 0 to 1: worker.js
// sets Module.tonecastProgress to pass it on to the page while the conversion still runs.
EM_JS(void, tell_worker_progress, (double fraction), {
    if (Module.tonecastProgress) Module.tonecastProgress(fraction);
});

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

// The signal-to-noise ratio of the last conversion, in dB: its output decoded as klnginfo decodes
// it against the wave the job coded (the input aligned as the job aligns it, so that a stretched
// loop is measured against the stretched wave); NaN when there is none or the wave is silent.
double last_snr = std::numeric_limits<double>::quiet_NaN();

void describe_conversion(const char* input, const std::string& output, const CMonoWave& wave,
                         const klng::wave_info& w, std::uint32_t per_word);

double snr_of(const char* input, const std::string& output, const progress& told) {
    const std::vector<std::uint8_t> bytes = klng::read_file(output.c_str());
    const klng::wave_info w = klng::parse(bytes.data(), bytes.size());
    const std::vector<std::int16_t> decoded = klng::decode_samples(w, bytes.data());
    const std::unique_ptr<CWaveFile> in = OpenWaveFile(input);
    CMonoWave wave(*in, input, fresh_memory(), told.part(0, 0.2));
    const std::uint32_t per_word = w.encoding == 0 ? 4 : w.encoding == 1 ? 2 : 8;
    describe_conversion(input, output, wave, w, per_word);
    align_wave(wave, per_word, workers::of_machine(), told.part(0.2, 1));
    if (decoded.size() != wave.length) return std::numeric_limits<double>::quiet_NaN();
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const double x = wave.samples[i];
        signal += x * x;
        noise += (x - decoded[i]) * (x - decoded[i]);
    }
    if (signal == 0) return std::numeric_limits<double>::quiet_NaN();
    return noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(signal / noise);
}

// `tonecast OPTION -o OUTPUT INPUT`, the option parsed as the command line parses it; `told`
// hears how far it has come.
void convert_as_tonecast(const char* option, const char* input, const std::string& output,
                         const progress& told = progress()) {
    converter_options options;
    const char* const argv[] = {"tonecast", option};
    options.parse(2, argv);
    convert_file(input, output.c_str(), options, told);
}

// What the page says beside a refusal: what it means, then a command that is the way out (or
// none); and of a converted file, what the conversion could not take whole.
std::string explanation;
std::string explanation_command;
// Whether the refusal is of a sound of several channels, which the page offers to mix to mono.
bool explanation_offers_mix = false;
std::string input_note;

// 1234567 as "1,234,567".
std::string with_commas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string hz(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

const container::encoding_info& encoding_named(const std::string& encoding) {
    if (encoding == "pcm8") return container::kEncodings[container::kPcm8];
    if (encoding == "pcm16") return container::kEncodings[container::kPcm16];
    return container::kEncodings[container::kAdpcm];
}

// Of a file the reader gave up on part of the way.
constexpr const char* kUnreadable =
    "The file ends early or could not be read whole. Save it again from a sound editor.";

void explain(std::string text, std::string command = std::string()) {
    explanation = std::move(text);
    explanation_command = std::move(command);
}

// The rates the record's timer holds (container::timer_holds): kTimerClock / 65535.x up to
// kTimerClock.
std::string timer_range() {
    const double lowest = static_cast<double>(container::kTimerClock) / 65536.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", lowest);
    return std::string("above ") + text + " Hz (" + with_commas(container::kTimerClock) +
           " / 65,536) up to " + with_commas(container::kTimerClock) + " Hz";
}

// Whether the file `name` holds a .klng file that klnginfo's checks pass.
bool holds_klng(const char* name) {
    try {
        const std::vector<std::uint8_t> bytes = klng::read_file(name);
        klng::parse(bytes.data(), bytes.size());
        return true;
    } catch (...) {
        return false;
    }
}

// Finds why the conversion of `name` in `encoding` refused the file, by the checks the conversion
// makes, in its order, on the file's own facts.
void explain_refusal(const char* name, const container::encoding_info& e) {
    explain("");
    explanation_offers_mix = false;
    const std::string input = name;
    // A .klng is known by its bytes under any name: a renamed one is no damaged sound either.
    const bool klng_file = holds_klng(name);
    if (klng_file || derive_output_name(input) == input) {
        if (klng_file) {
            explain(input +
                        " is a .klng file, what tonecast writes, not a sound to convert. "
                        "klnginfo reports on it and writes its sound back into a WAV:",
                    "klnginfo -w sound.wav " + input);
        } else {
            explain(
                "The file's name ends in .klng, the name tonecast gives its output. Rename "
                "it to end in .wav or .aiff.");
        }
        return;
    }
    std::unique_ptr<CWaveFile> in;
    try {
        in = OpenWaveFile(name);
    } catch (const CWaveFileExceptionNotSupported&) {
    } catch (const CWaveFileExceptionBadFormat&) {
        explain(
            "The file's header is damaged: a chunk or a field of it does not hold together. "
            "Save the sound again from a sound editor.");
        return;
    } catch (...) {
        explain(kUnreadable);
        return;
    }
    if (!in || !in->IsSupported()) {
        explain(
            "tonecast reads uncompressed WAV and AIFF (and AIFF-C) files with integer samples "
            "of 8 to 32 bits or floating-point samples of 32 or 64 bits; this file is none of "
            "them. Save the sound as a 16-bit WAV in a sound editor, or with sox:",
            "sox in.file -b 16 out.wav");
        return;
    }
    if (in->GetChannels() < 1) {
        explain("The header gives " + std::to_string(in->GetChannels()) +
                " channels, which no sound has. Save the sound again from a sound editor.");
        return;
    }
    if (in->GetChannels() != 1) {
        explanation_offers_mix = true;
        explain("The sound has " + std::to_string(in->GetChannels()) +
                    " channels; the target plays mono sounds. Mix it down to mono in a sound "
                    "editor, or with sox:",
                "sox in.wav out.wav remix -");
        return;
    }
    const double rate = in->GetSampleRate();
    try {
        const CMonoWave wave(*in, name);
        const double written = aligned_rate(wave, e.samples_per_word);
        if (!container::timer_holds(written)) {
            explain("The target's timer plays rates " + timer_range() + "; this sound would " +
                        "be written at " + hz(written) + " Hz" +
                        (written != wave.rate ? " (its " + hz(wave.rate) +
                                                    " Hz, raised by its loop's stretch to "
                                                    "whole words)"
                                              : std::string()) +
                        ". Resample it in a sound editor, or with sox:",
                    "sox in.wav -r 32000 out.wav");
            return;
        }
        const std::uint64_t start = aligned_loop_start(wave, e.samples_per_word);
        if (start > e.largest_loop_start) {
            std::string limits;
            for (const container::encoding_info& other : container::kEncodings) {
                if (!limits.empty()) limits += ", ";
                limits += std::string(other.name) + " " + with_commas(other.largest_loop_start);
            }
            explain(std::string("In ") + e.name + " the loop can start no later than sample " +
                    with_commas(e.largest_loop_start) + " (the record counts the loop start in " +
                    "words of " + std::to_string(e.samples_per_word) + " samples, at most " +
                    with_commas(container::kLoopStartFieldMax) + "); this loop starts at sample " +
                    with_commas(start) + " once aligned to whole words. The latest starts by " +
                    "encoding: " + limits + ". Start the loop earlier, shorten the sound " +
                    "before it, or choose another encoding.");
            return;
        }
    } catch (const my_exception&) {
        if (!(rate >= 1.0 && rate < 4294967296.0)) {
            explain("The header gives a sample rate of " + hz(rate) + " Hz, which no sound has. " +
                    "Save the sound again from a sound editor.");
        } else {
            explain("The loop (samples " + std::to_string(in->GetLoopStart()) + " to " +
                    std::to_string(in->GetLoopEnd()) + " of the " +
                    with_commas(static_cast<std::uint32_t>(in->GetSampleFrames())) +
                    " the header declares) is empty or starts outside the sound. Set its start "
                    "and end again in a sound editor, or remove the loop.");
        }
        return;
    } catch (...) {
        explain(kUnreadable);
        return;
    }
}

// What the conversion of `name` could not take whole: the samples the file holds against those
// its header declares (up to the loop end of a looped sound).
void note_input(const char* name) {
    input_note.clear();
    try {
        const std::unique_ptr<CWaveFile> in = OpenWaveFile(name);
        const std::uint64_t declared = static_cast<std::uint32_t>(in->GetSampleFrames());
        std::uint64_t wanted = declared;
        if (in->HasLoop() && in->GetLoopEnd() >= 0 &&
            static_cast<std::uint64_t>(in->GetLoopEnd()) < wanted) {
            wanted = static_cast<std::uint64_t>(in->GetLoopEnd());
        }
        const CMonoWave wave(*in, name);
        if (wave.length == 0) {
            input_note = "0 samples: the file holds no sound" +
                         (wanted > 0 ? ", though its header declares " + with_commas(wanted)
                                     : std::string()) +
                         "; the .klng holds none.";
        } else if (wave.length < wanted) {
            input_note = "The file ends before the " + with_commas(wanted) +
                         " samples its header declares" +
                         (wanted < declared ? " up to the loop's end" : "") + ": converted the " +
                         with_commas(wave.length) + " it holds.";
        }
    } catch (...) {
        // Converted, so read once already: nothing to add.
    }
}

// --- What the conversion did, for the file's line ----------------------------------------------

// Of the last conversion, one fact a line, "label<TAB>value": the sizes, the duration, the rates
// and the pitch change, the loop; empty when unknown. The page lays them out as they stand.
std::string conversion_facts;

std::uint64_t file_size(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return 0;
    std::uint64_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long at = std::ftell(f);
        if (at > 0) size = static_cast<std::uint64_t>(at);
    }
    std::fclose(f);
    return size;
}

// 22050 as "22,050", 22106.848 as "22,106.848": whole rates without decimals.
std::string hz_with_commas(double rate) {
    const double whole = std::floor(rate);
    std::string text = with_commas(static_cast<std::uint64_t>(whole));
    const std::string fraction = hz(rate - whole);  // "0.xyz", rounded to thousandths
    if (fraction == "1.000") return with_commas(static_cast<std::uint64_t>(whole) + 1);
    if (fraction != "0.000") text += fraction.substr(1);
    return text;
}

std::string seconds(std::uint64_t samples, double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(samples) / rate);
    return text;
}

// "1000–3204": a loop's first and last sample.
std::string loop_span(std::uint64_t start, std::uint64_t length) {
    return std::to_string(start) + "\u2013" + std::to_string(start + length - 1);
}

// `wave` is the input as the job read it, before alignment; `w` the record the job wrote. The
// alignment stretches a loop to whole words by resampling the wave and raises the rate by the
// same factor, which keeps the pitch; the record then stores that rate as whole Hz and as the
// timer's ticks per sample, truncated, and the target plays at kTimerClock / ticks. The pitch
// moves by what the timer gives against the aligned rate, in cents (1200 a doubling).
void describe_conversion(const char* input, const std::string& output, const CMonoWave& wave,
                         const klng::wave_info& w, std::uint32_t per_word) {
    const double aligned = aligned_rate(wave, per_word);
    const double played = static_cast<double>(klng::playback_millihertz(w.timer)) / 1000.0;
    const double field = klng::choose_rate(w.rate_field, w.timer).rate;
    std::string facts;
    facts += "Size\t" + with_commas(file_size(input)) + " bytes \u2192 " +
             with_commas(file_size(output.c_str())) + " bytes\n";
    facts += "Duration\t" + seconds(wave.length, wave.rate) + " \u2192 " +
             seconds(w.samples, played) + " as the target plays it\n";
    facts += "Rate\t" + hz_with_commas(wave.rate) + " Hz \u2192 " + hz_with_commas(field) +
             " Hz in the record \u2192 " + hz_with_commas(played) + " Hz played";
    const double cents = 1200.0 * std::log2(played / aligned);
    char pitch[64];
    std::snprintf(pitch, sizeof pitch, "%+.1f cents", cents);
    if (std::string(pitch) == "-0.0 cents") std::snprintf(pitch, sizeof pitch, "+0.0 cents");
    facts += std::string(", pitch ") + pitch;
    if (aligned != wave.rate) {
        facts += " (the wave resampled to " + hz_with_commas(aligned) +
                 " Hz to make its loop whole words, which keeps the pitch)";
    }
    facts += "\n";
    if (wave.loop) {
        facts += "Loop\tsamples " + loop_span(wave.loopstart, wave.length - wave.loopstart) +
                 " \u2192 " + loop_span(w.loop_start, w.loop_length) + "\n";
    } else {
        facts += "Loop\tnone\n";
    }
    conversion_facts = facts;
}

// --- Mix to mono ------------------------------------------------------------------------------

// The name of the mono file the last mix wrote, and why it could not, when it could not.
std::string mono_name;
std::string mix_failure;

// The mean of a frame's `channels` samples: their sum divided by their count, rounded to the
// nearest whole value, halves away from zero (1.5 → 2, −1.5 → −2, 0.5 → 1), so that the mix of a
// sound's negation is the negation of its mix. The mean of 16-bit values is a 16-bit value.
std::int16_t mean_of_frame(const std::int16_t* frame, std::uint32_t channels) {
    std::int64_t sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) sum += frame[c];
    const std::int64_t n = channels;
    const std::int64_t magnitude = ((sum < 0 ? -sum : sum) * 2 + n) / (2 * n);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

// Reads every channel of `name` as 16-bit samples (the reader the conversion uses), averages
// each frame's, and writes the mono sound as a 16-bit file of the input's own kind ("NAME-mono"
// with .wav for a WAV, .aiff for an AIFF, which keeps a rate of a fraction of Hz) with the
// input's rate, loop and base note. The frames the file holds are mixed, every one of them.
void mix_to_mono(const char* name) {
    const std::unique_ptr<CWaveFile> in = OpenWaveFile(name);
    if (!in->IsSupported()) throw CWaveFileExceptionNotSupported(name);
    const std::int32_t count = in->GetChannels();
    if (count < 2) throw std::runtime_error("the sound is mono already");
    const auto channels = static_cast<std::uint32_t>(count);
    std::vector<std::int16_t> mono;
    // Whole frames at a time, some 64K samples of them in memory (one frame at least, of up to
    // 65,535 channels): neither the file's claim of its length nor its channel count is a
    // measure of the memory to take.
    const std::uint32_t frames_at_once = std::max<std::uint32_t>(1, 65536 / channels);
    std::vector<std::int16_t> block(std::size_t{frames_at_once} * channels);
    for (;;) {
        const std::uint32_t got =
            in->ReadSamples16(block.data(), static_cast<std::uint32_t>(block.size()));
        const std::uint32_t frames = got / channels;
        if (mono.size() + frames > klng::kMaxSamples) throw std::length_error("too long");
        for (std::uint32_t f = 0; f < frames; ++f) {
            mono.push_back(mean_of_frame(block.data() + std::size_t{f} * channels, channels));
        }
        if (got < block.size()) break;
    }
    const bool aiff = std::string(in->GetFormatName()) != "WAVE";
    std::string base = derive_output_name(name);
    base.resize(base.size() - 5);  // without ".klng"
    mono_name = base + "-mono" + (aiff ? ".aiff" : ".wav");
    std::unique_ptr<CWaveFile> out;
    if (aiff) {
        out = std::make_unique<CAiffFile>();
        out->SetSampleFrames(static_cast<std::int32_t>(mono.size()));
    } else {
        out = std::make_unique<CWavFile>();
    }
    if (!out->SetSampleRate(in->GetSampleRate())) throw std::runtime_error("rate");
    out->SetBitsPerSample(16);
    out->SetChannels(1);
    out->SetBaseNote(in->GetBaseNote());
    if (in->HasLoop()) out->SetLoop(in->GetLoopStart(), in->GetLoopEnd());
    out->Open(mono_name.c_str(), CWaveFile::MODE_WRITE);
    try {
        klng::write_samples(*out, mono);
    } catch (...) {
        out->Close();
        std::remove(mono_name.c_str());
        throw;
    }
    out->Close();
}

}  // namespace

extern "C" {

// Converts the file `name` of the current folder in `encoding` ("adpcm", "pcm16" or "pcm8", the
// command line's long options, or "adpcm-best", its --best) into the name the command line
// derives from it, as `tonecast --ENCODING NAME` does: the same checks, messages and bytes.
// Returns the exit status; -1 for an encoding of no other name.
int tonecast_web_convert(const char* name, const char* encoding) {
    const std::string chosen = encoding;
    const std::string option = chosen == "adpcm-best" ? "--best" : "--" + chosen;
    if (option != "--adpcm" && option != "--best" && option != "--pcm16" && option != "--pcm8") {
        return -1;
    }
    last_snr = std::numeric_limits<double>::quiet_NaN();
    conversion_facts.clear();
    const caught_output caught;
    // The measure of the noise reads and aligns the wave once more: some 40 % of the whole.
    const progress told(tell_worker_progress);
    const int status = tonecast_guarded([name, &option, &told] {
        output_name = derive_output_name(name);
        convert_as_tonecast(option.c_str(), name, output_name, told.part(0, 0.6));
    });
    if (status == 0) {
        try {
            last_snr = snr_of(name, output_name, told.part(0.6, 1));
        } catch (...) {
            // The conversion stands; only its measure is missing.
        }
    }
    return status;
}

// Why the conversion of the file `name` in `encoding` (as tonecast_web_convert takes it) refused
// it: what that means and the way out, in words, with the numbers the checks use; empty when no
// explanation fits. The command that is the way out, when there is one, comes from
// tonecast_web_explanation_command.
const char* tonecast_web_explain(const char* name, const char* encoding) {
    explain_refusal(name, encoding_named(encoding));
    return explanation.c_str();
}
const char* tonecast_web_explanation_command() { return explanation_command.c_str(); }
// 1 when the last refusal explained is of a sound of several channels, which mix_to_mono takes.
int tonecast_web_explanation_offers_mix() { return explanation_offers_mix ? 1 : 0; }

// Of a file converted: what the conversion could not take whole (a file that ends before the
// samples its header declares, or holds none), in words; empty when nothing.
const char* tonecast_web_input_note(const char* name) {
    note_input(name);
    return input_note.c_str();
}

// The signal-to-noise ratio (dB) of the last conversion's output against the wave it coded;
// NaN when unknown or the wave is silent, infinity when the output is exact.
double tonecast_web_snr() { return last_snr; }

// What the last conversion did, one fact a line as "label<TAB>value": the sizes before and after,
// the duration, the rate read, stored and played with the pitch change, the loop before and after;
// empty when the conversion failed.
const char* tonecast_web_facts() { return conversion_facts.c_str(); }

// 1 when the file `name` is a .klng file rather than a sound to convert: it bears the name tonecast
// gives its output, or its bytes hold the container's header and record. Such a file is opened
// with klnginfo, not converted.
int tonecast_web_is_klng(const char* name) {
    return derive_output_name(name) == name || holds_klng(name) ? 1 : 0;
}

// Mixes the sound file `name` of two or more channels down to one (mix_to_mono: each frame's
// mean, halves away from zero) into a file of the current folder, whose name
// tonecast_web_mono_name gives; the caller converts that as any other. Returns 0, or 1 when the
// file cannot be read or written, with why in tonecast_web_mix_failure.
int tonecast_web_mix_to_mono(const char* name) {
    mono_name.clear();
    mix_failure.clear();
    try {
        mix_to_mono(name);
        return 0;
    } catch (const std::length_error&) {
        mix_failure = "the mono sound would be longer than a WAV file holds";
    } catch (const std::exception&) {
        mix_failure = "the sound's channels could not be read or the mono file written";
    } catch (...) {
        mix_failure = "the sound's channels could not be read or the mono file written";
    }
    mono_name.clear();
    return 1;
}
const char* tonecast_web_mono_name() { return mono_name.c_str(); }
const char* tonecast_web_mix_failure() { return mix_failure.c_str(); }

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
