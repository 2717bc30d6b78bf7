/*
 * Gives a file the last write time of another file shifted by an offset. On Windows the
 * reference's FILETIME is read through one handle, shifted in 100 ns ticks and written through a
 * second handle; elsewhere std::filesystem does both steps. Failures throw.
 */
#include "tests/support/file_time.h"

#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test {

#ifdef _WIN32

namespace {

using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;  // FILETIME's 100 ns

HANDLE open_for_times(const std::string& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened as well, and the share flags let the
    // open succeed while other handles to the file stay open.
    const HANDLE h = CreateFileW(std::filesystem::u8path(path).c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

}  // namespace

void set_write_time(const std::string& path, const std::string& reference,
                    std::chrono::nanoseconds offset) {
    const ticks step = std::chrono::duration_cast<ticks>(offset);
    // The offset must be whole ticks: 150 ns casts to 100 ns, which differs, so it throws.
    if (step != offset) throw std::invalid_argument("not a multiple of 100 ns");
    FILETIME time;
    HANDLE h = open_for_times(reference, FILE_READ_ATTRIBUTES);
    const BOOL got = GetFileTime(h, nullptr, nullptr, &time);
    // The handle is closed before the result is checked, so a failed query does not leave it open.
    CloseHandle(h);
    if (!got) throw std::runtime_error("cannot query " + reference);
    // The two 32-bit halves form one 64-bit tick count; a negative step converted to unsigned
    // wraps modulo 2^64, which subtracts it.
    const std::uint64_t value =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) +
        static_cast<std::uint64_t>(step.count());  // wraps back for a negative offset
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    h = open_for_times(path, FILE_WRITE_ATTRIBUTES);
    const BOOL set = SetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
    if (!set) throw std::runtime_error("cannot set the time of " + path);
}

#else

void set_write_time(const std::string& path, const std::string& reference,
                    std::chrono::nanoseconds offset) {
    namespace fs = std::filesystem;
    // The offset is cast to the file clock's duration, so it truncates when that clock is coarser
    // than nanoseconds.
    fs::last_write_time(path, fs::last_write_time(reference) +
                                  std::chrono::duration_cast<fs::file_time_type::duration>(offset));
}

#endif

}  // namespace test
