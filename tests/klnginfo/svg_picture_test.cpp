// klnginfo's picture in process, on waves made here: the loop labels of the whole-wave plot stay
// inside the plot and apart wherever the loop stands, the loop end is named as the report names
// it (the loop's last sample), and a wave without a loop fills the picture with its plot, drawn
// to the plot's right edge even where it is silent.

#include "src/klnginfo/svg_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "src/klnginfo/klng_file.h"
#include "src/klnginfo/report.h"
#include "tests/klnginfo/klnginfo_support.h"

namespace {

constexpr double kRate = 22050;

// A PCM16 wave of `n` samples: a 441 Hz sine at half scale for the first `sounding` samples,
// silence after them. loop_length 0: no loop (the record's loop then covers the whole wave).
struct made_wave {
    klng::wave_info info;
    std::vector<std::int16_t> samples;
};
made_wave make_wave(std::uint64_t n, std::uint64_t loop_start, std::uint64_t loop_length,
                    std::uint64_t sounding) {
    made_wave m;
    m.info.encoding = klng::kPcm16;
    m.info.rate_field = 22050;
    m.info.timer = 759;  // 16756991 / 22050, truncated
    m.info.samples = n;
    m.info.looped = loop_length != 0;
    m.info.loop_start = loop_length != 0 ? loop_start : 0;
    m.info.loop_length = loop_length != 0 ? loop_length : n;
    m.samples.resize(n);
    for (std::uint64_t i = 0; i < n && i < sounding; ++i) {
        m.samples[i] = static_cast<std::int16_t>(std::lround(
            16384 * std::sin(2 * std::acos(-1.0) * 441 * static_cast<double>(i) / kRate)));
    }
    return m;
}

std::string draw(const made_wave& m) { return klng::draw_svg("w.klng", m.info, m.samples, kRate); }

using klt::svg_attribute;
using klt::svg_tag;
using klt::svg_text;

double number(const std::string& svg, const std::string& id, const std::string& name) {
    const std::string v = svg_attribute(svg, id, name);
    EXPECT_NE(v, "") << id << " has no " << name;
    return v.empty() ? 0 : std::stod(v);
}

// Where a label's text can reach: 0.64 em per character is wider than any digit or lower-case
// letter of DejaVu Sans or Arial, so the real text lies inside the box in either font.
struct label_box {
    double left = 0, right = 0, y = 0;
};
label_box box_of(const std::string& svg, const std::string& id) {
    const double width = 0.64 * 11 * static_cast<double>(svg_text(svg, id).size());
    const double x = number(svg, id, "x");
    label_box b;
    b.y = number(svg, id, "y");
    const std::string anchor = svg_attribute(svg, id, "text-anchor");
    if (anchor == "end") {
        b.left = x - width;
        b.right = x;
    } else if (anchor == "middle") {
        b.left = x - width / 2;
        b.right = x + width / 2;
    } else {
        b.left = x;
        b.right = x + width;
    }
    return b;
}

struct LoopCase {
    const char* name;
    std::uint64_t samples, loop_start, loop_length;
    friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }
};

class LoopLabels : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopLabels, InsideThePlotAndApart) {
    const LoopCase& c = GetParam();
    const std::string svg = draw(make_wave(c.samples, c.loop_start, c.loop_length, c.samples));
    const double left = number(svg, "plot", "x");
    const double right = left + number(svg, "plot", "width");
    const label_box start = box_of(svg, "loop-start-label");
    const label_box end = box_of(svg, "loop-end-label");
    for (const label_box& b : {start, end}) {
        EXPECT_GE(b.left, left) << svg;
        EXPECT_LE(b.right, right) << svg;
    }
    const bool apart = start.y != end.y || start.right <= end.left || end.right <= start.left;
    EXPECT_TRUE(apart) << "loop start [" << start.left << ", " << start.right << "], loop end ["
                       << end.left << ", " << end.right << "] at y " << start.y;
    // One text line (11 units) apart at least when they share columns.
    if (start.right > end.left && end.right > start.left) {
        EXPECT_GE(std::abs(start.y - end.y), 11);
    }
}

// The loop end is the loop's last sample, in the picture as in the report's seam line.
TEST_P(LoopLabels, LoopEndIsTheLastSampleAsInTheReport) {
    const LoopCase& c = GetParam();
    const made_wave m = make_wave(c.samples, c.loop_start, c.loop_length, c.samples);
    const std::string svg = draw(m);
    const std::string last = std::to_string(c.loop_start + c.loop_length - 1);
    EXPECT_EQ(svg_text(svg, "loop-start-label"), "loop start " + std::to_string(c.loop_start));
    EXPECT_EQ(svg_text(svg, "loop-end-label"), "loop end " + last);
    EXPECT_EQ(svg_attribute(svg, "loop", "data-start"), std::to_string(c.loop_start));
    EXPECT_EQ(svg_attribute(svg, "loop", "data-end"), last);
    EXPECT_NE(svg.find("loop end " + last + " |"), std::string::npos) << "the seam view's label";
    EXPECT_NE(klng::format_report("w.klng", m.info, m.samples)
                  .find("  loop seam:    sample " + last + " = "),
              std::string::npos);
}

