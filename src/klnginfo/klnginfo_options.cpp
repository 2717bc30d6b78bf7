/*
 * Fills klnginfo_options from the command line. The constructor registers each option name with
 * the cmdline base, saying whether it takes a value. on_option then receives each option and
 * on_operand each other argument. Plain assignment makes the last -r or -b win, and the last -w or
 * --svg file name stand. -h and --version print their text and end the process at once, so nothing
 * after them is read. chosen_listing is meant to be read only after the parse, once -r, -b, -w and
 * --svg are all known.
 */
#include "src/klnginfo/klnginfo_options.h"

#include <cstdlib>
#include <iostream>
#include <utility>

void klnginfo_print_version() {
    std::cout << "klnginfo Ver." << TONECAST_VERSION << std::endl
              << "Copyright (C) 2026 The tonecast developers" << std::endl;
}

void klnginfo_print_usage() {
    klnginfo_print_version();
    std::cout << std::endl
              << std::endl
              << "Usage:" << std::endl
              << "  klnginfo [option...] file.klng..." << std::endl
              << std::endl
              << "Checks each .klng file and prints a report of it." << std::endl
              << std::endl
              << "Options:" << std::endl
              << "  -b, --brief     one line per file: name, encoding, rate, samples, loop, verdict"
              << std::endl
              << "  -r, --report    the whole report (the default without -w and --svg)"
              << std::endl
              << "  -w filename     decode the samples to a WAV (.wav) or AIFF (.aif, .aiff) file"
              << std::endl
              << "  --svg filename  draw the wave and its loop seam as an SVG picture" << std::endl
              << "  -h, --help      display this help and exit" << std::endl
              << "  --version       print the version and exit" << std::endl
              << std::endl
              << "-w and --svg take exactly one input file. The last of -b and -r wins."
              << std::endl;
}

// true marks the two options that take a file name. Short and long spellings are registered
// separately and joined again in on_option.
klnginfo_options::klnginfo_options() {
    add_option("h", false);
    add_option("help", false);
    add_option("w", true);
    add_option("svg", true);
    add_option("r", false);
    add_option("report", false);
    add_option("b", false);
    add_option("brief", false);
    add_option("version", false);
}

klnginfo_options::listing klnginfo_options::chosen_listing() const {
    // Example: with only --svg out.svg, listed stays unasked and the result is nothing, so only
    // the picture is made; adding -r also prints the report.
    if (listed != listing::unasked) return listed;
    return wave_name.empty() && svg_name.empty() ? listing::report : listing::nothing;
}

void klnginfo_options::on_option(std::string name, std::string value) {
    if (name == "help" || name == "h") {
        on_help();
    } else if (name == "version") {
        on_version();
    } else if (name == "w") {
        wave_name = std::move(value);
    } else if (name == "svg") {
        svg_name = std::move(value);
    } else if (name == "r" || name == "report") {
        listed = listing::report;
    } else if (name == "b" || name == "brief") {
        listed = listing::brief;
    }
}

void klnginfo_options::on_operand(std::string operand) {
    input_files.push_back(std::move(operand));
}

void klnginfo_options::on_help() {
    klnginfo_print_usage();
    // std::exit ends the process from inside the parse, so later arguments are never read and
    // klnginfo_main never returns.
    std::exit(0);
}

void klnginfo_options::on_version() {
    klnginfo_print_version();
    std::exit(0);
}
