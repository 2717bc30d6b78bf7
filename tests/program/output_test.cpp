// How the built program writes its outputs: into a file beside each output, which replaces it in
// one step once complete, so that nothing a build can meet (a kill, a failure, a reader that stops
// reading) leaves a broken file under an output's name for the update check to take as current.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_support.h"
#include "tests/support/file_time.h"
#include "tests/support/process.h"
#include "tests/support/temp_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using program::converted;
using program::run_in;

enum class moment { at_start, after_the_progress_line, while_writing };

struct KillCase {
    const char* name;
    moment when;
    bool older;  // an earlier output is there
    friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
};

class Killed : public ::testing::TestWithParam<KillCase> {};

// A program killed outright (SIGKILL, the out-of-memory killer, the task manager) cleans nothing
// up: under the output's name there is the earlier output byte for byte, or no file, and the
// update check converts again.
TEST_P(Killed, LeavesTheEarlierOutputOrNone) {
    const KillCase& c = GetParam();
    const std::vector<std::uint8_t> input = program::long_resampling_input();
    const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), input);
    if (c.older) {
        test::write_file(dir.file("in.klng"), earlier);
        test::set_write_time(dir.file("in.klng"), dir.file("in.wav"), -std::chrono::seconds(10));
    }
    test::ProcessOptions options;
    options.cwd = dir.path().string();
    test::Process p({test::tonecast_exe(), "in.wav"}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
    if (c.when != moment::at_start) {
        while (p.output_so_far().find("convert ") == std::string::npos && waiting()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (c.when == moment::while_writing) {
        // The samples' codes come after the resampling, once the file holds more than its
        // 24-byte container header.
        bool writing = false;
        while (!writing && waiting()) {
            for (const std::string& name : program::temporaries(dir.path())) {
                std::error_code error;
                writing = writing || fs::file_size(dir.path() / name, error) > 100000;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(writing) << "never saw the codes being written";
    }
    p.kill();
    p.wait();
    if (fs::exists(dir.file("in.klng"))) {
        EXPECT_TRUE(c.older) << "a file appeared that was never complete";
        EXPECT_EQ(test::read_file(dir.file("in.klng")), earlier);
    }

    const test::ProcessResult again = run_in(dir, {"-u", "in.wav"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "convert in.wav to in.klng\n");
    EXPECT_GT(test::read_file(dir.file("in.klng")).size(), 3000000u);
}

const KillCase kKillCases[] = {
    {"at_start", moment::at_start, false},
    {"after_the_progress_line", moment::after_the_progress_line, false},
    {"while_writing", moment::while_writing, false},
    {"at_start_over_an_earlier_output", moment::at_start, true},
    {"while_writing_over_an_earlier_output", moment::while_writing, true},
};
INSTANTIATE_TEST_SUITE_P(Moments, Killed, ::testing::ValuesIn(kKillCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A finished conversion replaces the earlier output whole, and leaves nothing beside it; a
// temporary file left by a killed run is neither taken for an output nor read.
TEST(Output, ReplacesTheEarlierOutputAndLeavesNothingBeside) {
    const std::vector<std::uint8_t> input = program::wav16(5000);
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), input);
    test::write_file(dir.file("in.klng"), {'o', 'l', 'd'});
    const std::vector<std::uint8_t> stale{'s', 't', 'a', 'l', 'e'};
    test::write_file(dir.file(".in.klng.tonecast-aaaaaaaa"), stale);
    const test::ProcessResult r = run_in(dir, {"-s", "in.wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("in.klng")), converted(input, "-s"));
    EXPECT_EQ(program::temporaries(dir.path()),
              std::vector<std::string>{".in.klng.tonecast-aaaaaaaa"});
    EXPECT_EQ(test::read_file(dir.file(".in.klng.tonecast-aaaaaaaa")), stale);
}

// A reader that stops reading (tonecast ... | head -n 1, a log pipe that died) costs only the
// progress lines: the conversions go on, as on Windows, and their outputs are whole.
TEST(Output, AClosedStandardOutputLosesOnlyTheProgressLines) {
    const std::vector<std::uint8_t> a = program::wav16(3000);
    const std::vector<std::uint8_t> b = program::wav16(7000);
    test::TempDir dir;
    test::write_file(dir.file("a.wav"), a);
    test::write_file(dir.file("b.wav"), b);
    test::ProcessOptions unread;
    unread.output_to_unread_pipe = true;
    const test::ProcessResult r = run_in(dir, {"-s", "a.wav", "b.wav"}, unread);
    EXPECT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.file("a.klng")), converted(a, "-s"));
    EXPECT_EQ(test::read_file(dir.file("b.klng")), converted(b, "-s"));
    EXPECT_TRUE(program::temporaries(dir.path()).empty());
}

// Two programs at once, converting into one folder: each output whole, no file left beside them.
TEST(Output, TwoProgramsWriteIntoOneFolderAtOnce) {
    const std::vector<std::uint8_t> a = program::long_resampling_input();
    const std::vector<std::uint8_t> b = program::wav16(400000);
    test::TempDir dir;
    test::write_file(dir.file("a.wav"), a);
    test::write_file(dir.file("b.wav"), b);
    test::ProcessOptions options;
    options.cwd = dir.path().string();
    test::Process first({test::tonecast_exe(), "a.wav"}, options);
    test::Process second({test::tonecast_exe(), "b.wav"}, options);
    EXPECT_EQ(first.wait().exit_code, 0);
    EXPECT_EQ(second.wait().exit_code, 0);
    EXPECT_EQ(test::read_file(dir.file("a.klng")), converted(a, "-a"));
    EXPECT_EQ(test::read_file(dir.file("b.klng")), converted(b, "-a"));
    EXPECT_TRUE(program::temporaries(dir.path()).empty());
}

// A missing folder, or a folder where no file can be made, is refused as before: the output
// cannot be opened for writing, and nothing is left.
TEST(Output, AMissingFolderCannotBeOpened) {
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), program::wav16(64));
    const test::ProcessResult r = run_in(dir, {"-o", "gone/out.klng", "in.wav"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tonecast: Cannot open gone/out.klng for writing.\n");
    EXPECT_FALSE(fs::exists(dir.file("gone")));
}

// Waits until the program has printed `line` (without its end, CR LF on Windows); false after
// 30 s.
bool wait_for_line(const test::Process& p, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (p.output_so_far().find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The outputs of a run appear together at its end; an interrupt in the middle publishes every
// output converted before it, whole, removes what the interrupted conversion wrote, and leaves
// the update check to convert exactly what is missing.
TEST(Output, AnInterruptKeepsTheOutputsConvertedBeforeIt) {
    const std::vector<std::uint8_t> a = program::wav16(3000);
    const std::vector<std::uint8_t> b = program::wav16(5000);
    test::TempDir dir;
    test::write_file(dir.file("a.wav"), a);
    test::write_file(dir.file("b.wav"), b);
    test::write_file(dir.file("long.wav"), program::long_resampling_input());
    test::ProcessOptions options;
    options.cwd = dir.path().string();
    test::Process p({test::tonecast_exe(), "-s", "a.wav", "b.wav", "long.wav"}, options);
    ASSERT_TRUE(wait_for_line(p, "convert long.wav to long.klng"));
#ifdef _WIN32
    p.send_signal(SIGINT);
#else
    p.send_signal(SIGTERM);
#endif
    const test::ProcessResult r = p.wait();
    EXPECT_NE(r.signal, 0) << "dies by the signal it got";
    EXPECT_EQ(test::read_file(dir.file("a.klng")), converted(a, "-s"));
    EXPECT_EQ(test::read_file(dir.file("b.klng")), converted(b, "-s"));
    EXPECT_FALSE(fs::exists(dir.file("long.klng")));
    EXPECT_TRUE(program::temporaries(dir.path()).empty());

    const test::ProcessResult again = run_in(dir, {"-u", "-s", "a.wav", "b.wav", "long.wav"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "convert long.wav to long.klng\n");
}

// A failure publishes what was converted before it, then reports; with one -o for several
// inputs the output holds the last conversion's result, and the update check within the run
// sees the conversion that has not appeared yet.
TEST(Output, ABatchPublishesInTheOrderOfItsConversions) {
    const std::vector<std::uint8_t> a = program::wav16(3000);
    const std::vector<std::uint8_t> b = program::wav16(7000);
    test::TempDir dir;
    test::write_file(dir.file("a.wav"), a);
    test::write_file(dir.file("b.wav"), b);
    test::write_file(dir.file("stereo.wav"), program::wav16(100, 2));

    const test::ProcessResult failed = run_in(dir, {"-s", "a.wav", "b.wav", "stereo.wav"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tonecast: Not mono file stereo.wav\n");
    EXPECT_EQ(test::read_file(dir.file("a.klng")), converted(a, "-s"));
    EXPECT_EQ(test::read_file(dir.file("b.klng")), converted(b, "-s"));

    const test::ProcessResult one = run_in(dir, {"-s", "-o", "one.klng", "a.wav", "b.wav"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(test::read_file(dir.file("one.klng")), converted(b, "-s"));
    // b.wav fails after a.wav's result was written for one.klng: as before, the failing
    // conversion's output goes.
    const test::ProcessResult gone = run_in(dir, {"-s", "-o", "one.klng", "a.wav", "stereo.wav"});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(test::read_file(dir.file("one.klng")), converted(a, "-s"));

    // In update mode the second input is older than the first one's fresh output: skipped.
    test::write_file(dir.file("fresh.wav"), b);
    test::set_write_time(dir.file("fresh.wav"), dir.file("b.wav"), -std::chrono::hours(1));
    fs::remove(dir.file("two.klng"));
    const test::ProcessResult update =
        run_in(dir, {"-u", "-v", "-s", "-o", "two.klng", "a.wav", "fresh.wav"});
    EXPECT_EQ(update.exit_code, 0) << update.err;
    EXPECT_EQ(update.out, "convert a.wav to two.klng\ntonecast: two.klng is update.\n");
    EXPECT_EQ(test::read_file(dir.file("two.klng")), converted(a, "-s"));
    EXPECT_TRUE(program::temporaries(dir.path()).empty());
}

// A device is written in place: the null device takes the output and stays the null device.
TEST(Output, TheNullDeviceTakesTheOutput) {
#ifdef _WIN32
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
#endif
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), program::wav16(3000));
    const test::ProcessResult r = run_in(dir, {"-o", null_device, "in.wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "convert in.wav to " + null_device + "\n");
    EXPECT_TRUE(program::temporaries(dir.path()).empty());
#ifndef _WIN32
    EXPECT_TRUE(fs::is_character_file(null_device));
#endif
}

// An output name up to the longest a file system allows (255 bytes): the temporary file's name
// beside it is shortened to fit.
TEST(Output, TheLongestOutputNamesConvert) {
    const std::vector<std::uint8_t> input = program::wav16(500);
    for (const std::size_t length : {200u, 236u, 237u, 250u, 255u}) {
        test::TempDir dir;
        test::write_file(dir.file("in.wav"), input);
        const std::string name = std::string(length - 5, 'n') + ".klng";
        const test::ProcessResult r = run_in(dir, {"-s", "-o", name, "in.wav"});
        EXPECT_EQ(r.exit_code, 0) << length << ": " << r.err;
        EXPECT_EQ(test::read_file(dir.file(name)), converted(input, "-s")) << length;
        EXPECT_TRUE(program::temporaries(dir.path()).empty()) << length;
    }
}

#ifndef _WIN32

TEST(Output, AReadOnlyFolderCannotBeOpened) {
    // Root writes into a folder whatever its mode.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), program::wav16(64));
    fs::create_directory(dir.file("locked"));
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const test::ProcessResult r = run_in(dir, {"-o", "locked/out.klng", "in.wav"});
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tonecast: Cannot open locked/out.klng for writing.\n");
    EXPECT_TRUE(fs::is_empty(dir.file("locked")));
}

#endif

#ifndef _WIN32

// The new file gets the permissions a plain fopen(OUT, "wb") would give it: 0666 less the umask
// for a new output, the earlier output's own for one that was there.
TEST(Output, PermissionsAreThoseOfAPlainFopen) {
    const struct {
        int umask;
        bool earlier;
        fs::perms want;
    } cases[] = {
        {022, false, fs::perms(0644)},
        {077, false, fs::perms(0600)},
        {022, true, fs::perms(0640)},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir.file("in.wav"), program::wav16(64));
        if (c.earlier) {
            test::write_file(dir.file("in.klng"), {'o', 'l', 'd'});
            fs::permissions(dir.file("in.klng"), fs::perms(0640));
        }
        test::ProcessOptions masked;
        masked.umask = c.umask;
        const test::ProcessResult r = run_in(dir, {"in.wav"}, masked);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(fs::status(dir.file("in.klng")).permissions() & fs::perms::mask, c.want)
            << "umask " << c.umask << (c.earlier ? ", over an earlier output" : "");
    }
}

// An output name that is a symbolic link keeps its meaning: the bytes land in the file it points
// to, in another folder, and the link stays a link.
TEST(Output, ALinkStaysALinkAndItsFileGetsTheBytes) {
    const std::vector<std::uint8_t> input = program::wav16(2000);
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), input);
    fs::create_directory(dir.file("store"));
    test::write_file(dir.file("store/real.klng"), {'o', 'l', 'd'});
    fs::create_symlink("store/real.klng", dir.file("out.klng"));
    const test::ProcessResult r = run_in(dir, {"-s", "-o", "out.klng", "in.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("out.klng")));
    EXPECT_EQ(test::read_file(dir.file("store/real.klng")), converted(input, "-s"));
    EXPECT_TRUE(program::temporaries(dir.file("store")).empty());
    EXPECT_TRUE(program::temporaries(dir.path()).empty());
}

// Started without standard input and output (`tonecast ... <&- >&-`), or without any of the
// three: the progress line goes nowhere, never into the output, which the first file the
// program opens would otherwise receive as descriptor 1.
TEST(Output, ClosedStandardDescriptorsNeverReceiveTheOutput) {
    const std::vector<std::uint8_t> input = program::wav16(4000);
    for (const std::vector<int>& closed :
         {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}, std::vector<int>{1}}) {
        test::TempDir dir;
        test::write_file(dir.file("in.wav"), input);
        test::ProcessOptions options;
        options.closed_descriptors = closed;
        const test::ProcessResult r = run_in(dir, {"-s", "-o", "out.klng", "in.wav"}, options);
        EXPECT_EQ(r.exit_code, 0) << closed.size() << " closed";
        EXPECT_EQ(test::read_file(dir.file("out.klng")), converted(input, "-s"))
            << closed.size() << " closed";
    }
}

// The signals that end a program besides the interrupts (Ctrl-\, a CPU-time limit, a timer,
// a user's signal) clean up as an interrupt does, and end the program by the same signal.
TEST(Output, EverySignalThatEndsTheProgramRemovesItsFiles) {
    const std::vector<std::uint8_t> input = program::long_resampling_input();
    for (const int sig :
         {SIGQUIT, SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGUSR1, SIGUSR2}) {
        test::TempDir dir;
        test::write_file(dir.file("in.wav"), input);
        test::ProcessOptions options;
        options.cwd = dir.path().string();
        test::Process p({test::tonecast_exe(), "in.wav"}, options);
        ASSERT_TRUE(wait_for_line(p, "convert in.wav to in.klng")) << "signal " << sig;
        p.send_signal(sig);
        const test::ProcessResult r = p.wait();
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(fs::exists(dir.file("in.klng"))) << "signal " << sig;
        EXPECT_TRUE(program::temporaries(dir.path()).empty()) << "signal " << sig;
    }
}

// A folder renamed while its output is being written: the interrupt removes the temporary file
// from the folder it was made in, under its new name.
TEST(Output, ARenamedFolderLosesItsTemporaryFileToo) {
    test::TempDir dir;
    fs::create_directory(dir.file("take"));
    test::write_file(dir.file("take/in.wav"), program::long_resampling_input());
    test::ProcessOptions options;
    options.cwd = dir.path().string();
    test::Process p({test::tonecast_exe(), "take/in.wav"}, options);
    ASSERT_TRUE(wait_for_line(p, "convert take/in.wav to take/in.klng"));
    fs::rename(dir.file("take"), dir.file("moved"));
    p.send_signal(SIGINT);
    EXPECT_EQ(p.wait().signal, SIGINT);
    EXPECT_TRUE(program::temporaries(dir.file("moved")).empty());
    EXPECT_FALSE(fs::exists(dir.file("moved/in.klng")));
}

// As the administrator, over an earlier output of another user: the new output keeps the
// earlier one's owner and group, as a plain fopen would.
TEST(Output, AnOutputKeepsItsOwnerWhenRootReplacesIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only the administrator gives files away";
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), program::wav16(64));
    test::write_file(dir.file("in.klng"), {'o', 'l', 'd'});
    ASSERT_EQ(chown(dir.file("in.klng").c_str(), 4321, 8765), 0);
    const test::ProcessResult r = run_in(dir, {"in.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat status;
    ASSERT_EQ(stat(dir.file("in.klng").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
}

// A folder where no new file can be made: read-only for a user, immutable (chattr +i) for the
// administrator, who writes into read-only folders. Undone when the object ends.
class locked_folder {
public:
    explicit locked_folder(const std::string& path) : path_(path) {
        if (geteuid() != 0) {
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
            locked_ = true;
            return;
        }
        const std::string chattr = test::find_tool("chattr");
        locked_ = !chattr.empty() && test::run_program({chattr, "+i", path_}).exit_code == 0;
        immutable_ = locked_;
    }
    ~locked_folder() {
        if (immutable_) test::run_program({test::find_tool("chattr"), "-i", path_});
        fs::permissions(path_, fs::perms::owner_all);
    }
    locked_folder(const locked_folder&) = delete;
    locked_folder& operator=(const locked_folder&) = delete;
    bool locked() const { return locked_; }

private:
    std::string path_;
    bool locked_ = false;
    bool immutable_ = false;
};

// An output that may be written where no file can be made beside it is written in place, as a
// plain fopen would, once its conversion is complete: a conversion that fails leaves it as it was.
TEST(Output, AWritableOutputInALockedFolderIsWrittenInPlace) {
    const std::vector<std::uint8_t> input = program::wav16(4000);
    test::TempDir dir;
    test::write_file(dir.file("in.wav"), input);
    test::write_file(dir.file("big.wav"), program::wav16(20000));
    fs::create_directory(dir.file("locked"));
    test::write_file(dir.file("locked/out.klng"), {'o', 'l', 'd'});
    const locked_folder lock(dir.file("locked"));
    if (!lock.locked()) GTEST_SKIP() << "chattr cannot make the folder immutable here";

    test::ProcessOptions limited;
    limited.file_size_limit = 4096;
    const test::ProcessResult failed =
        run_in(dir, {"-s", "-o", "locked/out.klng", "big.wav"}, limited);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tonecast: Cannot write locked/out.klng.\n");
    EXPECT_EQ(test::read_file(dir.file("locked/out.klng")),
              (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    const test::ProcessResult r = run_in(dir, {"-s", "-o", "locked/out.klng", "in.wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "convert in.wav to locked/out.klng\n");
    EXPECT_EQ(test::read_file(dir.file("locked/out.klng")), converted(input, "-s"));
}

#endif

}  // namespace
