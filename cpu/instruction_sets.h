#pragma once
// The instruction sets that kernels are compiled for beyond the baseline, and which of them this
// processor runs. Every kernel table of the program (the codec's lane coder, the resampler) is
// chosen by this one query; tests and benchmarks name a set to run each variant.

enum class instruction_set { portable, avx2, avx512 };

// Every set, the portable one first.
inline constexpr instruction_set kInstructionSets[] = {
    instruction_set::portable, instruction_set::avx2, instruction_set::avx512};

// True when this build has the kernels of `set` and the processor runs it (the portable set
// always). Asked of the processor once.
bool instruction_set_supported(instruction_set set);

// The widest set the processor runs.
instruction_set widest_instruction_set();

const char* instruction_set_name(instruction_set set);
