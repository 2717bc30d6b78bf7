#include "resample/sine.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "resample/sine_constants.h"

// The method is fdlibm's (Sun Microsystems, 1993; the same in FreeBSD msun): reduce the argument
// by multiples of pi/2 to r = y0 + y1 with |r| <= pi/4, then evaluate one of two polynomial
// kernels fitted on [-pi/4, pi/4]. Constants are exact binary values, written as hexadecimal
// literals (sine_constants.h).

namespace {

using namespace sine_constants;

std::uint64_t bits_of(double x) {
    std::uint64_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double from_bits(std::uint64_t u) {
    double x = 0;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The upper 32 bits of a double: sign, exponent and the top 20 bits of the significand.
std::uint32_t high_word(double x) { return static_cast<std::uint32_t>(bits_of(x) >> 32); }

// sin(x + y) for |x + y| <= pi/4, y the tail of x below its last bit; `with_tail` false means
// y is 0. Coefficients: fdlibm k_sin.c, a minimax fit of (sin(x) - x) / x^3 in x^2.
double kernel_sin(double x, double y, bool with_tail) {
    // Below 2^-27 the cubic term lies under half an ulp of x.
    if ((high_word(x) & 0x7fffffffu) < kHighTiny) return x;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (!with_tail) return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x + y| <= pi/4. Coefficients: fdlibm k_cos.c, a minimax fit of
// (cos(x) - 1 + x^2/2) / x^4 in x^2; above 0.3 a part of x^2/2 is moved into the leading term
// so that 1 - x^2/2 loses no bits.
double kernel_cos(double x, double y) {
    const std::uint32_t ix = high_word(x) & 0x7fffffffu;
    if (ix < kHighTiny) return 1.0;  // |x| < 2^-27: x^2/2 lies under half an ulp of 1
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < kHighCosSmall) return 1.0 - (0.5 * z - (z * r - x * y));  // |x| < 0.3
    // qx: x^2/4 rounded down to a few bits (0.28125 for |x| > 0.78125), exact to subtract.
    const double qx = ix > kHighCosLarge
                          ? 0.28125
                          : from_bits(static_cast<std::uint64_t>(ix - 0x00200000u) << 32);
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

// Cody-Waite reduction for 2^-2 pi <= ax < 2^20 pi/2: ax - n pi/2 = y0 + y1, returns n.
// pi/2 is split into three 33-bit parts (pio2_1, pio2_2, pio2_3) with the rounded rest of each
// (pio2_Nt), so n * pio2_N is exact for n < 2^20. Further parts are used only when cancellation
// has eaten the bits the previous ones supplied (fdlibm e_rem_pio2.c).
std::int32_t reduce_medium(double ax, double& y0, double& y1) {
    const auto n = static_cast<std::int32_t>(ax * invpio2 + 0.5);  // < 2^20 + 1: fits
    const double fn = n;
    double r = ax - fn * pio2_1;
    double w = fn * pio2_1t;  // first pass good to 85 bits
    const auto exponent = [](double v) { return static_cast<int>((high_word(v) >> 20) & 0x7ff); };
    const int j = exponent(ax);
    y0 = r - w;
    if (j - exponent(y0) > 16) {  // second pass, good to 118 bits
        double t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y0 = r - w;
        if (j - exponent(y0) > 49) {  // third pass, 151 bits: covers every double
            t = r;
            w = fn * pio2_3;
            r = t - w;
            w = fn * pio2_3t - ((t - r) - w);
            y0 = r - w;
        }
    }
    y1 = (r - y0) - w;
    return n;
}

}  // namespace

double sine(double x) {
    const std::uint32_t ix = high_word(x) & 0x7fffffffu;
    if (ix <= kHighPiOver4) return kernel_sin(x, 0.0, false);  // |x| <= pi/4 (about)
    // Outside the domain (NaN and infinities included) there is no reduction to trust.
    if (ix > kHighMedium) return std::numeric_limits<double>::quiet_NaN();
    // sin is odd and every step below is exact under a change of sign: work on |x|.
    const double ax = x < 0 ? -x : x;
    double y0 = 0, y1 = 0;
    const std::int32_t n = reduce_medium(ax, y0, y1);
    double s = 0;
    switch (n & 3) {
        case 0: s = kernel_sin(y0, y1, true); break;
        case 1: s = kernel_cos(y0, y1); break;
        case 2: s = -kernel_sin(y0, y1, true); break;
        default: s = -kernel_cos(y0, y1); break;
    }
    return x < 0 ? -s : s;
}
