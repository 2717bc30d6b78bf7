// The portability layer on POSIX systems, by concern: files and their times; how outputs are
// written, flushed and published; memory for samples; the standard streams, the threads and the
// interrupt signals.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace platform {

// Files and their times.

bool last_write_time(const char* path, file_time& out) {
    // Only a regular file that can be opened for reading counts, as the update check of the
    // Windows build requires; opening a named pipe would wait for a writer.
    if (!is_regular_file(path)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return false;
    const auto ticks = time.time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(ticks);
    out.seconds = whole.count();
    out.fraction = static_cast<std::int64_t>((ticks - whole).count());
    if (out.fraction < 0) {  // keep the fraction in [0, 1 s) for times before the epoch
        out.seconds -= 1;
        using tick = std::remove_const_t<decltype(ticks)>;
        out.fraction += static_cast<std::int64_t>(
            std::chrono::duration_cast<tick>(std::chrono::seconds(1)).count());
    }
    return true;
}

bool is_regular_file(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool identify(const char* path, file_id& out) {
    struct stat status;
    if (stat(path, &status) != 0) return false;
    out.volume = static_cast<std::uint64_t>(status.st_dev);
    out.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

// Outputs: how they are written, flushed to the disk and published.

bool may_write(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode) && access(path, W_OK) == 0;
}

bool is_written_in_place(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) &&
           access(path, W_OK) == 0;
}

std::FILE* create_new(const char* path, const char* like, bool& taken) {
    struct stat existing;
    const bool replaces = stat(like, &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return nullptr;
    if (replaces) {
        // fopen would have written into the existing file, keeping its permissions and its owner.
        // Only the administrator may give a file away; for anyone else the new file is theirs.
        if (geteuid() == 0 && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
            static_cast<void>(
                fchown(fd, existing.st_uid, existing.st_gid));  // EPERM: root squashed
        }
        fchmod(fd, existing.st_mode & 07777);
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(path);
    }
    return stream;
}

bool may_replace(const char* path) {
    struct stat output;
    if (stat(path, &output) != 0 || output.st_uid == geteuid() || geteuid() == 0) return true;
    const std::string::size_type slash = std::string(path).find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : std::string(path, slash + 1);
    struct stat status;
    return stat(folder.c_str(), &status) != 0 || (status.st_mode & S_ISVTX) == 0 ||
           status.st_uid == geteuid();
}

bool is_out_of_room(int error) {
#if defined(EDQUOT)
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

std::FILE* create_scratch() { return std::tmpfile(); }

bool start_write_out(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
#if defined(__linux__)
    // The write-out begins now, while the next input is read and converted; the batch's flush
    // then waits for what is left. A file system without it (EINVAL, ENOSYS) waits for the
    // flush instead.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
}

namespace {

// The folder part of a path with its slash (or "." for none) and the name after it.
void split(const std::string& path, std::string& folder, std::string& name) {
    const std::string::size_type slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(O_PATH)
// A handle that only names the folder: it needs no permission to read the folder's list.
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

}  // namespace

struct folder_entry::folder {
    int fd = -1;
    file_id id;
    folder() = default;
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    ~folder() {
        if (fd >= 0) close(fd);
    }
};

folder_entry::~folder_entry() = default;

bool folder_entry::open(const std::string& path, const std::string& output,
                        const folder_entry* neighbour) {
    path_ = path;
    output_path_ = output;
    std::string folder_path;
    split(path, folder_path, name_);
    split(output, folder_path, output_name_);
    folder_.reset();
    file_id id;
    if (!identify(folder_path.c_str(), id)) return false;
    if (neighbour != nullptr && neighbour->folder_ && neighbour->folder_->id == id) {
        folder_ = neighbour->folder_;
        return true;
    }
    auto opened = std::make_shared<folder>();
    opened->fd = ::open(folder_path.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    // The folder it opened is the one it named, not one that took its name meanwhile.
    if (opened->fd < 0 || fstat(opened->fd, &status) != 0) return false;
    opened->id = {static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
    folder_ = std::move(opened);
    return true;
}

bool folder_entry::remove() const noexcept {
    if (path_.empty()) return false;
    if (folder_) return unlinkat(folder_->fd, name_.c_str(), 0) == 0;
    return unlink(path_.c_str()) == 0;
}

bool folder_entry::remove_output() const noexcept {
    if (output_path_.empty()) return false;
    if (folder_) return unlinkat(folder_->fd, output_name_.c_str(), 0) == 0;
    return unlink(output_path_.c_str()) == 0;
}

bool folder_entry::replace_output() const noexcept {
    if (path_.empty() || output_path_.empty()) return false;
    if (folder_) {
        return renameat(folder_->fd, name_.c_str(), folder_->fd, output_name_.c_str()) == 0;
    }
    return rename(path_.c_str(), output_path_.c_str()) == 0;
}

bool folder_entry::flush(bool whole_file_system) const noexcept {
    if (path_.empty()) return false;
    const int fd = folder_ ? openat(folder_->fd, name_.c_str(), O_RDONLY | O_CLOEXEC)
                           : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
#if defined(__linux__)
    // syncfs writes every file of a file system with its metadata and commits the journal once.
    const bool flushed = (whole_file_system ? syncfs(fd) : fsync(fd)) == 0;
#else
    static_cast<void>(whole_file_system);
    const bool flushed = fsync(fd) == 0;
#endif
    close(fd);
    return flushed;
}

bool flush_file(const written_file& file) noexcept { return file.entry->flush(false); }

bool flush_files(const written_file* files, std::size_t count) noexcept {
    bool flushed = true;
    for (std::size_t i = 0; i < count; ++i) {
#if defined(__linux__)
        // One syncfs for each file system of the batch, however many files it holds.
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = files[j].volume == files[i].volume;
        if (!seen && !files[i].entry->flush(true)) flushed = false;
#else
        if (!files[i].entry->flush(false)) flushed = false;
#endif
    }
    return flushed;
}

// Memory for samples.

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Maps the pages that hold block[0 ... bytes - 1] now, as writing them would; a hint, which
// kernels older than Linux 5.14 refuse (the pages then come as they are written).
void map_now(void* block, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto first = reinterpret_cast<std::uintptr_t>(block) / kPage * kPage;
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes + kPage - 1) / kPage * kPage;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    static_cast<void>(block);
    static_cast<void>(bytes);
#endif
}
#endif

}  // namespace

void* allocate_block(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage) {
        void* block = nullptr;
        if (posix_memalign(&block, kHugePage, bytes) != 0) throw std::bad_alloc();
        // The whole huge pages, marked for the kernel, which honours the mark when transparent
        // huge pages are enabled or set to "madvise". The last part stays in small pages (a huge
        // page there would hold up to 2 MB that the block never uses), mapped in one call.
        const std::size_t whole = bytes / kHugePage * kHugePage;
        madvise(block, whole, MADV_HUGEPAGE);
        if (bytes > whole) map_now(static_cast<char*>(block) + whole, bytes - whole);
        return block;
    }
#endif
    return ::operator new(bytes);
}

void map_ahead(void* block, std::size_t bytes, const std::atomic<bool>& stop) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A huge page at a time, so that a stop waits for one at most.
    for (std::size_t at = 0; at < bytes && !stop.load(std::memory_order_relaxed); at += kHugePage) {
        map_now(static_cast<char*>(block) + at, bytes - at < kHugePage ? bytes - at : kHugePage);
    }
#else
    static_cast<void>(block);
    static_cast<void>(bytes);
    static_cast<void>(stop);
#endif
}

void release_block(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage) {
        std::free(block);  // posix_memalign's blocks go back to free
        return;
    }
#endif
    static_cast<void>(bytes);
    ::operator delete(block);
}

// The standard streams, the threads and the interrupt signals.

namespace {

// The signals that end a program and that a user, a job control or a limit sends; SIGPIPE and
// SIGXFSZ are ignored (keep_going_without_output), so a failed write reports instead.
const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGPOLL,
                        SIGPROF, SIGXCPU, SIGVTALRM, SIGUSR1, SIGUSR2};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, which is this one: the lower ones are open by now.
        // Without a null device (a bare chroot) the program goes on as it was started.
        const int opened = open("/dev/null", O_RDWR);
        if (opened > fd) close(opened);
    }
}

