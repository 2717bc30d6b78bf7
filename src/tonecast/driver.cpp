#include "src/tonecast/driver.h"

#include <functional>
#include <iostream>
#include <new>

#include "platform/platform.h"
#include "src/tonecast/convert_file.h"
#include "src/tonecast/converter_options.h"
#include "src/tonecast/my_exception.h"
#include "src/tonecast/staged_output.h"
#include "wavefile/CWaveFileException.h"
#include "wavefile/strm.h"

std::string derive_output_name(const std::string& input) {
    // Only the last path component has an extension: a dot in a folder name ("take.1/sound")
    // must not send the output into another folder.
    const std::string::size_type slash = input.find_last_of("/\\");
    const std::string::size_type name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = input.find_last_of('.');
    if (dot == std::string::npos || dot < name_start) return input + ".klng";
    return input.substr(0, dot) + ".klng";
}

namespace {

// 1 when both last-write times are known and the output's is strictly later; -1 when either
// file cannot be queried; otherwise the sign of output time minus input time.
int compare_file_times(const std::string& input, const std::string& output) {
    platform::file_time in_time;
    platform::file_time out_time;
    if (!platform::last_write_time(input.c_str(), in_time)) return -1;
    if (!platform::last_write_time(output.c_str(), out_time)) return -1;
    if (out_time < in_time) return -1;
    return out_time > in_time ? 1 : 0;
}

void convert_all(const converter_options& options, output_batch& batch) {
    const run_inputs inputs(options.input_files);
    for (const std::string& input : options.input_files) {
        const std::string output =
            options.output_name.empty() ? derive_output_name(input) : options.output_name;
        batch.publish_before(input);
        // A waiting output counts with the time it was written, as if it stood under its name.
        if (options.update && compare_file_times(input, batch.current_file(output)) > 0) {
            if (options.verbose) std::cout << "tonecast: " << output << " is update." << std::endl;
            continue;
        }
        convert_file(input.c_str(), output.c_str(), options, inputs, batch);
    }
}

void run(int argc, const char* const* argv, const run_settings& settings) {
    converter_options options;
    options.parse(argc, argv);
    // The outputs reach the disk together and appear at the end of the run, or when they have
    // waited long; a failure first publishes those converted before it (the run stops there, they
    // stay), then reports.
    output_batch batch(settings.how, settings.longest_wait, settings.now);
    try {
        convert_all(options, batch);
    } catch (...) {
        batch.publish();
        throw;
    }
    batch.publish();
}

}  // namespace

int tonecast_guarded(const std::function<void()>& job) {
    try {
        job();
        return 0;
    } catch (const cmdline_exception& e) {
        std::cerr << "tonecast: " << e.what() << std::endl
                  << "Try 'tonecast --help' for more information." << std::endl;
    } catch (const my_exception& e) {
        std::cerr << "tonecast: " << e.what() << std::endl;
    } catch (const CWaveFileExceptionNotSupported& e) {
        std::cerr << "tonecast: Not supported file format " << e.filename << std::endl;
    } catch (const CWaveFileExceptionCannotOpen& e) {
        std::cerr << "tonecast: Cannot open " << e.filename << std::endl;
    } catch (const CWaveFileExceptionBadFormat& e) {
        std::cerr << "tonecast: Bad format " << e.filename << std::endl;
    } catch (const CWaveFileException& e) {
        std::cerr << "tonecast: Unexpected exception " << e.filename << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "tonecast: Unexpected exception" << std::endl
                  << " message:" << e.what() << std::endl;
    } catch (...) {
        // strm::failure among others: a short read outside a header parse.
        std::cerr << "tonecast: Unexpected exception" << std::endl;
    }
    return 1;
}

int tonecast_main(int argc, const char* const* argv) {
    return tonecast_main(argc, argv, run_settings());
}

int tonecast_main(int argc, const char* const* argv, const output_batch::flushing& how) {
    run_settings settings;
    settings.how = how;
    return tonecast_main(argc, argv, settings);
}

int tonecast_main(int argc, const char* const* argv, const run_settings& settings) {
    platform::open_closed_standard_streams();
    platform::keep_going_without_output();
    if (argc == 1) {
        print_usage();
        return 1;
    }
    return tonecast_guarded([argc, argv, &settings] { run(argc, argv, settings); });
}
