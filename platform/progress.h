#pragma once
// How far a long conversion has come, for whoever follows it: the page shows it as a bar while
// its worker converts. The command-line program follows nothing: its progress tells no one, and
// a part of the work pays one test of an empty function per block of samples.
//
// A progress covers a span of the whole conversion, [from, to) as fractions of it; a stage of the
// work takes a part of its span and tells how much of its own work is done. Only the thread that
// calls the stage tells: the calling thread, between the rounds it hands the workers.

#include <cstdint>
#include <functional>
#include <utility>

class progress {
public:
    // Hears the fraction of the whole conversion done, from 0 to 1, never falling.
    using listener = std::function<void(double fraction)>;

    // Tells no one.
    progress() = default;
    explicit progress(listener hears) : hears_(std::move(hears)) {}

    // Whether anyone hears it: a stage that would change how it splits its work to tell more
    // often does so only then.
    bool followed() const { return static_cast<bool>(hears_); }

    // The part [begin, end) of this progress's span, each a fraction of the span (0 <= begin <=
    // end <= 1), for a stage that tells its own work from 0 to 1.
    progress part(double begin, double end) const {
        progress p;
        p.hears_ = hears_;
        p.from_ = from_ + (to_ - from_) * begin;
        p.to_ = from_ + (to_ - from_) * end;
        return p;
    }

    // `done` of the stage's `total` (0 of 0 is done).
    void tell(std::uint64_t done, std::uint64_t total) const {
        if (!hears_) return;
        const double share = total == 0 ? 1.0
                                        : static_cast<double>(done < total ? done : total) /
                                              static_cast<double>(total);
        hears_(from_ + (to_ - from_) * share);
    }

private:
    listener hears_;
    double from_ = 0;
    double to_ = 1;
};
