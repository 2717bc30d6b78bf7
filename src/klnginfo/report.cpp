/*
 * Turns a verified wave_info and its decoded samples into text: the full multi-line report, or a
 * tab-separated line per file for batches. The rate comes from choose_rate, and rate_number and
 * rate_text show where it came from. Times divide sample counts by that rate in format_seconds,
 * and fractions are written digit by digit from integers rather than through floating-point
 * output. measure_seam compares the jump from the loop's last sample back to its first with the
 * largest step inside the loop, and seam_clicks flags the seam when the jump is larger.
 */
#include "src/klnginfo/report.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "src/klnginfo/sample_rate.h"

namespace klng {

namespace {

std::string format_millihertz(std::uint64_t mhz) {
    std::ostringstream s;
    const std::uint64_t frac = mhz % 1000;
    // Each fraction digit is written separately so leading zeros stay: 44100123 mHz prints
    // 44100.123, and 5 mHz prints 0.005.
    s << mhz / 1000 << '.' << frac / 100 << frac / 10 % 10 << frac % 10;
    return s.str();
}

// The rate klnginfo uses, in Hz: whole for a rate field, to the millihertz from the timer.
std::string rate_number(const wave_info& w, const rate_choice& c) {
    switch (c.source) {
        case rate_choice::field: return std::to_string(w.rate_field);
        // The wrapped rate is whole Hz, the field plus wraps times 65536, so the cast loses
        // nothing: 30464 with one wrap prints 96000.
        case rate_choice::wrapped_field: return std::to_string(static_cast<std::uint64_t>(c.rate));
        case rate_choice::timer: break;
    }
    // Only the timer source falls through to here, and it shows the timer's rate to three
    // decimals.
    return format_millihertz(playback_millihertz(w.timer));
}

std::string rate_text(const wave_info& w, const rate_choice& c) {
    std::ostringstream s;
    s << rate_number(w, c) << " Hz";
    switch (c.source) {
        case rate_choice::field: s << " (rate field)"; break;
        case rate_choice::wrapped_field:
            // The count is shown only above one wrap: "30464 + 65536" for one, "N + 2 x 65536" for
            // two.
            s << " (rate field " << w.rate_field << " + "
              << (c.wraps > 1 ? std::to_string(c.wraps) + " x " : "")
              << "65536, as the timer tells)";
            break;
        case rate_choice::timer:
            s << " from the timer (rate field " << w.rate_field << " does not agree with it)";
            break;
    }
    return s.str();
}

// A name on one line of a batch listing: control characters, which could split the line or
// its fields, as '?'.
std::string one_line(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are left alone, so UTF-8 names pass whole; only bytes below 0x20 and
        // DEL are replaced.
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

// Zero and negatives get no plus sign; a negative already carries '-' from to_string.
std::string signed_text(std::int32_t v) { return (v > 0 ? "+" : "") + std::to_string(v); }

}  // namespace

std::string format_seconds(std::uint64_t samples, double rate) {
    // Rounded to the nearest microsecond: 44100 samples at 44100 Hz gives 1000000 us, printed as
    // 1.000000.
    const double us = std::round(static_cast<double>(samples) * 1e6 / rate);
    // Rates are at least 1 Hz and sample counts below 2^33, so this fits easily.
    const auto micro = static_cast<std::uint64_t>(us);
    std::ostringstream s;
    s << micro / 1000000 << '.';
    const std::string frac = std::to_string(micro % 1000000);
    // The fraction is padded to six digits: 1500 us prints 0.001500, not 0.1500.
    s << std::string(6 - frac.size(), '0') << frac;
    return s.str();
}

seam_info measure_seam(const wave_info& w, const std::vector<std::int16_t>& samples) {
    seam_info seam;
    // Returns all zeros for a wave without a loop, or one the samples vector does not cover, so
    // indexing stays inside the vector.
    if (!w.looped || w.loop_length == 0 || w.loop_start + w.loop_length > samples.size()) {
        return seam;
    }
    const auto start = static_cast<std::size_t>(w.loop_start);
    const auto end = static_cast<std::size_t>(w.loop_start + w.loop_length);
    seam.first = samples[start];
    seam.last = samples[end - 1];
    seam.jump = seam.first - seam.last;
    // i + 1 < end keeps both samples of a pair inside the loop; a one-sample loop has no step and
    // leaves largest_step at 0.
    for (std::size_t i = start; i + 1 < end; ++i) {
        // The int16_t values are promoted to int before subtracting, so a step as large as 65535
        // does not overflow.
        const std::int32_t step = std::abs(samples[i + 1] - samples[i]);
        if (step > seam.largest_step) seam.largest_step = step;
    }
    return seam;
}

bool seam_clicks(const seam_info& seam) { return std::abs(seam.jump) > seam.largest_step; }

std::string format_brief(const std::string& name, const wave_info& w) {
    std::ostringstream s;
    s << one_line(name) << '\t' << encoding_name(w.encoding) << '\t'
      << rate_number(w, choose_rate(w.rate_field, w.timer)) << '\t' << w.samples << '\t';
    if (w.looped) {
        // Both ends are inclusive: start 100 and length 50 print 100-149.
        s << w.loop_start << '-' << w.loop_start + w.loop_length - 1;
    } else {
        s << "no";
    }
    s << "\tOK\n";
    return s.str();
}

std::string format_brief_failure(const std::string& name, const std::string& verdict) {
    // The four '-' stand for encoding, rate, samples and loop. The verdict also passes through
    // one_line, so a message holding control characters stays on one line.
    return one_line(name) + "\t-\t-\t-\t-\t" + one_line(verdict) + '\n';
}

std::string format_report(const std::string& name, const wave_info& w,
                          const std::vector<std::int16_t>& samples) {
    const rate_choice rate = choose_rate(w.rate_field, w.timer);
    std::ostringstream s;
    // The name is printed as it stands here, unlike in the one-line forms.
    s << name << ": OK\n";
    s << "  file size:    " << w.file_size << " bytes, " << w.block_count
      << (w.block_count == 1 ? " block" : " blocks") << " (\"DATA\" at offset " << w.data_block
      << ", " << w.data_block_size << " bytes";
    if (w.block_count > 1) s << "; " << w.block_count - 1 << " other skipped";
    s << ")\n";
    // The high byte, then the low byte: 0x0102 reads 1.2.
    s << "  version:      " << (w.version >> 8) << '.' << (w.version & 0xFF) << '\n';
    s << "  encoding:     " << unsigned{w.encoding} << ' ' << encoding_name(w.encoding) << ", "
      << samples_per_word(w.encoding) << " samples per word\n";
    s << "  sample rate:  " << rate_text(w, rate) << '\n';
    s << "  timer:        " << w.timer << ", playback rate "
      << format_millihertz(playback_millihertz(w.timer)) << " Hz\n";
    s << "  loop:         " << (w.looped ? "yes" : "no") << '\n';
    // Times use the chosen rate, so they can differ from what the timer alone would give.
    s << "  loop start:   word " << w.loop_start_words << " = sample " << w.loop_start << " = "
      << format_seconds(w.loop_start, rate.rate) << " s\n";
    s << "  loop length:  " << w.loop_length_words << " words = " << w.loop_length
      << " samples = " << format_seconds(w.loop_length, rate.rate) << " s\n";
    s << "  samples:      " << w.samples << " = " << format_seconds(w.samples, rate.rate) << " s\n";
    if (w.looped) {
        const seam_info seam = measure_seam(w, samples);
        s << "  loop seam:    sample " << w.loop_start + w.loop_length - 1 << " = " << seam.last
          << " -> sample " << w.loop_start << " = " << seam.first << ", jump "
          << signed_text(seam.jump) << " (largest step inside the loop " << seam.largest_step
          << (seam_clicks(seam) ? ": the seam clicks" : "") << ")\n";
    }
    if (w.encoding == kAdpcm) {
        s << "  adpcm header: predictor " << w.adpcm_predictor << ", step index "
          << unsigned{w.adpcm_step_index} << '\n';
    }
    return s.str();
}

}  // namespace klng
