// How the batch of waiting outputs reaches the disk and appears, watched from outside the
// program: through the system calls it makes (strace), in folders that move, fill up or belong to
// others. A flush that is skipped, a rename before its flush, or an output that cannot appear is
// seen here whatever seam the program's own tests use.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32

using program::converted;
using program::run_in;

// Waits until the program has printed `line`; false after 60 s.
bool wait_for_line(const test::Process& p, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.output_so_far().find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A folder renamed while the last conversion runs keeps no temporary file: the waiting outputs
// are published into it under its new name, as the files fopen had opened there would be, and an
// interrupt publishes them there and removes the conversion under way from it.
TEST(Publication, AFolderRenamedDuringTheRunKeepsNoTemporaryFile) {
    const std::vector<std::uint8_t> a = program::wav16(3000);
    for (const int sig : {0, SIGTERM}) {
        test::TempDir dir;
        fs::create_directory(dir.file("take"));
        test::write_file(dir.file("take/a.wav"), a);
        test::write_file(dir.file("take/b.wav"), program::long_resampling_input());
        test::ProcessOptions options;
        options.cwd = dir.path().string();
        test::Process p({test::tonecast_exe(), "-s", "take/a.wav", "take/b.wav"}, options);
        ASSERT_TRUE(wait_for_line(p, "convert take/b.wav to take/b.klng"));
        fs::rename(dir.file("take"), dir.file("moved"));
        if (sig != 0) p.send_signal(sig);
        const test::ProcessResult r = p.wait();
        EXPECT_EQ(r.signal, sig);
        if (sig == 0) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_GT(test::read_file(dir.file("moved/b.klng")).size(), 3000000u);
        } else {
            EXPECT_FALSE(fs::exists(dir.file("moved/b.klng"))) << "signal " << sig;
        }
        EXPECT_EQ(test::read_file(dir.file("moved/a.klng")), converted(a, "-s")) << sig;
        EXPECT_TRUE(program::temporaries(dir.file("moved")).empty()) << "signal " << sig;
        EXPECT_FALSE(fs::exists(dir.file("take")));
    }
}

