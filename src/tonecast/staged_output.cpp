#include "src/tonecast/staged_output.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The file a name reaches through symbolic links (at most as many as the systems follow).
std::string follow_links(const std::string& name) {
    fs::path path = fs::u8path(name);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(path, error)) break;
        const fs::path to = fs::read_symlink(path, error);
        if (error) break;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path.u8string();
}

// Eight letters and digits that no other run is likely to choose at the same moment; creating the
// file only where none is makes sure.
std::string unique_suffix() {
    static std::uint64_t state = [] {
        std::uint64_t seed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= std::uint64_t{device()} << 32 | device();
        } catch (const std::exception&) {
            // The clock alone then: the names only have to differ, and creation checks that.
        }
        return seed;
    }();
    // splitmix64: each call a new, well mixed value.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string suffix(8, ' ');
    for (char& c : suffix) {
        c = kDigits[z & 31];
        z >>= 5;
    }
    return suffix;
}

}  // namespace

staged_output::staged_output(const char* output) : target_(follow_links(output)) {}

bool staged_output::open(platform::interrupt_cleanup& cleanup) {
    if (!platform::may_write(target_.c_str())) return false;
    const std::string::size_type slash = target_.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder + "." + name + ".tonecast-" + unique_suffix();
        bool taken = false;
        std::FILE* file = platform::create_new(temporary_.c_str(), target_.c_str(), taken);
        if (file != nullptr) {
            stream_.attach(file);
            cleanup.arm(file, temporary_.c_str(), target_.c_str());
            return true;
        }
        if (!taken) break;  // a missing or read-only folder: no other name does better
    }
    temporary_.clear();
    return false;
}

bool staged_output::commit() {
    if (!platform::flush_to_disk(stream_.get())) stream_.mark_failed();
    strm::close(stream_);
    // Disk full or a file-size limit: the size fields may look right, the file is not.
    if (stream_.failed()) return false;
    return platform::replace(temporary_.c_str(), target_.c_str());
}

void staged_output::discard() {
    strm::close(stream_);  // Windows refuses to remove an open file
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    std::remove(target_.c_str());
}