// The loop shading is solid, so that a renderer that ignores opacity shows the same picture:
// the loop colour #f2b531 at a quarter over the plot's #fbfbfb, each channel rounded to the
// nearest. It lies under the axis lines and the wave, which must stay visible through it.
TEST_P(LoopLabels, LoopShadingIsSolidAndUnderTheWave) {
    const LoopCase& c = GetParam();
    const std::string svg = draw(make_wave(c.samples, c.loop_start, c.loop_length, c.samples));
    EXPECT_EQ(svg.find("opacity"), std::string::npos) << svg;
    const int loop_colour[] = {0xf2, 0xb5, 0x31};
    std::string blended = "#";
    for (int channel : loop_colour) {
        const int v = static_cast<int>(std::lround(0.25 * channel + 0.75 * 0xfb));
        const char* const digits = "0123456789abcdef";
        blended += digits[v / 16];
        blended += digits[v % 16];
    }
    EXPECT_EQ(svg_attribute(svg, "loop", "fill"), blended);
    const std::size_t loop = svg.find("id=\"loop\"");
    ASSERT_NE(loop, std::string::npos);
    EXPECT_LT(loop, svg.find("<line ")) << "an axis line under the opaque loop";
    EXPECT_LT(loop, svg.find("id=\"wave\"")) << "the wave under the opaque loop";
}

const LoopCase kLoopCases[] = {
    {"middle_to_end", 4416, 2208, 2208},
    {"short_near_end", 4416, 4300, 116},
    {"very_short_at_end", 4416, 4408, 8},
    {"one_sample_at_end", 4416, 4415, 1},
    {"very_short_at_start", 4416, 0, 8},
    {"short_at_start", 4416, 0, 116},
    {"whole_wave", 4416, 0, 4416},
    {"short_in_long_wave", 480000, 240000, 16},
    {"few_samples", 16, 8, 8},
};

INSTANTIATE_TEST_SUITE_P(Placements, LoopLabels, ::testing::ValuesIn(kLoopCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct PlainCase {
    const char* name;
    std::uint64_t samples, sounding;
    friend void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutLoop : public ::testing::TestWithParam<PlainCase> {};

// Without a loop there is no seam to show: the whole-wave plot takes the picture.
TEST_P(WithoutLoop, ThePlotFillsThePicture) {
    const PlainCase& c = GetParam();
    const std::string svg = draw(make_wave(c.samples, 0, 0, c.sounding));
    EXPECT_EQ(svg_tag(svg, "seam-plot"), "");
    EXPECT_EQ(svg_tag(svg, "loop"), "");
    EXPECT_EQ(svg.find("opacity"), std::string::npos);
    const std::size_t height_at = svg.find(" height=\"");
    ASSERT_NE(height_at, std::string::npos);
    const double picture_height = std::stod(svg.substr(height_at + 9));
    const double plot_top = number(svg, "plot", "y");
    const double plot_height = number(svg, "plot", "height");
    EXPECT_GE(plot_height, 0.75 * picture_height);
    EXPECT_LE(plot_top + plot_height, picture_height);
    EXPECT_NE(svg.find("no loop"), std::string::npos);
}

// Every pixel column's stroke can be seen, also where the wave is silent, so that the wave
// reaches the plot's right edge.
TEST_P(WithoutLoop, DrawnAcrossTheWholeWidth) {
    const PlainCase& c = GetParam();
    ASSERT_GT(c.samples, static_cast<std::uint64_t>(klng::kPlotWidth)) << "one stroke a column";
    const std::string svg = draw(make_wave(c.samples, 0, 0, c.sounding));
    const double left = number(svg, "plot", "x");
    const double right = left + number(svg, "plot", "width");
    const std::string d = svg_attribute(svg, "wave", "d");
    // "Mx y1Vy2" for each column.
    std::vector<double> xs;
    std::vector<double> unseen;
    for (std::size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        std::size_t used = 0;
        const double x = std::stod(d.substr(at + 1), &used);
        const double y1 = std::stod(d.substr(at + 1 + used));
        const double y2 = std::stod(d.substr(d.find('V', at) + 1));
        if (std::abs(y2 - y1) < 0.85) unseen.push_back(x);
        xs.push_back(x);
    }
    EXPECT_EQ(unseen.size(), 0u) << "columns that cannot be seen, the first at x "
                                 << (unseen.empty() ? 0 : unseen.front());
    ASSERT_EQ(xs.size(), static_cast<std::size_t>(klng::kPlotWidth));
    EXPECT_LE(xs.front(), left + 1);
    EXPECT_GE(xs.back(), right - 1);
}

const PlainCase kPlainCases[] = {
    {"tone_then_silence", 5512, 4000},
    {"silent", 5512, 0},
    {"sounding_to_the_end", 48000, 48000},
};

INSTANTIATE_TEST_SUITE_P(Waves, WithoutLoop, ::testing::ValuesIn(kPlainCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
