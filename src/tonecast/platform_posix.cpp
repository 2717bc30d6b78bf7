// The portability layer on POSIX systems: file times and identities through std::filesystem,
// and the interrupt signals.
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
#include <system_error>
#include <type_traits>
#include <utility>

#include "src/tonecast/platform.h"

namespace platform {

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

bool may_write(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode) && access(path, W_OK) == 0;
}

std::FILE* create_new(const char* path, const char* like, bool& taken) {
    struct stat existing;
    const bool replaces = stat(like, &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return nullptr;
    // fopen would have written into the existing file, keeping its permissions.
    if (replaces) fchmod(fd, existing.st_mode & 07777);
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(path);
    }
    return stream;
}

bool flush_to_disk(std::FILE* stream) {
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

bool replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

void keep_going_without_output() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

// The files to remove when an interrupt arrives; the handler reads them without locks.
std::atomic<const char*> g_temporary{nullptr};
std::atomic<const char*> g_output{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int sig) {
    // unlink is async-signal-safe, unlike std::remove.
    if (const char* temporary = g_temporary.exchange(nullptr)) unlink(temporary);
    if (const char* output = g_output.exchange(nullptr)) unlink(output);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

using handler = void (*)(int);
handler g_previous[sizeof kSignals / sizeof kSignals[0]];
sigset_t g_held;  // the interrupts, held back until the output exists

}  // namespace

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

std::thread start_thread(std::function<void()> work) {
    // A new thread starts with the signal mask of the thread that makes it.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int sig : kSignals) sigaddset(&interrupts, sig);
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

interrupt_cleanup::interrupt_cleanup() {
    sigemptyset(&g_held);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaddset(&g_held, kSignals[i]);
        g_previous[i] = std::signal(kSignals[i], on_interrupt);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (g_previous[i] == SIG_IGN) std::signal(kSignals[i], SIG_IGN);
    }
    pthread_sigmask(SIG_BLOCK, &g_held, nullptr);
}

void interrupt_cleanup::arm(std::FILE* stream, const char* temporary, const char* output) {
    static_cast<void>(stream);  // a POSIX system removes an open file
    g_temporary.store(temporary);
    g_output.store(output);
    armed_ = true;
    // An interrupt held back while the file was being created arrives here and removes it.
    pthread_sigmask(SIG_UNBLOCK, &g_held, nullptr);
}

interrupt_cleanup::~interrupt_cleanup() {
    // Not armed: no file was created, and a held interrupt takes its default effect.
    if (!armed_) pthread_sigmask(SIG_UNBLOCK, &g_held, nullptr);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (g_previous[i] != SIG_ERR) std::signal(kSignals[i], g_previous[i]);
    }
    g_temporary.store(nullptr);
    g_output.store(nullptr);
}

}  // namespace platform
