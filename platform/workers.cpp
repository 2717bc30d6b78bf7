#include "platform/workers.h"

#include <cassert>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

workers::workers(unsigned count) : count_(count > 0 ? count : 1) {}

workers workers::of_machine() {
    // 0 when the system cannot tell.
    return workers(std::thread::hardware_concurrency());
}

workers workers::for_items(std::uint64_t items, std::uint64_t least) const {
    const std::uint64_t worth = least > 0 ? items / least : items;
    return workers(worth < count_ ? static_cast<unsigned>(worth) : count_);
}

void workers::run(unsigned n, const std::function<void(unsigned)>& task) const {
    assert(n <= count_);
    std::mutex failure_lock;
    std::exception_ptr failure;
    const auto guarded = [&](unsigned t) {
        try {
            task(t);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> started;
    // Only the calling thread may fail to find room here: once threads run, leaving this
    // function before they are joined would end the program.
    started.reserve(n > 0 ? n - 1 : 0);
    for (unsigned t = 1; t < n; ++t) {
        try {
            started.push_back(platform::start_thread([&guarded, t] { guarded(t); }));
        } catch (const std::exception&) {
            guarded(t);  // no thread to be had: the calling thread does the task itself
        }
    }
    if (n > 0) guarded(0);
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
}
