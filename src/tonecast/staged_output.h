#pragma once
// An output that appears under its name whole or not at all. Its bytes go into a new file beside
// it, ".NAME.tonecast-XXXXXXXX", which replaces the output in one step once it is complete and
// closed. A kill, a crash or a power cut before that leaves the old output whole (or none) under
// the name, and at most a stale temporary file beside it, which no run takes for an output or
// reads; it may be deleted.

#include <string>

#include "src/tonecast/platform.h"
#include "wavefile/strm.h"

class staged_output {
public:
    // For the output named `output`. A symbolic link keeps its meaning: the bytes go to the
    // file it reaches, beside which the temporary file is made, and the link stays a link.
    explicit staged_output(const char* output);
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;

    // Creates the temporary file and arms `cleanup` with it and the output; false when the
    // output may not be written (a folder, a read-only file) or no file can be made beside it.
    bool open(platform::interrupt_cleanup& cleanup);

    strm::file& stream() { return stream_; }

    // Closes the temporary file and, when every write to it succeeded, puts it in the output's
    // place; false otherwise.
    bool commit();

    // After a failure: closes and removes the temporary file, and removes the output too, so
    // that no file is left under its name for the update check to take as current.
    void discard();

private:
    std::string target_;     // where the bytes belong
    std::string temporary_;  // where they are written first
    strm::file stream_;
};
