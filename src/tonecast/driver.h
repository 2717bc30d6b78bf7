#pragma once
// The program's entry, kept out of main.cpp so that tests reach it.

#include <chrono>
#include <functional>
#include <string>

#include "src/tonecast/staged_output.h"

// Runs the whole program; returns the exit status (0 success, 1 failure). -h ends the process
// from inside.
int tonecast_main(int argc, const char* const* argv);

// How a run brings its outputs to the disk; the command line always takes the defaults.
struct run_settings {
    // The system's flushes; a benchmark that measures what they cost leaves them out.
    output_batch::flushing how = output_batch::system_flushing();
    // How long a finished output may wait for its publication, and the clock that tells: tests
    // shorten the wait and run the clock themselves.
    std::chrono::milliseconds longest_wait = output_batch::kLongestWait;
    output_batch::clock now = std::chrono::steady_clock::now;
};

// The same with the outputs brought to the disk by `how`, or as `settings` say.
int tonecast_main(int argc, const char* const* argv, const output_batch::flushing& how);
int tonecast_main(int argc, const char* const* argv, const run_settings& settings);

// Runs `job`, a part of the program, and turns what it throws into the program's error line on
// standard error, as the command line prints it; returns the exit status: 0 when `job` returned.
// The browser's entry converts through it too (src/web).
int tonecast_guarded(const std::function<void()>& job);

// The input name without the extension of its last path component, followed by ".klng": the
// output's name when -o gives none, and the browser's entry's.
std::string derive_output_name(const std::string& input);
