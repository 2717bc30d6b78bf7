#pragma once
// klnginfo's options, filled by the same command-line parser as tonecast's.

#include <string>
#include <util/cmdline>
#include <vector>

class klnginfo_options : public cmdline {
public:
    klnginfo_options();

    // What is printed of each file that passes its checks: -r the whole report, -b one line,
    // the last of the two winning; without either the report, unless -w or --svg gives the run
    // something else to do.
    enum class listing { unasked, nothing, report, brief };

    std::vector<std::string> input_files;
    std::string wave_name;  // -w: decode to this WAV or AIFF file; empty: none
    std::string svg_name;   // --svg: draw to this SVG file; empty: none
    listing listed = listing::unasked;

    // The listing in force once the whole command line is read (never `unasked`).
    listing chosen_listing() const;

protected:
    void on_option(std::string name, std::string value) override;
    void on_operand(std::string operand) override;
    // -h: prints the usage text and ends the process with status 0, inside the parse.
    virtual void on_help();
    // --version: prints the version and ends the process with status 0, inside the parse.
    virtual void on_version();
};

// The banner's two lines, the version and the copyright, on standard output.
void klnginfo_print_version();

// The banner and the usage text, on standard output.
void klnginfo_print_usage();
