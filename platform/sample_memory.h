#pragma once
// The memory of waves: the buffer a conversion reads its samples into and the resampler's copy of
// them, blocks of megabytes that a fresh process fills once. They come from the platform layer
// (platform::allocate_block), in huge pages where the system offers them; every user of a wave
// (the program, its tests, fuzzers and benchmarks) gets them alike, through this allocator. How
// such a buffer is first filled and how it grows is decided here too, once for every user.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/workers.h"

template <typename T>
struct sample_allocator {
    using value_type = T;

    sample_allocator() = default;
    template <typename U>
    explicit sample_allocator(const sample_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(platform::allocate_block(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        platform::release_block(block, n * sizeof(T));
    }

    friend bool operator==(const sample_allocator&, const sample_allocator&) { return true; }
    friend bool operator!=(const sample_allocator&, const sample_allocator&) { return false; }
};

// A wave's samples: signed 16-bit values, one per sample.
using sample_vector = std::vector<std::int16_t, sample_allocator<std::int16_t>>;

// How a buffer is mapped ahead of its filling: platform::map_ahead, or a stand-in that a test
// counts.
using map_ahead_function = void (*)(void* block, std::size_t bytes, const std::atomic<bool>& stop);

// Makes room for exactly `size` samples in `samples` (which must be empty) and calls fill(),
// which writes them. A large buffer's memory, fresh to the process, comes slowly page by page
// when the machine has just taken it back from another program: where `threads` has a second
// worker, it maps the buffer ahead of fill (by map_ahead), on a core that would otherwise wait,
// and is done when fill is, returning or throwing. Mapping a page changes nothing in it.
void fill_fresh(sample_vector& samples, std::size_t size, const workers& threads,
                const std::function<void()>& fill,
                map_ahead_function map_ahead = platform::map_ahead);

// The memory that a wave's first filling gets: fill_fresh with the workers of the job that reads
// the wave, or with the calling thread alone. Lets the reader of a wave leave memory to this
// file, as it is given.
class fresh_memory {
public:
    fresh_memory();
    explicit fresh_memory(const workers& threads);

    void fill(sample_vector& samples, std::size_t size, const std::function<void()>& fill) const;

private:
    workers threads_;
};

// Gives `samples` `size` entries, keeping the first ones; new entries are 0. A buffer that must
// grow gets just `size` and `room` more (the room that a later step adds without moving the
// samples again): growing it by resize alone could double it, and a wave's buffer is its
// largest.
void resize_exactly(sample_vector& samples, std::size_t size, std::size_t room);
