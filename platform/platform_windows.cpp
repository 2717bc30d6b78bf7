// The portability layer on Windows: file times and identities through the file's own handle,
// and the console's interrupts.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace platform {

namespace {

// An open handle that closes itself; INVALID_HANDLE_VALUE when the open failed.
class handle {
public:
    explicit handle(HANDLE h) : h_(h) {}
    ~handle() {
        if (ok()) CloseHandle(h_);
    }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace

// std::filesystem of the MinGW toolchain rounds last-write times to whole seconds, which would
// make a conversion and an edit within one second look equally old; the file's own FILETIME
// keeps 100 ns ticks.
bool last_write_time(const char* path, file_time& out) {
    // Only a file that can be opened for reading counts (a folder cannot be opened this way).
    const handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return false;
    FILETIME written;
    if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
    // 100 ns ticks since 1601, unsigned: the split below keeps both parts non-negative.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    out.seconds = static_cast<std::int64_t>(ticks / 10000000u);
    out.fraction = static_cast<std::int64_t>(ticks % 10000000u);
    return true;
}

bool is_regular_file(const char* path) {
    // No access is needed to ask what a name is; backup semantics lets folders open.
    const handle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;  // NUL, CON, pipes
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(file.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The volume and the file index see through another spelling of a path (case, "./", short
// names) and through hard and symbolic links.
bool identify(const char* path, file_id& out) {
    // No access is needed to ask for the identity; backup semantics lets folders open.
    const handle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.ok() || !GetFileInformationByHandle(file.get(), &info)) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

namespace {

// Windows delivers Ctrl-C, Ctrl-Break and the closing of the console window to a handler that
// runs on a thread of its own while the conversion goes on. The lock keeps the handler and the
// main thread's changes apart; while the main thread holds the interrupts back, the handler waits.
SRWLOCK g_lock = SRWLOCK_INIT;
bool g_held = false;
const folder_entry* g_under_way = nullptr;
std::FILE* g_stream = nullptr;
const written_file* g_waiting = nullptr;
std::size_t g_waiting_count = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&g_lock);
    // Held back while a file is being created or a list changes: the main thread releases it in
    // a moment.
    while (g_held) {
        ReleaseSRWLockExclusive(&g_lock);
        Sleep(1);
        AcquireSRWLockExclusive(&g_lock);
    }
    // Taking the stream's own lock waits for a write in progress on the main thread and keeps
    // any later one waiting: the main thread never touches the stream again. The lock is
    // recursive, so fclose below takes it once more. When the main thread has just closed the
    // stream itself (the end of a conversion), fclose finds it closed and does nothing: the C
    // runtime keeps its stream objects, and the caller opens no other stream meanwhile.
    if (g_stream) {
        _lock_file(g_stream);
        std::fclose(g_stream);
    }
    const bool under_way = g_under_way != nullptr;
    publish_and_clean_up(g_waiting, g_waiting_count, g_under_way);
    g_waiting_count = 0;  // a second event finds nothing left to publish
    g_under_way = nullptr;
    g_stream = nullptr;
    if (!under_way) {
        ReleaseSRWLockExclusive(&g_lock);
        return FALSE;  // the default action: the process ends
    }
    // End as the default action does, with the status of a console program stopped by Ctrl-C,
    // but without exit-time code, which could wait for a lock the main thread holds.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;  // not reached
}

}  // namespace

// Huge pages need a privilege that users seldom hold: samples take the usual memory.
void* allocate_block(std::size_t bytes) { return ::operator new(bytes); }
void release_block(void* block, std::size_t) noexcept { ::operator delete(block); }
void map_ahead(void*, std::size_t, const std::atomic<bool>&) {}

// The console's interrupts come to a thread of their own (on_console_event), never to a worker.
std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the program starts
// without them: a file the program opens never takes their place.
void open_closed_standard_streams() {}

bool may_write(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// A file that may be written may be replaced: Windows has no sticky folders.
bool may_replace(const char* path) {
    static_cast<void>(path);
    return true;
}

// The C runtime reports a full disk (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL) as ENOSPC.
bool is_out_of_room(int error) { return error == ENOSPC; }

bool is_written_in_place(const char* path) {
    // NUL, CON and named pipes: opened for writing, they are no file on a disk.
    const handle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.ok() && GetFileType(file.get()) != FILE_TYPE_DISK;
}

std::FILE* create_new(const char* path, const char* like, bool& taken) {
    static_cast<void>(like);  // a new file takes its folder's permissions, as fopen's would
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    taken = false;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileA(path);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileA(path);
    }
    return stream;
}

std::FILE* create_scratch() {
    // The C runtime's tmpfile would make its file in the root folder of the drive, where users
    // seldom may write.
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "tc", 0, path) == 0) return nullptr;
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(path);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "w+b");
    if (stream == nullptr) _close(fd);
    return stream;
}