// Another user's output that the program may write, in a folder with the sticky bit (like /tmp),
// where only its owner may replace it: written in place, as fopen would, and the batch goes on.
TEST(Publication, AnotherUsersWritableOutputInAStickyFolderIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the administrator, to run as another user";
    const std::string setpriv = test::find_tool("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
    const std::vector<std::uint8_t> a = program::wav16(3000);
    const std::vector<std::uint8_t> b = program::wav16(5000);
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(dir.file("shared"));
    fs::permissions(dir.file("shared"), fs::perms(01777));
    test::write_file(dir.file("shared/a.wav"), a);
    test::write_file(dir.file("shared/b.wav"), b);
    test::write_file(dir.file("shared/a.klng"), {'o', 'l', 'd'});
    fs::permissions(dir.file("shared/a.klng"), fs::perms(0666));

    test::ProcessOptions options;
    options.cwd = dir.path().string();
    const test::ProcessResult r =
        test::run_program({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                           test::tonecast_exe(), "-s", "shared/a.wav", "shared/b.wav"},
                          options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("shared/a.klng")), converted(a, "-s"));
    EXPECT_EQ(test::read_file(dir.file("shared/b.klng")), converted(b, "-s"));
    struct stat status;
    ASSERT_EQ(stat(dir.file("shared/a.klng").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << "the output stays its owner's";
    EXPECT_TRUE(program::temporaries(dir.file("shared")).empty());
}

#endif

#ifdef __linux__

// A file system of 200 KiB (tmpfs) for the mount's lifetime; mounted() is false where it cannot be
// made (no administrator, a container without the right).
class small_file_system {
public:
    explicit small_file_system(const std::string& path) : path_(path) {
        fs::create_directory(path_);
        mounted_ =
            geteuid() == 0 && mount("tonecast-test", path_.c_str(), "tmpfs", 0, "size=200k") == 0;
    }
    ~small_file_system() {
        if (mounted_) umount(path_.c_str());
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// An output that fits in place but not beside an earlier one: written in place, as fopen would,
// from a complete scratch copy; the earlier output is not lost.
TEST(Publication, AnOutputWithNoRoomBesideItIsWrittenInPlace) {
    test::TempDir dir;
    const small_file_system small(dir.file("small"));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    // 88000 samples of 16 bits: 176036 bytes, beside an earlier output of 150000.
    const std::vector<std::uint8_t> input = program::wav16(88000);
    test::write_file(dir.file("in.wav"), input);
    test::write_file(dir.file("small/out.klng"), std::vector<std::uint8_t>(150000, 'e'));
    const test::ProcessResult r = run_in(dir, {"-s", "-o", "small/out.klng", "in.wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "convert in.wav to small/out.klng\n");
    EXPECT_EQ(test::read_file(dir.file("small/out.klng")), converted(input, "-s"));
    EXPECT_TRUE(program::temporaries(dir.file("small")).empty());

    // Where it does not fit in place either, the write fails, and the output goes, as after any
    // failed write: no part of it is left for the update check to take as current.
    const std::vector<std::uint8_t> too_big = program::wav16(120000);
    test::write_file(dir.file("big.wav"), too_big);
    const test::ProcessResult failed = run_in(dir, {"-s", "-o", "small/out.klng", "big.wav"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tonecast: Cannot write small/out.klng.\n");
    EXPECT_FALSE(fs::exists(dir.file("small/out.klng")));
    EXPECT_TRUE(program::temporaries(dir.file("small")).empty());
}

// One flush or rename that strace saw, with the paths it decoded (-y).
struct traced_call {
    std::string name;
    std::string path;  // the file flushed, the file renamed or the file created
    std::string to;    // where a rename put it
    bool ok = false;
};

// One line of an strace -f -y log, read field by field. (Plain parsing, not <regex>: GCC 12 warns
// about its own regex code under the sanitizers' optimisation, and the warnings are errors here.)
class trace_line {
public:
    explicit trace_line(const std::string& line) : s_(line) {}

    bool literal(const char* text) {
        const std::size_t n = std::strlen(text);
        if (s_.compare(at_, n, text) != 0) return false;
        at_ += n;
        return true;
    }
    bool spaces() {
        const std::size_t from = at_;
        while (at_ < s_.size() && s_[at_] == ' ') ++at_;
        return at_ > from;
    }
    // An integer, with its sign.
    bool number(std::string* text = nullptr) {
        const std::size_t from = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        const std::size_t digits = at_;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        if (at_ == digits) {
            at_ = from;
            return false;
        }
        if (text) *text = s_.substr(from, at_ - from);
        return true;
    }
    // The name of the call, up to its opening parenthesis.
    bool call(std::string& name) { return until('(', name); }
    // A descriptor with the path that -y decodes: 3</the/path>.
    bool descriptor(std::string& path) { return number() && literal("<") && until('>', path); }
    bool quoted(std::string& text) { return literal("\"") && until('"', text); }
    // Skips to the call's result, past the last ") = " of the line.
    bool to_result() {
        const std::size_t r = s_.rfind(") = ");
        if (r == std::string::npos || r < at_) return false;
        at_ = r + 4;
        return true;
    }
    bool holds(const char* text) const { return s_.find(text, at_) != std::string::npos; }

private:
    bool until(char end, std::string& text) {
        const std::size_t e = s_.find(end, at_);
        if (e == std::string::npos) return false;
        text = s_.substr(at_, e - at_);
        at_ = e + 1;
        return true;
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

// The calls of an strace -f -y log that bring files to the disk, rename them or create them.
std::vector<traced_call> read_trace(const std::string& log, const std::string& cwd) {
    const auto in = [](const std::string& folder, const std::string& name) {
        return name.empty() || name[0] == '/' ? name : folder + "/" + name;
    };
    std::vector<traced_call> calls;
    std::ifstream in_log(log);
    std::string line;
    while (std::getline(in_log, line)) {
        trace_line t(line);
        std::string name, a, b, c, d, result;
        if (!t.number() || !t.spaces() || !t.call(name)) continue;
        if (name == "syncfs" || name == "fsync" || name == "fdatasync") {
            if (t.descriptor(a) && t.literal(")") && t.spaces() && t.literal("= ") &&
                t.number(&result)) {
                calls.push_back({name, a, "", result == "0"});
            }
        } else if (name == "renameat" || name == "renameat2") {
            if (t.descriptor(a) && t.literal(", ") && t.quoted(b) && t.literal(", ") &&
                t.descriptor(c) && t.literal(", ") && t.quoted(d) && t.to_result() &&
                t.number(&result)) {
                calls.push_back({name, in(a, b), in(c, d), result == "0"});
            }
        } else if (name == "rename") {
            if (t.quoted(a) && t.literal(", ") && t.quoted(b) && t.literal(")") && t.spaces() &&
                t.literal("= ") && t.number(&result)) {
                calls.push_back({name, in(cwd, a), in(cwd, b), result == "0"});
            }
        } else if (name == "openat" && t.holds("O_CREAT")) {
            if (t.to_result() && t.descriptor(a)) calls.push_back({"create", a, "", true});
        }
    }
    return calls;
}

// For every temporary file renamed over its output: a flush that covers it succeeded after it was
// created and before the rename (a syncfs of its file system, which is the test's folder's; an
// fsync of the file itself). Returns the outputs published, and adds a failure for each rename
// that came first.
std::vector<std::string> flushed_before_renamed(const std::vector<traced_call>& calls,
                                                const std::string& folder) {
    std::vector<std::string> published;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const traced_call& r = calls[i];
        if (r.name.compare(0, 6, "rename") != 0 || !r.ok) continue;
        if (r.path.find(".tonecast-") == std::string::npos) continue;
        bool covered = false;
        for (std::size_t j = i; j-- > 0 && !covered;) {
            const traced_call& c = calls[j];
            if (c.name == "create" && c.path == r.path) break;  // nothing before it counts
            const bool same_file_system = c.path.compare(0, folder.size(), folder) == 0;
            covered = c.ok && ((c.name == "syncfs" && same_file_system) ||
                               ((c.name == "fsync" || c.name == "fdatasync") && c.path == r.path));
        }
        EXPECT_TRUE(covered) << r.path << " renamed over " << r.to << " before a flush covered it";
        published.push_back(fs::path(r.to).filename().string());
    }
    return published;
}

// The pid of the first child of process `pid`: the program that strace runs.
int child_of(int pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    int child = 0;
    return children >> child ? child : 0;
}

struct TraceCase {
    const char* name;
    bool interrupted;   // SIGTERM during the last conversion, with the others waiting
    bool syncfs_fails;  // every syncfs fails (EIO): each file must be flushed alone
    friend void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }
};

class Traced : public ::testing::TestWithParam<TraceCase> {};

// Run under strace: no output is renamed into place before a flush that covers it succeeded, in a
// plain run, when an interrupt publishes the waiting outputs, and when the one flush of the batch
// fails (then each file is flushed alone, and every one that can be is published).
TEST_P(Traced, NoOutputIsRenamedBeforeItsFlush) {
    const TraceCase& c = GetParam();
    const std::string strace = test::find_tool("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    test::TempDir dir;
    const std::vector<std::uint8_t> sounds[] = {program::wav16(3000), program::wav16(5000),
                                                program::wav16(7000)};
    std::vector<std::string> args = {strace,
                                     "-f",
                                     "-qq",
                                     "-y",
                                     "-o",
                                     dir.file("trace.log"),
                                     "-e",
                                     "trace=syncfs,fsync,fdatasync,rename,renameat,renameat2,"
                                     "openat"};
    if (c.syncfs_fails) args.insert(args.end(), {"-e", "inject=syncfs:error=EIO"});
    // LeakSanitizer cannot work in a traced process, and ends the sanitizer build's program with
    // a failure when it tries: the traced run goes without the leak check.
    const char* const asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = asan && *asan ? std::string(asan) + ":" : std::string();
    args.insert(args.end(), {"-E", "ASAN_OPTIONS=" + asan_options + "detect_leaks=0"});
    args.insert(args.end(), {test::tonecast_exe(), "-s"});
    const char* const names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        test::write_file(dir.file(std::string(names[i]) + ".wav"), sounds[i]);
        args.push_back(std::string(names[i]) + ".wav");
    }
    if (c.interrupted) {
        test::write_file(dir.file("long.wav"), program::long_resampling_input());
        args.push_back("long.wav");
    }
    test::ProcessOptions options;
    options.cwd = dir.path().string();
    test::Process p(args, options);
    if (c.interrupted) {
        ASSERT_TRUE(wait_for_line(p, "convert long.wav to long.klng"));
        // To the program itself: strace would pass the signal on and stop tracing.
        const int program = child_of(p.id());
        ASSERT_NE(program, 0);
        kill(program, SIGTERM);
    }
    const test::ProcessResult r = p.wait();
    if (c.interrupted) {
        EXPECT_EQ(r.signal, SIGTERM) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("long.klng")));
    } else {
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::read_file(dir.file(std::string(names[i]) + ".klng")),
                  converted(sounds[i], "-s"))
            << names[i];
    }
    EXPECT_TRUE(program::temporaries(dir.path()).empty());

    const std::vector<std::string> published = flushed_before_renamed(
        read_trace(dir.file("trace.log"), dir.path().string()), dir.path().string());
    EXPECT_EQ(published, (std::vector<std::string>{"a.klng", "b.klng", "c.klng"}));
}

const TraceCase kTraceCases[] = {
    {"plain_run", false, false},
    {"interrupted", true, false},
    {"plain_run_with_syncfs_failing", false, true},
    {"interrupted_with_syncfs_failing", true, true},
};
INSTANTIATE_TEST_SUITE_P(Runs, Traced, ::testing::ValuesIn(kTraceCases),
                         [](const auto& p) { return std::string(p.param.name); });

#endif

}  // namespace
