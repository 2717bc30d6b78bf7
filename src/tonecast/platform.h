#pragma once
// The converter's portability layer: everything that differs between Windows and POSIX
// systems lives behind these few calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace platform {

// A last-write time at the file system's full resolution; only the order of two values counts.
struct file_time {
    std::int64_t seconds = 0;
    std::int64_t fraction = 0;  // below a second, in the system's own ticks
    friend bool operator<(const file_time& a, const file_time& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.fraction < b.fraction;
    }
    friend bool operator>(const file_time& a, const file_time& b) { return b < a; }
};

// The last-write time of a file that can be opened for reading; false when it cannot be
// opened or queried.
bool last_write_time(const char* path, file_time& out);

// True when the name reaches a regular file, through symbolic links: not a folder, a named pipe
// (which a reader waits on for ever once its writer has gone), a socket or a device such as NUL.
bool is_regular_file(const char* path);

// What tells one file from another: its device and inode on POSIX systems, its volume's serial
// number and its file index on Windows. Every name of a file (another spelling of its path, a
// hard or a symbolic link) reaches the same identity.
struct file_id {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const file_id& a, const file_id& b) {
        return a.volume == b.volume && a.index == b.index;
    }
    friend bool operator<(const file_id& a, const file_id& b) {
        return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
};

// The identity of the existing file or folder that `path` names; false when there is none.
bool identify(const char* path, file_id& out);

// True when both names reach one existing file.
inline bool same_file(const char* a, const char* b) {
    file_id x, y;
    return identify(a, x) && identify(b, y) && x == y;
}

// A block of memory for samples, released by release_block with the same size; throws
// std::bad_alloc. A large block comes in huge pages where the system offers them (its last part
// below a whole huge page mapped at once): each small page costs a fault the first time it is
// written, and a wave of a minute holds some fifteen hundred of them.
void* allocate_block(std::size_t bytes);
void release_block(void* block, std::size_t bytes) noexcept;

// Starts `work` on a thread of its own that never takes an interrupt signal: interrupts stay with
// the threads that were there before, so their clean-up (interrupt_cleanup) runs on the thread
// that set it up. Throws as std::thread's constructor does.
std::thread start_thread(std::function<void()> work);

// While an object lives, an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and the
// closing of the console window on Windows) removes the named output and then takes its default
// effect, so that no partial output survives for the update check to take as current.
// Create the object before the output is opened: until arm() names the open stream, an interrupt
// is held back (on POSIX systems), so that none can fall between the creation of the file and
// the moment it would be removed. Windows refuses to remove an open file, so there the interrupt
// closes the stream first; the caller may close it while the object lives, but must open no
// other stream until the object is gone.
class interrupt_cleanup {
public:
    explicit interrupt_cleanup(const char* output);
    ~interrupt_cleanup();
    interrupt_cleanup(const interrupt_cleanup&) = delete;
    interrupt_cleanup& operator=(const interrupt_cleanup&) = delete;

    // The output is open: from now on an interrupt removes it.
    void arm(std::FILE* stream);

private:
    const char* output_;
    bool armed_ = false;
};

}  // namespace platform
