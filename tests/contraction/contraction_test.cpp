// Every library of the project, compiled with its own flags (and once more with each set of
// per-source options, such as an instruction-set file's), must round a*b+c twice: first the
// product, then the sum. A fused multiply-add rounds once, and output bytes would then differ
// between processors that fuse and those that cannot. The probes are made and listed by
// cmake/fp_contract.cmake.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#define TONECAST_FP_PROBE(name, label)                                        \
    extern "C" double tonecast_fp_probe_##name(double a, double b, double c); \
    extern "C" unsigned tonecast_fp_probe_##name##_needs();
#include "fp_contract_probes.h"
#undef TONECAST_FP_PROBE

namespace {

struct Probe {
    const char* name;
    const char* label;
    double (*product_sum)(double a, double b, double c);
    unsigned (*needs)();  // instruction sets: 1 AVX-512F, 2 AVX2, 4 FMA
    friend void PrintTo(const Probe& p, std::ostream* os) { *os << p.label; }
};

const Probe kProbes[] = {
#define TONECAST_FP_PROBE(name, label) \
    {#name, label, tonecast_fp_probe_##name, tonecast_fp_probe_##name##_needs},
#include "fp_contract_probes.h"
#undef TONECAST_FP_PROBE
};

// The instruction sets the probe needs and the processor lacks, as text; empty when it can run.
std::string missing(unsigned needs) {
    std::string lacking;
#if defined(__x86_64__) || defined(__i386__)
    if ((needs & 1u) != 0 && !__builtin_cpu_supports("avx512f")) lacking += " AVX-512F";
    if ((needs & 2u) != 0 && !__builtin_cpu_supports("avx2")) lacking += " AVX2";
    if ((needs & 4u) != 0 && !__builtin_cpu_supports("fma")) lacking += " FMA";
#else
    if (needs != 0) lacking += " x86 instruction sets";
#endif
    return lacking;
}

struct ProductSum {
    double a, b, c;
    double unfused;  // a * b rounded to a double, then + c rounded
    double fused;    // a * b + c rounded once
};

// Products that fall exactly between two doubles or just past one, whose rounding the sum then
// shows: (1 + 2^-27)(1 - 2^-27) = 1 - 2^-54 rounds to 1 (the tie goes to the even 1.0);
// (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60 rounds to 1 + 2^-29; 3 * (1/3 as a double) = 1 - 2^-54
// rounds to 1 as well.
const ProductSum kSums[] = {
    {1.0 + 0x1p-27, 1.0 - 0x1p-27, -1.0, 0.0, -0x1p-54},
    {1.0 + 0x1p-30, 1.0 + 0x1p-30, -(1.0 + 0x1p-29), 0.0, 0x1p-60},
    {3.0, 1.0 / 3.0, -1.0, 0.0, -0x1p-54},
};

TEST(ProductSum, FusedAndUnfusedResultsDiffer) {
    // Without this, a probe that fuses would pass.
    for (const ProductSum& s : kSums) {
        EXPECT_EQ(std::fma(s.a, s.b, s.c), s.fused) << s.a << " * " << s.b << " + " << s.c;
        EXPECT_NE(s.fused, s.unfused);
    }
}

class Library : public ::testing::TestWithParam<Probe> {};

TEST_P(Library, RoundsTheProductBeforeTheSum) {
    const Probe& probe = GetParam();
    const std::string lacking = missing(probe.needs());
    if (!lacking.empty()) GTEST_SKIP() << "the processor lacks" << lacking;
    for (const ProductSum& s : kSums) {
        const double got = probe.product_sum(s.a, s.b, s.c);
        EXPECT_EQ(got, s.unfused) << probe.label << " computes " << s.a << " * " << s.b << " + "
                                  << s.c << (got == s.fused ? " fused" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, Library, ::testing::ValuesIn(kProbes),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
