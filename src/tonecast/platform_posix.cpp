// The portability layer on POSIX systems: file times and identities through std::filesystem,
// and the interrupt signals.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

namespace {

// The output to remove when an interrupt arrives; the handler reads it without locks.
std::atomic<const char*> g_output{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int sig) {
    const char* output = g_output.exchange(nullptr);
    if (output) unlink(output);  // async-signal-safe, unlike std::remove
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

interrupt_cleanup::interrupt_cleanup(const char* output) : output_(output) {
    sigemptyset(&g_held);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaddset(&g_held, kSignals[i]);
        g_previous[i] = std::signal(kSignals[i], on_interrupt);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (g_previous[i] == SIG_IGN) std::signal(kSignals[i], SIG_IGN);
    }
    pthread_sigmask(SIG_BLOCK, &g_held, nullptr);
}

void interrupt_cleanup::arm(std::FILE* stream) {
    static_cast<void>(stream);  // a POSIX system removes an open file
    g_output.store(output_);
    armed_ = true;
    // An interrupt held back while the output was being created arrives here and removes it.
    pthread_sigmask(SIG_UNBLOCK, &g_held, nullptr);
}

interrupt_cleanup::~interrupt_cleanup() {
    // Not armed: the output was never created, and a held interrupt takes its default effect.
    if (!armed_) pthread_sigmask(SIG_UNBLOCK, &g_held, nullptr);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (g_previous[i] != SIG_ERR) std::signal(kSignals[i], g_previous[i]);
    }
    g_output.store(nullptr);
}

}  // namespace platform
