#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/progress.h"
#include "src/tonecast/converter_options.h"
#include "src/tonecast/staged_output.h"

// The inputs of one run, each file identified once: no conversion of the run may write over any
// of them, under whatever name (-o naming a later input, a derived name that is one).
class run_inputs {
public:
    explicit run_inputs(const std::vector<std::string>& names);
    // The first of the inputs, in the order given, that is the same file as `path`; nullptr for
    // none (also when `path` does not exist).
    const std::string* same_file_as(const char* path) const;

private:
    std::vector<std::string> names_;
    std::vector<std::pair<platform::file_id, std::size_t>> ids_;  // sorted, with their name
};

// Converts one input sound file into one output file in the encoding the options select, and
// prints the progress line. The output must not be the same file as any of the run's inputs.
// The finished output waits in `batch` until the batch is published. Throws on failure; once the
// output's file exists, a failure removes it and the output. `told` hears how far the conversion
// has come: reading, aligning and coding the samples.
void convert_file(const char* input, const char* output, const converter_options& options,
                  const run_inputs& inputs, output_batch& batch, const progress& told = progress());

// convert_file in a run of this one input, its output published before it returns.
void convert_file(const char* input, const char* output, const converter_options& options,
                  const progress& told = progress());
