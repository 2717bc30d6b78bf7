/*
 * Starts a program as a child process with standard input from the null device and standard output
 * and error going to fresh temporary files. wait() blocks until the child ends, records how it
 * ended and reads both files back, so output is complete only after wait(). On Windows the
 * arguments are quoted into one command line and inheritable handles are passed; on POSIX the
 * child rewires its descriptors and applies the options before execv. The destructor kills a child
 * that was never waited for and deletes the files. run_program is a constructor followed by
 * wait().
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test {

namespace {

std::string slurp(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as the program wrote it; on Windows text() strips the CRs
    // afterwards.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    // A zero-length conversion returns 0, which the call below would take as failure, so empty
    // input returns early.
    if (utf8.empty()) return std::wstring();
    // The first call only measures; with MB_ERR_INVALID_CHARS, invalid UTF-8 yields 0 and throws.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
    return wide;
}

std::wstring make_temp_path() {
    wchar_t dir[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH means the buffer is too small; GetTempFileNameW with 0 as its unique
    // value also creates the empty file, which reserves the name.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"tcp", 0, path) == 0) {
        throw std::runtime_error("GetTempFileName failed");
    }
    return path;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds
// blanks or quotes (or is empty), with the backslashes before a quote doubled. An argument
// without blanks stays unquoted, so that wildcards in it reach the program's expansion.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(2 * backslashes, L'\\');
    q.push_back(L'"');
    return q;
}

// An inheritable handle for one of the child's standard streams.
HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    // bInheritHandle lets the handle pass to the child, because CreateProcessW below is called
    // with inheritance on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a standard stream");
    return h;
}

std::string narrow(const std::wstring& wide) { return std::filesystem::path(wide).u8string(); }

}  // namespace

Process::Process(const std::vector<std::string>& args, const ProcessOptions& options) {
    // POSIX-only options are refused before anything is created, so nothing is left to clean up.
    if (options.file_size_limit >= 0) {
        throw std::logic_error("Windows has no file size limit for a process");
    }
    if (options.umask >= 0) throw std::logic_error("Windows has no umask");
    if (!options.closed_descriptors.empty()) {
        throw std::logic_error("Windows starts a program with its standard handles");
    }
    const std::wstring out_path = make_temp_path();
    const std::wstring err_path = make_temp_path();
    out_path_ = narrow(out_path);
    err_path_ = narrow(err_path);
    std::wstring command_line;
    for (const std::string& a : args) {
        if (!command_line.empty()) command_line += L' ';
        command_line += quote(widen(a));
    }
    // The child reads end-of-file at once instead of waiting on the test's console.
    const HANDLE in = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (options.output_to_unread_pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = INVALID_HANDLE_VALUE;
        if (!CreatePipe(&read_end, &out, &inherit, 0)) throw std::runtime_error("CreatePipe");
        // With the read end closed, every write the child makes to standard output fails as a
        // broken pipe.
        CloseHandle(read_end);
    } else {
        out = open_inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    }
    const HANDLE err = open_inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::wstring cwd = widen(options.cwd);
    const BOOL started =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    // The parent's copies are closed whether or not the start succeeded; the child holds its own
    // inherited handles.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        // The constructor throws here, so the destructor never runs; the files must be deleted
        // now.
        DeleteFileW(out_path.c_str());
        DeleteFileW(err_path.c_str());
        throw std::runtime_error("cannot start " + args.at(0));
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
}

Process::~Process() {
    if (!waited_ && process_) {
        // The wait lets the process end fully, releasing its handles, before the files are
        // deleted.
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    if (process_) CloseHandle(process_);
    DeleteFileW(widen(out_path_).c_str());
    DeleteFileW(widen(err_path_).c_str());
}

void Process::send_signal(int sig) {
    if (sig != SIGINT && sig != SIGBREAK) {
        throw std::logic_error("Windows delivers no signal but Ctrl-C and Ctrl-Break");
    }
    // The console itself starts kernelbase's CtrlRoutine in the target process, which calls
    // the process's handlers and ends it by default. GenerateConsoleCtrlEvent would do the
    // same but needs a console shared with the target (there is none under a test runner).
    // The system DLLs sit at the same address in every process of a session.
    const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    const FARPROC routine = kernelbase ? GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
    if (!routine) throw std::runtime_error("kernelbase.dll has no CtrlRoutine");
    LPTHREAD_START_ROUTINE start;
    static_assert(sizeof start == sizeof routine, "function pointers of one size");
    // memcpy copies the pointer's bits between the two function pointer types without a cast
    // between them.
    std::memcpy(&start, &routine, sizeof start);
    const DWORD event = sig == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    const HANDLE thread =
        CreateRemoteThread(process_, nullptr, 0, start,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0, nullptr);
    if (!thread) throw std::runtime_error("CreateRemoteThread failed");
    CloseHandle(thread);
    // Kept so that wait() can report the signal when the child ends with the Ctrl-C exit status.
    sent_signal_ = sig;
}

void Process::kill() { TerminateProcess(process_, 1); }

namespace {

// Text as a text-mode reader sees it: the Windows program writes each newline as CR LF.
std::string text(std::string raw) {
    std::string::size_type at = 0;
    while ((at = raw.find("\r\n", at)) != std::string::npos) raw.erase(at, 1);
    return raw;
}

}  // namespace

ProcessResult Process::wait() {
    ProcessResult result;
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) {
        throw std::runtime_error("WaitForSingleObject failed");
    }
    waited_ = true;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) throw std::runtime_error("GetExitCodeProcess failed");
    result.exit_code = static_cast<int>(code);
    // Any other exit code leaves signal at 0 and the code in exit_code, where a large status reads
    // as negative.
    if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) result.signal = sent_signal_;
    result.out = text(slurp(widen(out_path_)));
    result.err = text(slurp(widen(err_path_)));
    return result;
}

#else  // POSIX

namespace {

std::string make_temp_path(const char* tag) {
    std::string pattern = "/tmp/tonecast-proc-" + std::string(tag) + "-XXXXXX";
    // mkstemp fills in the Xs and creates the file; the child later opens the path without
    // O_CREAT, so the file must already exist.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

}  // namespace

Process::Process(const std::vector<std::string>& args, const ProcessOptions& options)
    : out_path_(make_temp_path("out")), err_path_(make_temp_path("err")) {
    std::vector<char*> argv;
    // Built before fork; the child's copy of args keeps these pointers valid until execv.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
        if (options.output_to_unread_pipe) {
            int ends[2];
            // Each failure in the child uses _exit(127), which skips the atexit handlers and the
            // stdio buffers copied from the test; 127 is the same status a failed execv gives.
            if (pipe(ends) != 0) _exit(127);
            close(ends[0]);
            close(out);
            out = ends[1];
        }
        const int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGPOLL, SIGPROF,
                        SIGXCPU, SIGVTALRM, SIGUSR1, SIGUSR2}) {
            // Signals set to SIG_IGN stay ignored across execv, so the dispositions inherited from
            // the test runner are reset here.
            signal(sig, SIG_DFL);
        }
        // At SIG_DFL a write past the limit ends the program; ignored, the write fails with EFBIG
        // instead.
        signal(SIGXFSZ, options.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        // Closed last, after dup2, so that descriptors 0 to 2 stay valid up to this point.
        for (const int fd : options.closed_descriptors) close(fd);
        // execv does no PATH search, so args[0] must be a path to the program.
        execv(argv[0], argv.data());
        _exit(127);
    }
}

Process::~Process() {
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::remove(out_path_.c_str());
    std::remove(err_path_.c_str());
}

void Process::send_signal(int sig) { ::kill(pid_, sig); }

void Process::kill() { ::kill(pid_, SIGKILL); }

ProcessResult Process::wait() {
    ProcessResult result;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        // A wait interrupted by a signal is retried.
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    waited_ = true;
    // A child ended by a signal leaves exit_code at -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = slurp(out_path_);
    result.err = slurp(err_path_);
    return result;
}

#endif  // POSIX

// The file may still be growing while the child runs; with output_to_unread_pipe it stays empty.
std::string Process::output_so_far() const {
#ifdef _WIN32
    return slurp(widen(out_path_));
#else
    return slurp(out_path_);
#endif
}

ProcessResult run_program(const std::vector<std::string>& args, const ProcessOptions& options) {
    Process process(args, options);
    // wait() reads the files before the destructor deletes them.
    return process.wait();
}

std::string find_tool(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return "";
#else
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    // Directories are tried in PATH order and the first regular file wins; the error_code overload
    // keeps an unreadable directory from throwing, and an empty entry yields a path relative to
    // the working folder.
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return "";
#endif
}

}  // namespace test
