#pragma once
// The program's entry, kept out of main.cpp so that tests reach it.

#include <functional>
#include <string>

#include "src/tonecast/staged_output.h"

// Runs the whole program; returns the exit status (0 success, 1 failure). -h ends the process
// from inside.
int tonecast_main(int argc, const char* const* argv);

// The same with the outputs brought to the disk by `how`: for a benchmark that measures what the
// flushes cost. The program itself always flushes.
int tonecast_main(int argc, const char* const* argv, const output_batch::flushing& how);

// Runs `job`, a part of the program, and turns what it throws into the program's error line on
// standard error, as the command line prints it; returns the exit status: 0 when `job` returned.
// The browser's entry converts through it too (src/web).
int tonecast_guarded(const std::function<void()>& job);

// The input name without the extension of its last path component, followed by ".klng": the
// output's name when -o gives none, and the browser's entry's.
std::string derive_output_name(const std::string& input);
