#pragma once
// A picture of a .klng wave as a self-contained SVG file: the whole wave with its loop marked,
// and a close view of the loop seam (the last samples of the loop followed by its first
// samples, as the target plays them when it jumps back), so that a click at the seam shows.

#include <cstdint>
#include <string>
#include <vector>

#include "src/klnginfo/klng_file.h"

namespace klng {

// The picture's fixed geometry, in SVG user units (pixels). The whole-wave plot maps sample
// index i to x = kPlotLeft + kPlotWidth * i / samples, so the loop's rectangle (id "loop")
// covers its samples from the first one's left edge to the last one's right edge.
constexpr int kSvgWidth = 800;
constexpr int kSvgHeight = 520;
constexpr int kFontSize = 11;
constexpr int kPlotLeft = 60;
constexpr int kPlotWidth = 720;
constexpr int kWaveTop = 60;
constexpr int kWaveHeight = 200;
constexpr int kSeamTop = 345;
constexpr int kSeamHeight = 130;
// Without a loop there is no seam to show, and the whole-wave plot takes the seam view's room.
constexpr int kWaveHeightNoLoop = kSeamTop + kSeamHeight - kWaveTop;
// Samples shown on each side of the seam (fewer when the loop is shorter).
constexpr std::uint64_t kSeamSamples = 32;
// What one character of a label may take at kFontSize: 0.64 em is wider than any digit or
// lower-case letter of DejaVu Sans or Arial, so labels placed by it never touch.
constexpr double kLabelCharWidth = 0.64 * kFontSize;

// Elements with an id: "plot" and "seam-plot" (the two plot areas; no seam view without a
// loop), "wave" (the whole wave, at most two points per pixel column however long the wave),
// "loop" (the loop region, with data-start and data-end: its first and its last sample, the
// loop end named as the report names it), "loop-start-label" and "loop-end-label" (inside the
// plot and never overlapping), "seam" (the seam line) and "seam-wave".
std::string draw_svg(const std::string& name, const wave_info& w,
                     const std::vector<std::int16_t>& samples, double rate);

}  // namespace klng
