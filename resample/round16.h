#pragma once
// The resampler's rounding of an interpolated sum to signed 16 bits: the magnitude plus 0.5,
// clipped to -32768 ... 32767, truncated. This is the interpolation's definition, bit for bit,
// in every kernel, and so stays as it is, also where the sum lies one ulp below a half (the
// addition then rounds it up).

#include <cstdint>

inline std::int16_t round_to_int16(double value) {
    if (value >= 0) {
        double r = value + 0.5;
        if (r > 32767) r = 32767;
        return static_cast<std::int16_t>(static_cast<std::int32_t>(r));
    }
    if (value < 0) {
        double r = -value + 0.5;
        if (r > 32768) r = 32768;
        return static_cast<std::int16_t>(-static_cast<std::int32_t>(r));
    }
    return 0;  // NaN: no value to round, and a float-to-integer cast of it is undefined
}