namespace {

// NtFlushBuffersFileEx with FLUSH_FLAGS_FILE_DATA_ONLY writes a file's data to the disk without
// the flush of the disk's cache that FlushFileBuffers waits for; the one FlushFileBuffers at the
// end of a batch then commits them all (NTFS and ReFS write their log and the cache in that one
// flush). ntdll has it from Windows 10 on; without it every file is flushed whole.
using flush_ex_fn = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, void*);
constexpr ULONG kFlushFileDataOnly = 0x1;

flush_ex_fn flush_data_only() {
    static const flush_ex_fn fn = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        const FARPROC found = ntdll ? GetProcAddress(ntdll, "NtFlushBuffersFileEx") : nullptr;
        flush_ex_fn f = nullptr;
        static_assert(sizeof f == sizeof found, "function pointers of one size");
        std::memcpy(&f, &found, sizeof f);
        return f;
    }();
    return fn;
}

}  // namespace

bool start_write_out(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (file == INVALID_HANDLE_VALUE) return false;
    if (const flush_ex_fn flush = flush_data_only()) {
        std::uint64_t status_block[2] = {0, 0};  // IO_STATUS_BLOCK
        if (flush(file, kFlushFileDataOnly, nullptr, 0, status_block) >= 0) return true;
    }
    return FlushFileBuffers(file) != 0;
}

namespace {

// The folder part of a path with its separator (or "." for none) and the name after it.
std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

struct folder_entry::folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    folder() = default;
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    ~folder() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

folder_entry::~folder_entry() = default;

// Windows renames and removes a file by its name only. A handle to the folder that does not share
// deletion keeps the folder from being renamed or removed while the entry lives, so its names keep
// reaching the file and the output. Each entry holds its own: handles are plentiful on Windows.
bool folder_entry::open(const std::string& path, const std::string& output,
                        const folder_entry* neighbour) {
    static_cast<void>(neighbour);
    path_ = path;
    output_path_ = output;
    auto opened = std::make_shared<folder>();
    opened->handle = CreateFileA(folder_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened->handle == INVALID_HANDLE_VALUE) {
        folder_.reset();
        return false;
    }
    folder_ = std::move(opened);
    return true;
}

bool folder_entry::remove() const noexcept {
    return !path_.empty() && DeleteFileA(path_.c_str()) != 0;
}

bool folder_entry::remove_output() const noexcept {
    return !output_path_.empty() && DeleteFileA(output_path_.c_str()) != 0;
}

bool folder_entry::replace_output() const noexcept {
    return !path_.empty() && !output_path_.empty() &&
           MoveFileExA(path_.c_str(), output_path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool folder_entry::flush(bool whole_file_system) const noexcept {
    // One FlushFileBuffers commits the volume's log and disk cache: the caller flushes one file
    // of each volume (flush_files) once start_write_out has written every file's data.
    static_cast<void>(whole_file_system);
    if (path_.empty()) return false;
    const handle file(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.ok() && FlushFileBuffers(file.get()) != 0;
}

bool flush_file(const written_file& file) noexcept { return file.entry->flush(false); }

bool flush_files(const written_file* files, std::size_t count) noexcept {
    bool flushed = true;
    for (std::size_t i = 0; i < count; ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = files[j].volume == files[i].volume;
        if (!seen && !files[i].entry->flush(true)) flushed = false;
    }
    return flushed;
}

// Writing to a closed pipe just fails on Windows, and there is no file-size limit: nothing to
// change.
void keep_going_without_output() {}

interrupt_cleanup::interrupt_cleanup() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void interrupt_cleanup::hold() {
    AcquireSRWLockExclusive(&g_lock);
    g_held = true;
    ReleaseSRWLockExclusive(&g_lock);
}

void interrupt_cleanup::release() {
    AcquireSRWLockExclusive(&g_lock);
    g_held = false;
    ReleaseSRWLockExclusive(&g_lock);
}

void interrupt_cleanup::arm(std::FILE* stream, const folder_entry* temporary) {
    AcquireSRWLockExclusive(&g_lock);
    g_under_way = temporary;
    g_stream = stream;
    ReleaseSRWLockExclusive(&g_lock);
}

void interrupt_cleanup::disarm() {
    AcquireSRWLockExclusive(&g_lock);
    g_under_way = nullptr;
    g_stream = nullptr;
    ReleaseSRWLockExclusive(&g_lock);
}

void interrupt_cleanup::wait_for_publication(const written_file* files, std::size_t count) {
    AcquireSRWLockExclusive(&g_lock);
    g_waiting = files;
    g_waiting_count = count;
    ReleaseSRWLockExclusive(&g_lock);
}

interrupt_cleanup::~interrupt_cleanup() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    // A handler already running holds the lock until the process ends.
    AcquireSRWLockExclusive(&g_lock);
    g_held = false;
    g_under_way = nullptr;
    g_stream = nullptr;
    g_waiting_count = 0;
    ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace platform
