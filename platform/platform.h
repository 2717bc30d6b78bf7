#pragma once
// The converter's portability layer: everything that differs between Windows and POSIX
// systems lives behind these few calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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
// replaces the output in one step once it is complete, closed and on the disk (staged_output and
// output_batch in the job).

// Descriptors 0, 1 and 2 that a caller left closed (`tonecast ... <&- >&-`) are opened on the null
// device; otherwise the first file the program opens would take one of their numbers, and the
// progress lines would go into an output. Called first thing, before anything is opened.
void open_closed_standard_streams();

// True when a file may be written under `path` as a plain fopen(path, "wb") would allow: no
// file is there yet, or a regular file that the program may write (not a folder, not read-only).
bool may_write(const char* path);

// True when `path` names something that fopen(path, "wb") would open but that no file beside it
// can replace: a device such as /dev/null or NUL, a named pipe. Such an output is written in
// place.
bool is_written_in_place(const char* path);

// Creates the file `path`, which must not exist yet, open for writing. It gets the permissions
// that fopen(like, "wb") would give the file `like`: those of the regular file already there,
// else the usual ones of a new file (0666 less the umask on POSIX systems); and, for a program
// run by the administrator, the owner and group of that file where the system lets them be given.
// nullptr when it cannot be created; `taken` then says whether a file of that name was there.
std::FILE* create_new(const char* path, const char* like, bool& taken);

// True when a new file beside `path` may be renamed over the file there: false in a folder with
// the sticky bit (such as /tmp) over a file that belongs to another user than the program's and
// the folder's, which only its owner may replace, however writable it is. Such an output is
// written in place.
bool may_replace(const char* path);

// True when `error`, the system's error number of a failed write, says that the file system has
// no room left (ENOSPC, EDQUOT): an output that fits in place may still be written there.
bool is_out_of_room(int error);

// Writes what the stream holds to its file and starts the file's way to the disk without waiting
// for it (sync_file_range on Linux, a flush of the file's data alone on Windows), so that the one
// full flush of the batch (flush_files) finds little left to write; false when the stream's
// buffer cannot be written. Where the system has no such call the file goes to the disk here.
bool start_write_out(std::FILE* stream);

// A new file of its own, outside every folder a user sees, open for reading and writing and gone
// when it is closed (tmpfile on POSIX systems; in the temporary folder, deleted on closing, on
// Windows); nullptr when none can be made.
std::FILE* create_scratch();

// A file made beside an output, in the output's folder, which later replaces the output or goes.
// Both stay reachable through a handle to their folder (renameat, unlinkat, openat), so that a
// folder renamed meanwhile keeps neither the file nor a stale output; on Windows the handle keeps
// the folder from being renamed or removed while the entry lives. Everything after open is
// async-signal-safe.
class folder_entry {
public:
    folder_entry() = default;
    ~folder_entry();
    folder_entry(const folder_entry&) = delete;
    folder_entry& operator=(const folder_entry&) = delete;
    // `path` and `output` are "FOLDER/NAME" or "NAME", in the same folder; false when the folder
    // cannot be opened (the paths are then used as they are). An entry `neighbour` in the same
    // folder lends it its handle: a batch of many files in one folder holds the folder open once.
    bool open(const std::string& path, const std::string& output,
              const folder_entry* neighbour = nullptr);
    const char* path() const noexcept { return path_.c_str(); }
    // Removes the file, or its output.
    bool remove() const noexcept;
    bool remove_output() const noexcept;
    // Renames the file over its output in one step (rename on POSIX, MoveFileEx with replacement
    // on Windows): the output shows its old file or the new one, never a part.
    bool replace_output() const noexcept;
    // Flushes the file through to the disk (fsync, FlushFileBuffers); with `whole_file_system`,
    // every file of its file system where one call does that (syncfs on Linux).
    bool flush(bool whole_file_system) const noexcept;

private:
    struct folder;  // the open folder, shared by the entries made in it
    std::shared_ptr<const folder> folder_;
    std::string path_;
    std::string name_;
    std::string output_path_;
    std::string output_name_;
};

// A file written and closed, on its way to the disk; `volume` is its file system (file_id).
struct written_file {
    const folder_entry* entry;
    std::uint64_t volume;
};

// Flushes the listed files through to the disk with as few full flushes as the system allows:
// one syncfs for each file system on Linux (which also commits the files' metadata), one
// FlushFileBuffers on Windows after start_write_out has written each file's data, an fsync for
// each file elsewhere. false when a flush fails. Async-signal-safe: it only opens, flushes and
// closes.
bool flush_files(const written_file* files, std::size_t count) noexcept;

// The same for one file (fsync, FlushFileBuffers): to tell which file of a batch cannot be made
// durable when flush_files fails.
bool flush_file(const written_file& file) noexcept;

// How a publication brings files to the disk: flush_files and flush_file, or others in tests.
struct flushes {
    bool (*all)(const written_file* files, std::size_t count);
    bool (*one)(const written_file& file);
};

// The one rule by which waiting outputs appear, for the run and for an interrupt alike: no output
// is renamed into place before a flush covers its file. One flush of all `files`; when it fails,
// each file flushed alone, in order, up to the first that cannot be. Then each flushed file
// replaces its output, in order, up to the first that fails. The file where this stops goes, and
// its output with it, as after any failed write; the files after it go too, as if the run had
// stopped there. Returns how many outputs were published. Async-signal-safe when `how` is.
std::size_t publish_files(const written_file* files, std::size_t count,
                          const flushes& how) noexcept;

// What an interrupt does before the program ends: publishes the `count` waiting `files` by
// publish_files with the system's flushes, then removes the conversion under way, its file
// `under_way` (or none) and its output. Async-signal-safe.
void publish_and_clean_up(const written_file* files, std::size_t count,
                          const folder_entry* under_way) noexcept;

// A closed standard output (a reader that stopped, a log pipe that died) costs only the lines
// written to it: the conversions go on and their outputs are whole, as on Windows, where writing
// to a closed pipe just fails. POSIX systems would end the program with SIGPIPE instead; likewise
// a file-size limit (ulimit -f) makes the write fail, "Cannot write OUT.", instead of ending the
// program with SIGXFSZ.
void keep_going_without_output();

// For one run: an interrupt (on POSIX systems the signals that end a program and that a user or a
// limit sends: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU,
// SIGUSR1, SIGUSR2; Ctrl-C, Ctrl-Break and the closing of the console window on Windows) runs
// publish_and_clean_up and then takes its default effect: no file is left under the output's name
// that the update check would take as current. The lists it reads change only while the
// interrupts are held back (hold); on POSIX systems they are, and on Windows the handler waits.
// Windows refuses to remove an open file, so there the interrupt closes the stream first; the
// caller may close it while the object lives, but must open no other stream until it has
// disarmed. The entries and lists must outlive their use.
class interrupt_cleanup {
public:
    interrupt_cleanup();
    ~interrupt_cleanup();
    interrupt_cleanup(const interrupt_cleanup&) = delete;
    interrupt_cleanup& operator=(const interrupt_cleanup&) = delete;

    // Interrupts wait until release(); not nested.
    void hold();
    void release();

    // While held: the conversion under way has its file `temporary` open as `stream` (arm), or
    // has none any more (disarm).
    void arm(std::FILE* stream, const folder_entry* temporary);
    void disarm();

    // While held: the outputs complete and waiting for their publication, in conversion order.
    void wait_for_publication(const written_file* files, std::size_t count);
};

}  // namespace platform
