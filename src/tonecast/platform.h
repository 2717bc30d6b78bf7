#pragma once
// The converter's portability layer: everything that differs between Windows and POSIX
// systems lives behind these few calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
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


// A block of memory for samples, released by release_block with the same size; throws
// std::bad_alloc. A large block comes in huge pages where the system offers them (its last part
// below a whole huge page mapped at once): each small page costs a fault the first time it is
// written, and a wave of a minute holds some fifteen hundred of them.
void* allocate_block(std::size_t bytes);
void release_block(void* block, std::size_t bytes) noexcept;

// Maps block[0 ... bytes - 1] (a block of allocate_block) into memory, a huge page at a time,
// until it is all mapped or `stop` is set: for a thread that runs ahead of the block's first
// writer. Nothing in the block changes. Does nothing where the system cannot do it.
void map_ahead(void* block, std::size_t bytes, const std::atomic<bool>& stop);
// The blocks worth mapping ahead: those that come in huge pages.
constexpr std::size_t kMapAheadFrom = std::size_t{2} << 20;

// Starts `work` on a thread of its own that never takes an interrupt signal: interrupts stay with
// the threads that were there before, so their clean-up (interrupt_cleanup) runs on the thread
// that set it up. Throws as std::thread's constructor does.
std::thread start_thread(std::function<void()> work);

// Outputs appear whole or not at all: the bytes go into a new file beside the output, which
// replaces the output in one step once it is complete and closed (staged_output in the job).

// True when a file may be written under `path` as a plain fopen(path, "wb") would allow: no
// file is there yet, or a regular file that the program may write (not a folder, not read-only).
bool may_write(const char* path);

// Creates the file `path`, which must not exist yet, open for writing. It gets the permissions
// that fopen(like, "wb") would give the file `like`: those of the regular file already there,
// else the usual ones of a new file (0666 less the umask on POSIX systems). nullptr when it
// cannot be created; `taken` then says whether a file of that name was there.
std::FILE* create_new(const char* path, const char* like, bool& taken);

// Writes what the stream holds through to the disk (fsync, FlushFileBuffers), so that a power cut
// after the rename below finds the new file's bytes, not an empty file under its name; false when
// that fails.
bool flush_to_disk(std::FILE* stream);

// Renames `from` over `to` in one step (rename on POSIX, MoveFileEx with replacement on Windows):
// `to` shows its old file or the new one, never a part. false when it fails.
bool replace(const char* from, const char* to);

// A closed standard output (a reader that stopped, a log pipe that died) costs only the lines
// written to it: the conversions go on and their outputs are whole, as on Windows, where writing
// to a closed pipe just fails. POSIX systems would end the program with SIGPIPE instead.
void keep_going_without_output();

// While an object lives, an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and the
// closing of the console window on Windows) removes the output's temporary file and the output
// and then takes its default effect: no file is left under the output's name that the update
// check would take as current. Create the object before the temporary file is created: until
// arm() names it, an interrupt is held back (on POSIX systems), so that none can fall between its
// creation and the moment it would be removed. Windows refuses to remove an open file, so there
// the interrupt closes the stream first; the caller may close it while the object lives, but
// must open no other stream until the object is gone. The names must outlive the object.
class interrupt_cleanup {
public:
    interrupt_cleanup();
    ~interrupt_cleanup();
    interrupt_cleanup(const interrupt_cleanup&) = delete;
    interrupt_cleanup& operator=(const interrupt_cleanup&) = delete;

    // The temporary file is open: from now on an interrupt removes it and the output.
    void arm(std::FILE* stream, const char* temporary, const char* output);

private:
    bool armed_ = false;
};

}  // namespace platform
