#pragma once
// The converter's own double-precision sine.
//
// The resampler's output bytes depend on the last bit of one sine per output sample, and the C
// library's sin differs in that bit between systems. This one is built from IEEE-754 basic
// operations alone (+, -, *, / in double precision, round to nearest, no fused multiply-add) and
// integer bit handling, so it gives the same bits on every platform and in every build. Its
// error is below 1 ulp.
//
// Its domain is |x| <= 2^20 pi / 2 (about 1.6 million), which holds every argument the resampler
// passes (pi times a distance of 99 to 100 samples); outside it, and for NaN and infinities, the
// result is NaN.

double sine(double x);
