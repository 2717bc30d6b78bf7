// tonecast with every flush to the disk left out: the floor that bench/compare.sh measures the
// program's batch of short sounds against. Only a benchmark builds it; no output it writes
// survives a power cut for sure.
#include <cstdio>

#include "src/tonecast/driver.h"

namespace {

bool write_only(std::FILE* stream) { return std::fflush(stream) == 0; }
bool no_flush(const platform::written_file*, std::size_t) { return true; }
bool no_flush_of(const platform::written_file&) { return true; }

}  // namespace

int main(int argc, char** argv) {
    static const output_batch::flushing kNone{write_only, no_flush, no_flush_of};
    return tonecast_main(argc, argv, kNone);
}
