// How the waiting outputs of a run appear, written once for the run (output_batch) and for the
// interrupt handlers of both systems, which may call nothing that allocates or takes a lock.
#include <cstddef>

#include "platform/platform.h"

namespace platform {

namespace {

// Fixed at compile time: the handler finds it without a guard or a lock.
constexpr flushes kSystemFlushes{flush_files, flush_file};

}  // namespace

std::size_t publish_files(const written_file* files, std::size_t count,
                          const flushes& how) noexcept {
    if (count == 0) return 0;
    // The one full flush first. When it fails, a file that can still be flushed alone is as
    // durable as after it, and is published: a failing disk loses no more than it must.
    std::size_t durable = count;
    if (!how.all(files, count)) {
        durable = 0;
        while (durable < count && how.one(files[durable])) ++durable;
    }
    std::size_t published = 0;
    while (published < durable && files[published].entry->replace_output()) ++published;
    if (published < count) {
        files[published].entry->remove();
        files[published].entry->remove_output();
        for (std::size_t i = published + 1; i < count; ++i) files[i].entry->remove();
    }
    return published;
}

void publish_and_clean_up(const written_file* files, std::size_t count,
                          const folder_entry* under_way) noexcept {
    publish_files(files, count, kSystemFlushes);
    if (under_way != nullptr) {
        under_way->remove();
        under_way->remove_output();
    }
}

}  // namespace platform
