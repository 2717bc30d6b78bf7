#pragma once
// klnginfo's entry, kept out of main.cpp so that tests reach it.

#include "src/klnginfo/klnginfo_options.h"
#include "src/klnginfo/wave_writer.h"

// Runs the whole program; returns the exit status: 0 when every file was read and verified
// and every output written, 1 otherwise. -h and --version end the process from inside.
int klnginfo_main(int argc, const char* const* argv);

// The run once the command line is read and checked: each input verified and listed, and -w and
// --svg (one input then) written; the same exit status. The browser's entry calls it too.
int klnginfo_run(const klnginfo_options& options, klng::wave_format format);
