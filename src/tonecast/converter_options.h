#pragma once
// The program's options, filled by the command-line parser.

#include <cstdint>
#include <string>
#include <util/cmdline>
#include <vector>

#include "container/wave_record.h"

class converter_options : public cmdline {
public:
    converter_options();

    std::vector<std::string> input_files;
    std::string output_name;  // empty: derived from each input name
    // An encoding code (container/wave_record.h): it selects the alignment and the encoder and
    // is written into the wave information record.
    std::int32_t encoding = container::kAdpcm;
    // -b: IMA-ADPCM from the coder that searches for the least noise. PCM8 and PCM16 ignore it.
    bool best = false;
    bool verbose = false;
    bool update = false;

protected:
    void on_option(std::string name, std::string value) override;
    void on_operand(std::string operand) override;
    // -h: prints the usage text and ends the process with status 0, inside the parse.
    virtual void on_help();
};

// The banner and the usage text, on standard output.
void print_usage();
