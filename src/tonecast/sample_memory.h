#pragma once
// The memory of waves: the buffer a conversion reads its samples into and the resampler's copy of
// them, blocks of megabytes that a fresh process fills once. They come from the platform layer
// (platform::allocate_block), in huge pages where the system offers them; every user of a wave
// (the program, its tests, fuzzers and benchmarks) gets them alike, through this allocator.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "src/tonecast/platform.h"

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
