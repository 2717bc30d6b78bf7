#include "src/klnginfo/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>

#include "src/klnginfo/report.h"

namespace klng {

namespace {

// A coordinate with one decimal, formatted from integers: the same text on every platform and
// in every locale.
std::string num(double v) {
    const auto tenths = static_cast<long long>(std::llround(v * 10));
    const long long mag = tenths < 0 ? -tenths : tenths;
    std::string s = tenths < 0 ? "-" : "";
    s += std::to_string(mag / 10);
    if (mag % 10 != 0) s += "." + std::to_string(mag % 10);
    return s;
}

// Text for an XML attribute or element. Bytes that do not form UTF-8 become U+FFFD, control
// characters "?", so that any file name yields a well-formed document.
std::string xml_text(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c); break;
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence (no overlong forms, no surrogates), else 0.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        }
        for (std::size_t k = 1; len != 0 && k < len; ++k) {
            const auto d = i + k < in.size() ? static_cast<unsigned char>(in[i + k]) : 0u;
            if ((d & 0xC0u) != 0x80u) len = 0;
            cp = cp << 6 | (d & 0x3Fu);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            len = 0;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
}

// True when the wave has a loop whose seam can be shown (parse guarantees it for a looped wave).
bool has_seam(const wave_info& w, const std::vector<std::int16_t>& samples) {
    return w.looped && w.loop_length != 0 && w.loop_start + w.loop_length <= samples.size();
}

// The whole-wave plot's vertical extent; without a seam view it takes that room too.
struct wave_plot {
    int top = kWaveTop;
    int height = kWaveHeight;
    double y(double v) const { return top + height / 2.0 - v * (height / 2.0) / 32768.0; }
};

// A tick step of 1, 2 or 5 times a power of ten, seconds; `decimals` digits show it.
struct tick_step {
    double seconds = 1;
    int decimals = 0;
    long long mantissa = 1;  // seconds = mantissa * 10^-decimals
};

// The smallest step that gives at most 8 intervals over the duration.
tick_step choose_ticks(double duration) {
    for (int e = -6; e <= 9; ++e) {
        double power = 1;  // 10^|e|
        for (int k = 0; k < (e < 0 ? -e : e); ++k) power *= 10;
        for (long long m : {1, 2, 5}) {
            const double step =
                e < 0 ? static_cast<double>(m) / power : static_cast<double>(m) * power;
            if (duration / step <= 8) {
                tick_step t;
                t.seconds = step;
                t.decimals = e < 0 ? -e : 0;
                t.mantissa = e < 0 ? m : m * static_cast<long long>(power);
                return t;
            }
        }
    }
    return tick_step{};
}

std::string tick_label(long long units, int decimals) {
    std::string digits = std::to_string(units);
    if (decimals == 0) return digits;
    if (digits.size() <= static_cast<std::size_t>(decimals)) {
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    return digits;
}

// A label beside a vertical line of the whole-wave plot: [left, right] is where its text can
// reach (kLabelCharWidth per character); `anchor_end` says which edge the text is anchored at.
struct label {
    std::string text;
    double left = 0;
    double right = 0;
    bool anchor_end = false;
    int row = 0;
};

// On the side of `line` that `right_side` asks for if the text fits there inside the plot, else
// on the other side, else held inside the plot.
label beside(std::string text, double line, bool right_side) {
    constexpr double kGap = 3;
    const double width = kLabelCharWidth * static_cast<double>(text.size());
    const double lo = kPlotLeft;
    const double hi = kPlotLeft + kPlotWidth;
    const bool fits_right = line + kGap + width <= hi;
    const bool fits_left = line - kGap - width >= lo;
    label l;
    l.text = std::move(text);
    l.anchor_end = right_side ? !fits_right && fits_left : fits_left || !fits_right;
    l.left = l.anchor_end ? line - kGap - width : line + kGap;
    l.left = std::max(lo, std::min(l.left, hi - width));
    l.right = l.left + width;
    return l;
}

void draw_label(std::ostringstream& s, const char* id, const label& l, const wave_plot& plot) {
    s << "<text id=\"" << id << "\" x=\"" << num(l.anchor_end ? l.right : l.left) << "\" y=\""
      << plot.top + 12 + l.row * (kFontSize + 3) << "\""
      << (l.anchor_end ? " text-anchor=\"end\"" : "") << " fill=\"#8a5d00\">" << l.text
      << "</text>\n";
}

// Where the loop stands in the whole-wave plot, in picture columns.
struct loop_span {
    double left;
    double width;
    std::uint64_t last;  // the loop's last sample (inclusive), as the report names it
};

loop_span span_of(const wave_info& w, double n) {
    return {kPlotLeft + kPlotWidth * static_cast<double>(w.loop_start) / n,
            kPlotWidth * static_cast<double>(w.loop_length) / n, w.loop_start + w.loop_length - 1};
}

// The loop region, drawn under the amplitude axis so that the axis lines cross it as they cross
// the rest of the plot. Its fill is solid: the loop colour #f2b531 at a quarter over the plot's
// #fbfbfb, blended here, because a renderer that ignores opacity (ImageMagick 6 does) would
// paint the colour itself over the wave.
void draw_loop_region(std::ostringstream& s, const wave_info& w, const wave_plot& plot,
                      const loop_span& span) {
    s << "<rect id=\"loop\" x=\"" << num(span.left) << "\" y=\"" << plot.top << "\" width=\""
      << num(span.width) << "\" height=\"" << plot.height << "\" data-start=\"" << w.loop_start
      << "\" data-end=\"" << span.last << "\" fill=\"#f9eac9\" stroke=\"#c98a00\"/>\n";
}

// The loop's two labels: the start label right of the loop's left edge and the end label left
// of its right edge, each inside the loop where it fits; a short loop near either end of the
// wave puts one outside, and labels that would still share columns go on two rows.
void draw_loop_labels(std::ostringstream& s, const wave_info& w, const wave_plot& plot,
                      const loop_span& span) {
    // Both ends name samples of the loop: the loop end is its last sample, as in the report's
    // seam line, and the picture says so once.
    s << "<text x=\"" << kPlotLeft + kPlotWidth << "\" y=\"" << plot.top - 8
      << "\" text-anchor=\"end\" fill=\"#8a5d00\">loop end = the loop's last sample "
         "(inclusive)</text>\n";
    const label start = beside("loop start " + std::to_string(w.loop_start), span.left, true);
    label end = beside("loop end " + std::to_string(span.last), span.left + span.width, false);
    constexpr double kApart = 6;
    if (start.left < end.right + kApart && end.left < start.right + kApart) end.row = 1;
    draw_label(s, "loop-start-label", start, plot);
    draw_label(s, "loop-end-label", end, plot);
}

// The whole-wave plot's title and frame.
void draw_frame(std::ostringstream& s, const wave_plot& plot) {
    s << "<text x=\"" << kPlotLeft << "\" y=\"" << plot.top - 8
      << "\" font-weight=\"bold\">Whole wave</text>\n";
    s << "<rect id=\"plot\" x=\"" << kPlotLeft << "\" y=\"" << plot.top << "\" width=\""
      << kPlotWidth << "\" height=\"" << plot.height << "\" fill=\"#fbfbfb\" stroke=\"#999\"/>\n";
}

// Amplitude axis, in sample values. The extremes stand on the plot's frame, which shows them
// already (and the loop's edges there stay whole): they get only their values.
void draw_amplitude_axis(std::ostringstream& s, const wave_plot& plot) {
    const int right = kPlotLeft + kPlotWidth;
    for (int v : {32767, 16384, 0, -16384, -32768}) {
        const std::string y = num(plot.y(v));
        if (v != 32767 && v != -32768) {
            s << "<line x1=\"" << kPlotLeft << "\" y1=\"" << y << "\" x2=\"" << right << "\" y2=\""
              << y << "\" stroke=\"#e4e4e4\"/>";
        }
        s << "<text x=\"" << kPlotLeft - 4 << "\" y=\"" << y
          << "\" text-anchor=\"end\" dominant-baseline=\"middle\">" << v << "</text>\n";
    }
}

// The wave: with more samples than pixel columns, one vertical stroke per column from its
// smallest to its largest sample, reaching back to the previous column's last sample so that the
// strokes join, and at least one pixel long so that silence shows as a line; otherwise a line
// through every sample.
void draw_wave(std::ostringstream& s, const std::vector<std::int16_t>& samples,
               const wave_plot& plot) {
    const double n = static_cast<double>(samples.size());
    if (samples.empty()) {
        s << "<text x=\"" << kPlotLeft + kPlotWidth / 2 << "\" y=\"" << plot.top + plot.height / 2
          << "\" text-anchor=\"middle\">no samples</text>\n";
    } else if (samples.size() > static_cast<std::size_t>(kPlotWidth)) {
        s << "<path id=\"wave\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1\" d=\"";
        std::size_t i = 0;
        std::int32_t previous = samples[0];
        for (int c = 0; c < kPlotWidth; ++c) {
            const std::size_t end =
                samples.size() * static_cast<std::size_t>(c + 1) / std::size_t{kPlotWidth};
            std::int32_t lo = previous;
            std::int32_t hi = previous;
            for (; i < end; ++i) {
                lo = std::min<std::int32_t>(lo, samples[i]);
                hi = std::max<std::int32_t>(hi, samples[i]);
            }
            previous = samples[end - 1];
            double top = plot.y(hi);
            double foot = plot.y(lo);
            if (foot - top < 1) {
                const double middle = (top + foot) / 2;
                top = middle - 0.5;
                foot = middle + 0.5;
            }
            s << 'M' << num(kPlotLeft + c + 0.5) << ' ' << num(top) << 'V' << num(foot);
        }
        s << "\"/>\n";
    } else {
        s << "<polyline id=\"wave\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1\" points=\"";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            s << (i ? " " : "") << num(kPlotLeft + kPlotWidth * (static_cast<double>(i) + 0.5) / n)
              << ',' << num(plot.y(samples[i]));
        }
        s << "\"/>\n";
    }
}

// Time axis, in seconds at the wave's rate, under the plot.
void draw_time_axis(std::ostringstream& s, std::size_t samples, double rate,
                    const wave_plot& plot) {
    const int bottom = plot.top + plot.height;
    const double duration = static_cast<double>(samples) / rate;
    if (duration > 0) {
        const tick_step step = choose_ticks(duration);
        for (long long k = 0; static_cast<double>(k) * step.seconds <= duration * (1 + 1e-9); ++k) {
            const std::string x =
                num(kPlotLeft + kPlotWidth * static_cast<double>(k) * step.seconds / duration);
            s << "<line x1=\"" << x << "\" y1=\"" << bottom << "\" x2=\"" << x << "\" y2=\""
              << bottom + 5 << "\" stroke=\"#555\"/>"
              << "<text x=\"" << x << "\" y=\"" << bottom + 17 << "\" text-anchor=\"middle\">"
              << tick_label(k * step.mantissa, step.decimals) << "</text>\n";
        }
    }
    s << "<text x=\"" << kPlotLeft + kPlotWidth / 2 << "\" y=\"" << bottom + 33
      << "\" text-anchor=\"middle\">time (s)</text>\n";
}

// The frame, the amplitude axis, the wave and the time axis; the loop's region lies under the
// axis lines and its labels over them.
void draw_whole_wave(std::ostringstream& s, const wave_info& w,
                     const std::vector<std::int16_t>& samples, double rate) {
    const double n = static_cast<double>(samples.size());
    const bool looped = has_seam(w, samples);
    wave_plot plot;
    if (!looped) plot.height = kWaveHeightNoLoop;
    draw_frame(s, plot);
    if (looped) draw_loop_region(s, w, plot, span_of(w, n));
    draw_amplitude_axis(s, plot);
    if (looped) {
        draw_loop_labels(s, w, plot, span_of(w, n));
    } else {
        s << "<text x=\"" << kPlotLeft + kPlotWidth - 3 << "\" y=\"" << plot.top + 12
          << "\" text-anchor=\"end\" fill=\"#8a5d00\">no loop: the wave plays once</text>\n";
    }
    draw_wave(s, samples, plot);
    draw_time_axis(s, samples.size(), rate, plot);
}

// The loop's last samples followed by its first; only for a wave with a seam (has_seam).
void draw_seam(std::ostringstream& s, const wave_info& w,
               const std::vector<std::int16_t>& samples) {
    const int right = kPlotLeft + kPlotWidth;
    const int bottom = kSeamTop + kSeamHeight;
    const int middle = kPlotLeft + kPlotWidth / 2;
    s << "<text x=\"" << kPlotLeft << "\" y=\"" << kSeamTop - 8
      << "\" font-weight=\"bold\">Loop seam</text>\n";
    s << "<rect id=\"seam-plot\" x=\"" << kPlotLeft << "\" y=\"" << kSeamTop << "\" width=\""
      << kPlotWidth << "\" height=\"" << kSeamHeight << "\" fill=\"#fbfbfb\" stroke=\"#999\"/>\n";
    // The loop lies within the decoded samples, so its bounds are indices of `samples` (size_t,
    // which is 32 bits wide in the browser's build).
    const std::size_t k = static_cast<std::size_t>(std::min(kSeamSamples, w.loop_length));
    const std::size_t start = static_cast<std::size_t>(w.loop_start);
    const std::size_t end = start + static_cast<std::size_t>(w.loop_length);
    // As the target plays them: the loop's last k samples, then its first k.
    std::vector<std::int32_t> shown;
    for (std::size_t i = end - k; i < end; ++i) shown.push_back(samples[i]);
    for (std::size_t i = start; i < start + k; ++i) shown.push_back(samples[i]);
    // Zoomed to the samples shown, at least 64 values high so that near-silence stays flat.
    std::int32_t lo = *std::min_element(shown.begin(), shown.end());
    std::int32_t hi = *std::max_element(shown.begin(), shown.end());
    if (hi - lo < 64) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        lo = mid - 32;
        hi = mid + 32;
    }
    const double pad = (hi - lo) * 0.08;
    const double top_value = hi + pad;
    const double span = (hi - lo) + 2 * pad;
    auto y_of = [&](double v) { return kSeamTop + (top_value - v) * kSeamHeight / span; };
    auto x_of = [&](std::size_t i) {
        return kPlotLeft +
               kPlotWidth * (static_cast<double>(i) + 0.5) / static_cast<double>(shown.size());
    };
    for (std::int32_t v : {hi, lo}) {
        s << "<text x=\"" << kPlotLeft - 4 << "\" y=\"" << num(y_of(v))
          << "\" text-anchor=\"end\" dominant-baseline=\"middle\">" << v << "</text>"
          << "<line x1=\"" << kPlotLeft << "\" y1=\"" << num(y_of(v)) << "\" x2=\"" << right
          << "\" y2=\"" << num(y_of(v)) << "\" stroke=\"#e4e4e4\"/>\n";
    }
    s << "<line id=\"seam\" x1=\"" << middle << "\" y1=\"" << kSeamTop << "\" x2=\"" << middle
      << "\" y2=\"" << bottom << "\" stroke=\"#d22\" stroke-dasharray=\"4 3\"/>\n";
    s << "<polyline id=\"seam-wave\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1.5\" "
         "points=\"";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        s << (i ? " " : "") << num(x_of(i)) << ',' << num(y_of(shown[i]));
    }
    s << "\"/>\n<g fill=\"#1f4e9c\">";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool at_seam = i + 1 == k || i == k;
        s << "<circle cx=\"" << num(x_of(i)) << "\" cy=\"" << num(y_of(shown[i])) << "\" r=\""
          << (at_seam ? "3.5\" fill=\"#d22" : "2") << "\"/>";
    }
    s << "</g>\n";
    s << "<text x=\"" << kPlotLeft << "\" y=\"" << bottom + 15 << "\">sample " << end - k
      << "</text>"
      << "<text x=\"" << middle - 6 << "\" y=\"" << bottom + 15
      << "\" text-anchor=\"end\">loop end " << end - 1 << " |</text>"
      << "<text x=\"" << middle + 6 << "\" y=\"" << bottom + 15 << "\">| loop start "
      << w.loop_start << "</text>"
      << "<text x=\"" << right << "\" y=\"" << bottom + 15 << "\" text-anchor=\"end\">sample "
      << w.loop_start + k - 1 << "</text>\n";
    const seam_info seam = measure_seam(w, samples);
    const bool click = seam_clicks(seam);
    s << "<text x=\"" << middle << "\" y=\"" << bottom + 33 << "\" text-anchor=\"middle\""
      << (click ? " fill=\"#d22\" font-weight=\"bold\"" : "") << ">jump at the seam "
      << (seam.jump > 0 ? "+" : "") << seam.jump << ", largest step inside the loop "
      << seam.largest_step << (click ? ": the seam clicks" : "") << "</text>\n";
}

}  // namespace

std::string draw_svg(const std::string& name, const wave_info& w,
                     const std::vector<std::int16_t>& samples, double rate) {
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSvgWidth << "\" height=\""
      << kSvgHeight << "\" viewBox=\"0 0 " << kSvgWidth << ' ' << kSvgHeight
      << "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"" << kFontSize << "\">\n";
    const std::string title = xml_text(name);
    s << "<title>" << title << "</title>\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    s << "<text x=\"20\" y=\"24\" font-size=\"14\">" << title << ": " << encoding_name(w.encoding)
      << ", " << w.samples << " samples at " << num(rate) << " Hz, "
      << format_seconds(w.samples, rate) << " s, ";
    if (w.looped) {
        s << "loop " << w.loop_start << " to " << w.loop_start + w.loop_length - 1;
    } else {
        s << "no loop";
    }
    s << "</text>\n";
    draw_whole_wave(s, w, samples, rate);
    if (has_seam(w, samples)) draw_seam(s, w, samples);
    s << "</svg>\n";
    return s.str();
}

}  // namespace klng
