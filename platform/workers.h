#pragma once
// The threads of a conversion: how many it may use, decided once by the job and passed down to
// the parts that split their work, and the one place where the program starts threads.

#include <cstdint>
#include <functional>

class workers {
public:
    // Up to `count` tasks at once, the calling thread's included; at least 1.
    explicit workers(unsigned count);

    // As many as the machine runs at once.
    static workers of_machine();

    unsigned count() const { return count_; }

    // The workers worth their start for `items` items of work when each should get at least
    // `least` of them: from 1 up to count().
    workers for_items(std::uint64_t items, std::uint64_t least) const;

    // Calls task(0) ... task(n - 1), each once, and returns when every call has returned: task 0
    // on the calling thread, the others at once on threads of their own, up to count() tasks in
    // all (n must not be more). A thread that cannot be started (no memory, no thread to be had)
    // leaves its task to the calling thread. The threads take no interrupt signals, so that an
    // interrupt's clean-up runs on the thread that set it up. The first exception a task throws
    // is thrown again here, once every task has ended.
    void run(unsigned n, const std::function<void(unsigned)>& task) const;

private:
    unsigned count_;
};
