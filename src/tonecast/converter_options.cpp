/*
 * Registers the command-line switches with the cmdline parser, then records each parsed option and
 * operand in the options' fields. The encoding switches all write one field, so when several are
 * given the last one wins. -h prints the usage and ends the process during the parse.
 */
#include "src/tonecast/converter_options.h"

#include <cstdlib>
#include <iostream>
#include <utility>

void print_usage() {
    std::cout << "tonecast Ver." << TONECAST_VERSION << std::endl
              << "Copyright (C) 2026 The tonecast developers" << std::endl
              << std::endl
              << std::endl
              << "Usage:" << std::endl
              << "  tonecast [option...] file..." << std::endl
              << std::endl
              << "Options:" << std::endl
              << "  -s, --pcm16   PCM16" << std::endl
              << "  -c, --pcm8    PCM8" << std::endl
              << "  -a, --adpcm   IMA-ADPCM[default]" << std::endl
              << "  -b, --best    IMA-ADPCM with the least noise (slower)" << std::endl
              << "  -o filename   specify output filename" << std::endl
              << "  -v, --verbose explain what is being done" << std::endl
              << "  -u, --update  update only when input file is newer than output file"
              << std::endl
              << "  -h, --help    display this help and exit" << std::endl;
}

// Only -o is registered as taking a value; every other switch is a plain flag.
converter_options::converter_options() {
    for (const char* name : {"s", "pcm16", "c", "pcm8", "a", "adpcm", "b", "best", "h", "help", "v",
                             "verbose", "u", "update"}) {
        add_option(name, false);
    }
    add_option("o", true);
}

// A name that matches no branch changes nothing.
void converter_options::on_option(std::string name, std::string value) {
    if (name == "s" || name == "pcm16") {
        encoding = container::kPcm16;
    } else if (name == "c" || name == "pcm8") {
        encoding = container::kPcm8;
    } else if (name == "a" || name == "adpcm") {
        encoding = container::kAdpcm;
    } else if (name == "b" || name == "best") {
        best = true;
    } else if (name == "help" || name == "h") {
        on_help();
    } else if (name == "verbose" || name == "v") {
        verbose = true;
    } else if (name == "update" || name == "u") {
        update = true;
    } else if (name == "o") {
        // A repeated -o keeps only its last value, and the driver uses that one name as the output
        // of every input.
        output_name = std::move(value);
    }
}

// Operands keep their command-line order, which is the order in which the files are converted.
void converter_options::on_operand(std::string operand) {
    input_files.push_back(std::move(operand));
}

void converter_options::on_help() {
    print_usage();
    // The process ends here, inside the parse, before any file is opened.
    std::exit(0);
}
