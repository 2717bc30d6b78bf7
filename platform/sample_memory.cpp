/*
 * Gives sample buffers their memory: fill_fresh reserves a buffer and fills it, with a second
 * worker mapping large buffers ahead of the filling, and fresh_memory carries the worker count it
 * uses.
 */
#include "platform/sample_memory.h"

#include <atomic>

#include "platform/platform.h"

void fill_fresh(sample_vector& samples, std::size_t size, const workers& threads,
                const std::function<void()>& fill, map_ahead_function map_ahead) {
    samples.reserve(size);
    const std::size_t bytes = samples.capacity() * sizeof(std::int16_t);
    // A single worker or a buffer below kMapAheadFrom is filled on the calling thread with no
    // mapping ahead.
    if (threads.count() < 2 || bytes < platform::kMapAheadFrom) {
        fill();
        return;
    }
    std::atomic<bool> filled{false};
    threads.run(2, [&](unsigned task) {
        if (task == 1) {
            map_ahead(samples.data(), bytes, filled);
            return;
        }
        try {
            fill();
        } catch (...) {
            // Setting filled stops map_ahead on a throw too, so run, which waits for both tasks,
            // can end.
            filled = true;
            throw;
        }
        filled = true;
    });
}

fresh_memory::fresh_memory() : threads_(1) {}

fresh_memory::fresh_memory(const workers& threads) : threads_(threads.count()) {}

void fresh_memory::fill(sample_vector& samples, std::size_t size,
                        const std::function<void()>& fill) const {
    fill_fresh(samples, size, threads_, fill);
}

void resize_exactly(sample_vector& samples, std::size_t size, std::size_t room) {
    // Example: capacity 1000, size 1200, room 100 reserves 1300.
    if (size > samples.capacity()) samples.reserve(size + room);
    samples.resize(size);
}
