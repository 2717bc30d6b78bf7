/*
 * Reports which extra instruction sets this processor runs, asking the processor once through the
 * compiler's CPU builtins and keeping the answer in a function-local static. Builds without
 * TONECAST_X86_KERNELS leave both flags false, so only the portable set is reported there.
 */
#include "cpu/instruction_sets.h"

namespace {

struct processor {
    bool avx2 = false;
    bool avx512 = false;
};

processor ask() {
    processor p;
#if defined(TONECAST_X86_KERNELS)
    // The kernels need AVX2 or AVX-512F alone. The query may come from a static initialiser,
    // before the compiler's own detection has run.
    __builtin_cpu_init();
    p.avx2 = __builtin_cpu_supports("avx2");
    p.avx512 = __builtin_cpu_supports("avx512f");
#endif
    return p;
}

const processor& this_processor() {
    // Initialised on the first call only, which the language makes thread-safe.
    static const processor p = ask();
    return p;
}

}  // namespace

bool instruction_set_supported(instruction_set set) {
    switch (set) {
        case instruction_set::portable: return true;
        case instruction_set::avx2: return this_processor().avx2;
        case instruction_set::avx512: return this_processor().avx512;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

instruction_set widest_instruction_set() {
    // Widest first, so AVX-512F wins whenever both are present.
    if (instruction_set_supported(instruction_set::avx512)) return instruction_set::avx512;
    if (instruction_set_supported(instruction_set::avx2)) return instruction_set::avx2;
    return instruction_set::portable;
}

const char* instruction_set_name(instruction_set set) {
    switch (set) {
        case instruction_set::portable: return "portable";
        case instruction_set::avx2: return "avx2";
        case instruction_set::avx512: return "avx512";
    }
    return "?";
}
