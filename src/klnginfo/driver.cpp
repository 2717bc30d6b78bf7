#include "src/klnginfo/driver.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "src/klnginfo/decode.h"
#include "src/klnginfo/failure.h"
#include "src/klnginfo/klng_file.h"
#include "src/klnginfo/klnginfo_options.h"
#include "src/klnginfo/report.h"
#include "src/klnginfo/sample_rate.h"
#include "src/klnginfo/svg_picture.h"
#include "src/klnginfo/wave_writer.h"
#include "wavefile/CWaveFileException.h"
#include "wavefile/strm.h"

namespace {

void write_text_file(const std::string& path, const std::string& text) {
    strm::file out(std::fopen(path.c_str(), "wb"));
    if (!out.is_open()) throw klnginfo_failure("Cannot open " + path + " for writing.");
    strm::write_bytes(out, text.data(), text.size());
    strm::close(out);
    if (out.failed()) {
        std::remove(path.c_str());
        throw klnginfo_failure("Cannot write " + path + ".");
    }
}

// What went wrong, asked inside a catch block: the error line's text after "klnginfo: ",
// which for a fault of the .klng file itself comes after the file's name.
struct failure {
    std::string text;
    bool in_file = false;
};

failure current_failure() {
    failure f;
    try {
        throw;
    } catch (const klng::error& e) {
        f.text = std::string(e.what()) + " (at offset " + std::to_string(e.offset()) + ")";
        f.in_file = true;
    } catch (const klnginfo_failure& e) {
        f.text = e.what();
    } catch (const CWaveFileExceptionCannotOpen& e) {
        f.text = "Cannot open " + e.filename + " for writing.";
    } catch (const CWaveFileException& e) {
        f.text = "Unexpected exception " + e.filename;
    } catch (const std::exception& e) {
        f.text = std::string("Unexpected exception\n message:") + e.what();
    } catch (...) {
        f.text = "Unexpected exception";
    }
    return f;
}

// Prints the error line of the exception being handled; returns its text.
std::string report_failure(const std::string& input) {
    const failure f = current_failure();
    std::cerr << "klnginfo: " << (f.in_file ? input + ": " : "") << f.text << std::endl;
    return f.text;
}

// Verifies one file, lists it as asked and writes its outputs. False after printing the error
// line of the first failure.
bool inspect(const std::string& input, const klnginfo_options& options, klng::wave_format format) {
    const klnginfo_options::listing listing = options.chosen_listing();
    std::vector<std::uint8_t> bytes;
    klng::wave_info w;
    std::vector<std::int16_t> samples;
    try {
        bytes = klng::read_file(input.c_str());
        w = klng::parse(bytes.data(), bytes.size());
        samples = klng::decode_samples(w, bytes.data());
    } catch (...) {
        std::string verdict = report_failure(input);
        // The brief line stays one line: a two-line message joins at its break.
        const std::size_t cut = verdict.find('\n');
        if (cut != std::string::npos) verdict.erase(cut, 1);
        if (listing == klnginfo_options::listing::brief) {
            std::cout << klng::format_brief_failure(input, verdict) << std::flush;
        }
        return false;
    }
    if (listing == klnginfo_options::listing::report) {
        std::cout << klng::format_report(input, w, samples) << std::flush;
    } else if (listing == klnginfo_options::listing::brief) {
        std::cout << klng::format_brief(input, w) << std::flush;
    }
    try {
        const double rate = klng::choose_rate(w.rate_field, w.timer).rate;
        if (!options.wave_name.empty()) {
            std::cout << "decode " << input << " to " << options.wave_name << std::endl;
            klng::write_wave(options.wave_name, format, w, samples, rate);
        }
        if (!options.svg_name.empty()) {
            std::cout << "draw " << input << " to " << options.svg_name << std::endl;
            write_text_file(options.svg_name, klng::draw_svg(input, w, samples, rate));
        }
    } catch (...) {
        report_failure(input);
        return false;
    }
    return true;
}

}  // namespace

int klnginfo_main(int argc, const char* const* argv) {
    if (argc == 1) {
        klnginfo_print_usage();
        return 1;
    }
    klnginfo_options options;
    klng::wave_format format = klng::wave_format::wav;
    try {
        options.parse(argc, argv);
        // One output file holds one wave.
        if ((!options.wave_name.empty() || !options.svg_name.empty()) &&
            options.input_files.size() != 1) {
            throw cmdline_exception("-w and --svg take exactly one input file");
        }
        if (!options.wave_name.empty() && !klng::wave_format_for(options.wave_name, format)) {
            throw cmdline_exception("cannot tell the format of '" + options.wave_name +
                                    "': -w writes .wav, .aif or .aiff files");
        }
    } catch (const cmdline_exception& e) {
        std::cerr << "klnginfo: " << e.what() << std::endl
                  << "Try 'klnginfo --help' for more information." << std::endl;
        return 1;
    }
    return klnginfo_run(options, format);
}

int klnginfo_run(const klnginfo_options& options, klng::wave_format format) {
    // Every file is looked at, so that one run checks a whole folder; any failure makes the
    // exit status 1.
    int status = 0;
    for (const std::string& input : options.input_files) {
        if (!inspect(input, options, format)) status = 1;
    }
    return status;
}