void keep_going_without_output() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::thread start_thread(std::function<void()> work) {
    // A new thread starts with the signal mask of the thread that makes it.
    const sigset_t interrupts = interrupt_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    try {
        std::thread thread(std::move(work));
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return thread;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
}

namespace {

// What an interrupt publishes and removes. The main thread changes them only while the
// interrupts are blocked, so the handler always sees whole values.
const folder_entry* volatile g_under_way = nullptr;
const written_file* volatile g_waiting = nullptr;
volatile std::size_t g_waiting_count = 0;

struct sigaction g_previous[kSignalCount];

extern "C" void on_interrupt(int sig) {
    const int saved = errno;
    publish_and_clean_up(g_waiting, g_waiting_count, g_under_way);
    g_waiting_count = 0;
    g_under_way = nullptr;
    std::signal(sig, SIG_DFL);
    errno = saved;
    std::raise(sig);
}

}  // namespace

interrupt_cleanup::interrupt_cleanup() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // One clean-up at a time: a second signal waits for the first one's end, and the program's.
    action.sa_mask = interrupt_set();
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) {
            g_previous[i].sa_handler = SIG_DFL;
            continue;
        }
        // Only a signal that would end the program as it is gets the clean-up: one the caller
        // chose to ignore (nohup, a background job) stays ignored, and one the caller handles
        // itself (a host that times its work with SIGALRM, such as a fuzzer) stays its own.
        const bool by_default =
            (g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_DFL;
        if (by_default) sigaction(kSignals[i], &action, nullptr);
    }
}

void interrupt_cleanup::hold() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void interrupt_cleanup::release() {
    // An interrupt that came while held arrives here.
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void interrupt_cleanup::arm(std::FILE* stream, const folder_entry* temporary) {
    static_cast<void>(stream);  // a POSIX system removes an open file
    g_under_way = temporary;
}

void interrupt_cleanup::disarm() { g_under_way = nullptr; }

void interrupt_cleanup::wait_for_publication(const written_file* files, std::size_t count) {
    g_waiting = files;
    g_waiting_count = count;
}

interrupt_cleanup::~interrupt_cleanup() {
    hold();
    disarm();
    g_waiting_count = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    release();
}

}  // namespace platform
