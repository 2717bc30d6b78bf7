#include "src/tonecast/staged_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "src/tonecast/my_exception.h"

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

// The folder part of a path with its slash ("" for none) and the name after it.
void split(const std::string& path, std::string& folder, std::string& name) {
    const std::string::size_type slash = path.find_last_of("/\\");
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// What identifies an output whatever its spelling: its folder and its name there.
bool output_key(const std::string& target, platform::file_id& folder, std::string& name) {
    std::string folder_path;
    split(target, folder_path, name);
    return platform::identify(folder_path.empty() ? "." : folder_path.c_str(), folder);
}

[[noreturn]] void cannot_write(const std::string& output) {
    throw my_exception("Cannot write " + output + ".");
}

// Holds the interrupts back while it lives.
class held {
public:
    explicit held(platform::interrupt_cleanup& interrupts) : interrupts_(interrupts) {
        interrupts_.hold();
    }
    ~held() { interrupts_.release(); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;

private:
    platform::interrupt_cleanup& interrupts_;
};

}  // namespace

std::string temporary_name(const std::string& name, const std::string& suffix) {
    static const std::string kMiddle = ".tonecast-";
    constexpr std::size_t kNameMax = 255;  // NAME_MAX of Linux file systems and NTFS's 255 units
    const std::size_t room = kNameMax - 1 - kMiddle.size() - suffix.size();
    std::size_t keep = name.size();
    if (keep > room) {
        keep = room;
        // Not inside a UTF-8 character: Windows refuses such a name.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return "." + name.substr(0, keep) + kMiddle + suffix;
}

const output_batch::flushing& output_batch::system_flushing() {
    static const flushing kSystem{platform::start_write_out, platform::flush_files,
                                  platform::flush_file};
    return kSystem;
}

output_batch::output_batch(const flushing& how, std::chrono::milliseconds longest_wait, clock now)
    : how_(how), longest_wait_(longest_wait), now_(now), step_started_(now()) {}

output_batch::~output_batch() {
    const held hold(interrupts_);
    for (const waiting& w : waiting_) w.entry->remove();
    waiting_.clear();
    show_to_interrupts();
}

void output_batch::publish_before(const std::string& input) {
    const auto now = now_();
    longest_step_ = std::max(longest_step_, now - step_started_);
    step_started_ = now;
    if (waiting_.empty()) return;
    if (now - first_waiting_ + longest_step_ >= longest_wait_ ||
        !platform::is_regular_file(input.c_str())) {
        publish();
    }
}

std::string output_batch::current_file(const std::string& output) const {
    if (waiting_.empty()) return output;
    platform::file_id folder;
    std::string name;
    if (!output_key(follow_links(output), folder, name)) return output;
    for (auto w = waiting_.rbegin(); w != waiting_.rend(); ++w) {
        if (w->known && w->folder == folder && w->name == name) return w->entry->path();
    }
    return output;
}

void output_batch::show_to_interrupts() {
    files_.clear();
    for (const waiting& w : waiting_) files_.push_back({w.entry.get(), w.volume});
    interrupts_.wait_for_publication(files_.data(), files_.size());
}

void output_batch::add(waiting entry) {
    if (waiting_.empty()) first_waiting_ = now_();
    waiting_.push_back(std::move(entry));
    show_to_interrupts();
}

void output_batch::drop(const platform::file_id& folder, const std::string& name) {
    for (auto w = waiting_.begin(); w != waiting_.end(); ++w) {
        if (w->known && w->folder == folder && w->name == name) {
            w->entry->remove();
            waiting_.erase(w);
            show_to_interrupts();
            return;  // at most one waits for an output
        }
    }
}

void output_batch::publish() {
    if (waiting_.empty()) return;
    const held hold(interrupts_);
    const platform::flushes how{how_.flush_all, how_.flush_one};
    const std::size_t published = platform::publish_files(files_.data(), files_.size(), how);
    const std::string failed = published < waiting_.size() ? waiting_[published].target : "";
    waiting_.clear();
    show_to_interrupts();
    if (!failed.empty()) cannot_write(failed);
}

staged_output::staged_output(const char* output, output_batch& batch)
    : batch_(batch), target_(follow_links(output)) {
    known_ = output_key(target_, folder_, name_);
}

staged_output::~staged_output() {
    if (!armed_) return;
    const held hold(batch_.interrupts_);
    batch_.interrupts_.disarm();
}

bool staged_output::open() {
    if (platform::is_written_in_place(target_.c_str())) return open_in_place();
    if (!platform::may_write(target_.c_str())) return false;
    // Another user's output in a sticky folder: fopen would write it, a rename over it is refused.
    if (!platform::may_replace(target_.c_str())) return open_in_place();
    std::string folder;
    std::string name;
    split(target_, folder, name);
    const held hold(batch_.interrupts_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = folder + temporary_name(name, unique_suffix());
        bool taken = false;
        std::FILE* file = platform::create_new(temporary.c_str(), target_.c_str(), taken);
        if (file != nullptr) {
            stream_.attach(file);
            entry_ = std::make_unique<platform::folder_entry>();
            entry_->open(temporary, target_, batch_.last_entry());
            batch_.interrupts_.arm(file, entry_.get());
            armed_ = true;
            // This conversion replaces what an earlier one of the run wrote for the same output.
            if (known_) batch_.drop(folder_, name_);
            return true;
        }
        if (!taken) break;  // a missing or read-only folder: no other name does better
    }
    // No file can be made beside it, but the output is there and may be written.
    return platform::is_regular_file(target_.c_str()) && open_in_place();
}

bool staged_output::open_in_place() {
    std::FILE* scratch = platform::create_scratch();
    if (scratch == nullptr) return false;
    stream_.attach(scratch);
    in_place_ = true;
    return true;
}

bool staged_output::copy_in_place() {
    std::FILE* scratch = stream_.get();
    if (std::fflush(scratch) != 0 || std::fseek(scratch, 0, SEEK_SET) != 0) return false;
    std::FILE* out = std::fopen(target_.c_str(), "wb");
    if (out == nullptr) return false;
    bool copied = true;
    char buffer[1 << 16];
    std::size_t n = 0;
    while (copied && (n = std::fread(buffer, 1, sizeof buffer, scratch)) > 0) {
        copied = std::fwrite(buffer, 1, n, out) == n;
    }
    copied = copied && !std::ferror(scratch);
    copied = std::fclose(out) == 0 && copied;
    // A copy cut short (a full disk) is no output: it goes, as after any failed write. A device
    // keeps what it took.
    if (!copied && platform::is_regular_file(target_.c_str())) std::remove(target_.c_str());
    return copied;
}

staged_output::outcome staged_output::commit() {
    if (in_place_) {
        const bool copied = !stream_.failed() && copy_in_place();
        strm::close(stream_);
        return copied ? outcome::done : outcome::failed;
    }
    if (!batch_.how_.start(stream_.get())) stream_.mark_failed(errno);
    strm::close(stream_);
    // Disk full or a file-size limit: the size fields may look right, the file is not.
    if (stream_.failed()) {
        // The file system has no room for a second copy beside the output; the output itself may
        // still hold the conversion, as fopen would have written it.
        if (!platform::is_out_of_room(stream_.error()) ||
            !platform::is_regular_file(target_.c_str())) {
            return outcome::failed;
        }
        const held hold(batch_.interrupts_);
        entry_->remove();
        entry_.reset();
        batch_.interrupts_.disarm();
        armed_ = false;
        return open_in_place() ? outcome::again : outcome::failed;
    }
    const held hold(batch_.interrupts_);
    output_batch::waiting w;
    platform::file_id id;
    w.volume = platform::identify(entry_->path(), id) ? id.volume : 0;
    w.entry = std::move(entry_);
    w.target = target_;
    w.folder = folder_;
    w.name = name_;
    w.known = known_;
    batch_.add(std::move(w));
    batch_.interrupts_.disarm();
    armed_ = false;
    return outcome::done;
}

void staged_output::discard() {
    strm::close(stream_);  // Windows refuses to remove an open file
    if (in_place_) return;
    if (entry_) {
        entry_->remove();
        entry_->remove_output();
    }
    if (armed_) {
        const held hold(batch_.interrupts_);
        batch_.interrupts_.disarm();
        armed_ = false;
    }
}
