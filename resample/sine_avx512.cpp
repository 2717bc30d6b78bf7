// sine() for eight arguments with AVX-512, for the resampler's per-output sine: this file alone
// holds it, is compiled with -mavx512f, and runs only after the processor said it has it. Every
// lane gives the bits of the scalar sine (sine.cpp), which the tests check through the entry at
// the end of this file, the same one the AVX-512 kernel calls.

#include <cstdint>

#include "cpu/intrinsics_kernel.h"
#include "resample/resample_kernel.h"

namespace {

constexpr int kLanes = 8;

inline __attribute__((always_inline)) __m512d set1(double v) { return _mm512_set1_pd(v); }

inline __attribute__((always_inline)) __m512d to_double(__m256i v) { return _mm512_cvtepi32_pd(v); }

// The biased exponent of each lane, as the scalar sine reads it from the upper word.
inline __attribute__((always_inline)) __m512i exponent(__m512d v) {
    return _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(v), 52),
                            _mm512_set1_epi64(0x7ff));
}

// sine() for eight arguments in its medium range, pi/4 < |x| <= 2^20 pi/2, where the resampler's
// arguments (-100 pi ... -99 pi) lie. Each lane runs the scalar function's operations in the
// same order: its optional reduction passes and its branches are all computed and the lane's
// own results selected, so every lane gets the scalar bits.
__m512d sine8_medium(__m512d x) {
    using namespace sine_constants;
    const __m512d ax = _mm512_abs_pd(x);
    const __m256i n =
        _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(ax, set1(invpio2)), set1(0.5)));
    const __m512d fn = to_double(n);

    // Reduction: the first pass, then the second and third where cancellation asks for them
    // (seldom: only for arguments next to a multiple of pi/2, so they are skipped when no lane
    // needs them).
    const __m512i j = exponent(ax);
    __m512d r = _mm512_sub_pd(ax, _mm512_mul_pd(fn, set1(pio2_1)));
    __m512d w = _mm512_mul_pd(fn, set1(pio2_1t));
    __m512d y0 = _mm512_sub_pd(r, w);
    const __mmask8 pass2 =
        _mm512_cmpgt_epi64_mask(_mm512_sub_epi64(j, exponent(y0)), _mm512_set1_epi64(16));
    if (pass2 != 0) {
        const __m512d r1 = r;
        const __m512d r2 = _mm512_sub_pd(r1, _mm512_mul_pd(fn, set1(pio2_2)));
        const __m512d w2 =
            _mm512_sub_pd(_mm512_mul_pd(fn, set1(pio2_2t)),
                          _mm512_sub_pd(_mm512_sub_pd(r1, r2), _mm512_mul_pd(fn, set1(pio2_2))));
        const __m512d y02 = _mm512_sub_pd(r2, w2);
        const __mmask8 pass3 = pass2 & _mm512_cmpgt_epi64_mask(_mm512_sub_epi64(j, exponent(y02)),
                                                               _mm512_set1_epi64(49));
        const __m512d r3 = _mm512_sub_pd(r2, _mm512_mul_pd(fn, set1(pio2_3)));
        const __m512d w3 =
            _mm512_sub_pd(_mm512_mul_pd(fn, set1(pio2_3t)),
                          _mm512_sub_pd(_mm512_sub_pd(r2, r3), _mm512_mul_pd(fn, set1(pio2_3))));
        const __m512d y03 = _mm512_sub_pd(r3, w3);
        r = _mm512_mask_blend_pd(pass3, _mm512_mask_blend_pd(pass2, r1, r2), r3);
        w = _mm512_mask_blend_pd(pass3, _mm512_mask_blend_pd(pass2, w, w2), w3);
        y0 = _mm512_mask_blend_pd(pass3, _mm512_mask_blend_pd(pass2, y0, y02), y03);
    }
    const __m512d y1 = _mm512_sub_pd(_mm512_sub_pd(r, y0), w);

    const __m512i high = _mm512_srli_epi64(_mm512_castpd_si512(_mm512_abs_pd(y0)), 32);
    const __mmask8 tiny = _mm512_cmplt_epi64_mask(high, _mm512_set1_epi64(kHighTiny));
    const __m512d z = _mm512_mul_pd(y0, y0);

    // The quadrant n & 3 picks sin, cos, -sin or -cos; then the sign of x. The kernel no lane
    // picks is not computed (the lanes of a block mostly share their quadrant).
    const __m256i quadrant = _mm256_and_si256(n, _mm256_set1_epi32(3));
    const __mmask8 odd = _mm512_cmpeq_epi64_mask(
        _mm512_and_si512(_mm512_cvtepi32_epi64(quadrant), _mm512_set1_epi64(1)),
        _mm512_set1_epi64(1));
    const __mmask8 upper = _mm512_cmpeq_epi64_mask(
        _mm512_and_si512(_mm512_cvtepi32_epi64(quadrant), _mm512_set1_epi64(2)),
        _mm512_set1_epi64(2));
    // kernel_sin with its tail.
    const auto kernel_sin = [&] {
        const __m512d v = _mm512_mul_pd(z, y0);
        const __m512d rs = _mm512_add_pd(
            set1(S2),
            _mm512_mul_pd(
                z, _mm512_add_pd(
                       set1(S3),
                       _mm512_mul_pd(
                           z, _mm512_add_pd(
                                  set1(S4),
                                  _mm512_mul_pd(
                                      z, _mm512_add_pd(set1(S5), _mm512_mul_pd(z, set1(S6)))))))));
        const __m512d inner = _mm512_sub_pd(_mm512_mul_pd(set1(0.5), y1), _mm512_mul_pd(v, rs));
        return _mm512_mask_blend_pd(
            tiny,
            _mm512_sub_pd(y0, _mm512_sub_pd(_mm512_sub_pd(_mm512_mul_pd(z, inner), y1),
                                            _mm512_mul_pd(v, set1(S1)))),
            y0);
    };
    const auto kernel_cos = [&] {
        const __m512d poly = _mm512_add_pd(set1(C5), _mm512_mul_pd(z, set1(C6)));
        const __m512d poly4 = _mm512_add_pd(set1(C4), _mm512_mul_pd(z, poly));
        const __m512d poly3 = _mm512_add_pd(set1(C3), _mm512_mul_pd(z, poly4));
        const __m512d poly2 = _mm512_add_pd(set1(C2), _mm512_mul_pd(z, poly3));
        const __m512d poly1 = _mm512_add_pd(set1(C1), _mm512_mul_pd(z, poly2));
        const __m512d rc = _mm512_mul_pd(z, poly1);
        const __m512d tail = _mm512_sub_pd(_mm512_mul_pd(z, rc), _mm512_mul_pd(y0, y1));
        const __m512d half_z = _mm512_mul_pd(set1(0.5), z);
        const __m512d cos_small = _mm512_sub_pd(set1(1.0), _mm512_sub_pd(half_z, tail));
        const __mmask8 large = _mm512_cmpgt_epi64_mask(high, _mm512_set1_epi64(kHighCosLarge));
        const __m512d quarter = _mm512_castsi512_pd(
            _mm512_slli_epi64(_mm512_sub_epi64(high, _mm512_set1_epi64(0x00200000)), 32));
        const __m512d qx = _mm512_mask_blend_pd(large, quarter, set1(0.28125));
        const __m512d cos_large = _mm512_sub_pd(_mm512_sub_pd(set1(1.0), qx),
                                                _mm512_sub_pd(_mm512_sub_pd(half_z, qx), tail));
        const __mmask8 small = _mm512_cmplt_epi64_mask(high, _mm512_set1_epi64(kHighCosSmall));
        return _mm512_mask_blend_pd(tiny, _mm512_mask_blend_pd(small, cos_large, cos_small),
                                    set1(1.0));
    };
    const __m512d value = odd == 0      ? kernel_sin()
                          : odd == 0xff ? kernel_cos()
                                        : _mm512_mask_blend_pd(odd, kernel_sin(), kernel_cos());
    const __mmask8 negative = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ);
    // Negation flips the sign bit (integer operations: AVX-512F has no masked double XOR).
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512i bits = _mm512_castpd_si512(value);
    const __m512i quadrant_signed = _mm512_mask_xor_epi64(bits, upper, bits, sign);
    return _mm512_castsi512_pd(
        _mm512_mask_xor_epi64(quadrant_signed, negative, quadrant_signed, sign));
}

// sine() of eight arguments: the vector path where all lie in the medium range, else the
// scalar function lane by lane.
__m512d sine8(const double* args) {
    const __m512d x = _mm512_loadu_pd(args);
    const __m512i high = _mm512_srli_epi64(_mm512_castpd_si512(_mm512_abs_pd(x)), 32);
    const __mmask8 medium =
        _mm512_cmpgt_epi64_mask(high, _mm512_set1_epi64(sine_constants::kHighPiOver4)) &
        _mm512_cmple_epi64_mask(high, _mm512_set1_epi64(sine_constants::kHighMedium));
    if (medium == 0xff) return sine8_medium(x);
    alignas(64) double s[kLanes];
    for (int l = 0; l < kLanes; ++l) s[l] = sine(args[l]);
    return _mm512_load_pd(s);
}

}  // namespace

void sine8_avx512(const double* args, double* out) { _mm512_storeu_pd(out, sine8(args)); }
