// The floor under the page's loop_60 time: the divisions its resampling cannot do without, alone.
// Resampling 2,880,003 samples to 2,880,008 takes one division per tap and output, 200 taps an
// output: 288 million two-wide divisions with WebAssembly's 128-bit vectors. This does that many,
// four independent ones at a time as the kernel keeps them in flight, with one addition each to
// keep them, and prints the milliseconds. bench/web_speed.sh builds it with em++ and runs it with
// node, on the same processor as the page.
#include <emscripten.h>
#include <wasm_simd128.h>

#include <cstdio>

int main() {
    constexpr long kDivisions = 288000000;
    v128_t a[4] = {wasm_f64x2_make(1, 2), wasm_f64x2_make(3, 4), wasm_f64x2_make(5, 6),
                   wasm_f64x2_make(7, 8)};
    v128_t sum[4] = {wasm_f64x2_splat(0), wasm_f64x2_splat(0), wasm_f64x2_splat(0),
                     wasm_f64x2_splat(0)};
    v128_t t = wasm_f64x2_make(3.14159, 2.71828);
    const double start = emscripten_get_now();
    for (long i = 0; i < kDivisions / 4; ++i) {
        for (int j = 0; j < 4; ++j) sum[j] = wasm_f64x2_add(sum[j], wasm_f64x2_div(a[j], t));
        t = wasm_f64x2_add(t, wasm_f64x2_splat(1.0));
    }
    const double ms = emscripten_get_now() - start;
    const v128_t all =
        wasm_f64x2_add(wasm_f64x2_add(sum[0], sum[1]), wasm_f64x2_add(sum[2], sum[3]));
    // The sum is printed so that no division can be left out.
    std::printf("%.1f %g\n", ms, wasm_f64x2_extract_lane(all, 0) + wasm_f64x2_extract_lane(all, 1));
}
