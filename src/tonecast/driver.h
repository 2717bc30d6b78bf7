#pragma once
// The program's entry, kept out of main.cpp so that tests reach it.

#include <string>

#include "src/tonecast/staged_output.h"

// Runs the whole program; returns the exit status (0 success, 1 failure). -h ends the process
// from inside.
int tonecast_main(int argc, const char* const* argv);

// The same with the outputs brought to the disk by `how`: for a benchmark that measures what the
// flushes cost. The program itself always flushes.
int tonecast_main(int argc, const char* const* argv, const output_batch::flushing& how);
