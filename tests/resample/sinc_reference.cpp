/*
 * Computes the resampled wave literally, one output at a time: literal_positions spaces the output
 * positions over the source, literal_sum adds 200 sinc terms around each position with indices
 * wrapped into the loop, and literal_round turns that sum into a 16-bit sample. literal_sinc and
 * literal_resample only chain these steps.
 */
#include "tests/resample/sinc_reference.h"

#include "resample/sine.h"

namespace test {

double literal_sum(const std::vector<std::int16_t>& source, std::uint32_t loopstart, double x) {
    const double pi = 3.141592653589793;
    const auto length = static_cast<std::int64_t>(source.size());
    const std::int64_t looplen = length - loopstart;
    // Taps run from trunc(x) - 99 to trunc(x) + 100; for x = 150.3, i0 = 51 and the last tap is
    // 250.
    const std::int64_t i0 = static_cast<std::int64_t>(x) - 99;
    const double s0 = sine(pi * (static_cast<double>(i0) - x));
    double acc = 0;
    for (int k = 0; k < 200; ++k) {
        std::int64_t i = i0 + k;
        double v = 0;
        // Taps before the first sample count as 0; taps past the end step back by the loop length,
        // so with 24 samples and loopstart 8, tap 30 reads sample 14.
        if (i >= 0) {
            while (i >= length) i -= looplen;
            v = source[static_cast<std::size_t>(i)];
        }
        const double t = pi * (static_cast<double>(i0 + k) - x);
        double term = 0;
        // t is 0 only when x is a whole number equal to the tap, where the sinc is 1.
        if (t == 0) {
            term = v;
        } else {
            // sin(pi * (i0 + k - x)) equals (-1)^k * sin(pi * (i0 - x)), so the single sine s0
            // serves all 200 taps with an alternating sign.
            const double sigma = k % 2 == 0 ? 1.0 : -1.0;
            const double q = sigma / t;
            term = v * q;
            term = term * s0;
        }
        acc += term;
    }
    return acc;
}

std::int16_t literal_round(double acc) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3; the magnitude is clipped to 32767
    // or 32768 before truncation.
    if (acc >= 0) {
        double r = acc + 0.5;
        if (r > 32767) r = 32767;
        return static_cast<std::int16_t>(static_cast<int>(r));
    }
    double r = -acc + 0.5;
    if (r > 32768) r = 32768;
    return static_cast<std::int16_t>(-static_cast<int>(r));
}

std::int16_t literal_sinc(const std::vector<std::int16_t>& source, std::uint32_t loopstart,
                          double x) {
    return literal_round(literal_sum(source, loopstart, x));
}

std::vector<double> literal_positions(std::size_t length, std::uint32_t newlength) {
    // The step is the reciprocal of the ratio, rounded twice, rather than length / newlength; with
    // 24 samples and newlength 48 the step is 0.5 and the positions are 0, 0.5, ..., 23.5.
    const double ratio = static_cast<double>(newlength) / static_cast<double>(length);
    const double step = 1 / ratio;
    std::vector<double> x(newlength);
    for (std::uint32_t i = 0; i < newlength; ++i) x[i] = i * step;
    return x;
}

std::vector<std::int16_t> literal_resample(const std::vector<std::int16_t>& source,
                                           std::uint32_t loopstart, std::uint32_t newlength) {
    std::vector<std::int16_t> out;
    for (const double x : literal_positions(source.size(), newlength)) {
        out.push_back(literal_sinc(source, loopstart, x));
    }
    return out;
}

}  // namespace test
