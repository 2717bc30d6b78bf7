#pragma once
// An output that appears under its name whole or not at all, and only once its bytes are on the
// disk. Its bytes go into a new file beside it, ".NAME.tonecast-XXXXXXXX", which waits, complete
// and closed, in the run's output_batch; the batch flushes all its files to the disk in one go and
// only then renames each over its output. A kill, a crash or a power cut before that leaves the
// old output whole (or none) under the name, and at most a stale temporary file beside it, which
// no run takes for an output or reads; it may be deleted.
//
// Where no file can be made or renamed beside the output but the output itself may be written (a
// writable file in a read-only folder, in a file system out of room or inodes, another user's
// file in a sticky folder; a device such as /dev/null), the
// conversion goes into a scratch file elsewhere, and only once it is complete is it copied into
// the output, as a plain fopen would write it: a failed conversion leaves such an output as it
// was, a copy that fails removes it, and only a kill during the copy can leave it partial.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wavefile/strm.h"

// The outputs of one run that are complete and wait for their publication, and the run's
// interrupt handling (an interrupt publishes them before it ends the program).
class output_batch {
public:
    // How the files reach the disk: the system's calls (platform.h), or others in tests.
    struct flushing {
        bool (*start)(std::FILE* stream);  // each file as it closes
        bool (*flush_all)(const platform::written_file* files, std::size_t count);
        bool (*flush_one)(const platform::written_file& file);  // to find the file that fails
    };
    static const flushing& system_flushing();

    // How long a finished output may wait for its publication: what a kill outright (which
    // publishes nothing) can take back, and how many stale temporary files it can leave.
    static constexpr std::chrono::milliseconds kLongestWait{5000};

    // What the batch reads the time from: the steady clock, or another in tests.
    using clock = std::chrono::steady_clock::time_point (*)();

    explicit output_batch(const flushing& how = system_flushing(),
                          std::chrono::milliseconds longest_wait = kLongestWait,
                          clock now = std::chrono::steady_clock::now);
    // Removes the files still waiting: publish() was not reached.
    ~output_batch();
    output_batch(const output_batch&) = delete;
    output_batch& operator=(const output_batch&) = delete;

    bool empty() const { return waiting_.empty(); }

    // Called before each conversion of the run, with its input: publishes the waiting outputs
    // when they must appear before it. When the first of them would pass its longest wait before
    // that conversion ends (judged to last as long as the longest so far), and when the input is
    // no file yet: it may be one of the waiting outputs, and is read as it would have been
    // written.
    void publish_before(const std::string& input);

    // The file that holds what `output` will be once the batch is published: its waiting
    // temporary file, else `output` itself. The update check compares against it.
    std::string current_file(const std::string& output) const;

    // Publishes every waiting output by the one rule of platform::publish_files: flushed to the
    // disk first, then renamed over its output, in the order the conversions finished. When a
    // file cannot be flushed or renamed, those before it are published, it and its output are
    // removed, those after it are removed, and my_exception "Cannot write OUT." is thrown for it:
    // as if the run had stopped at that conversion.
    void publish();

private:
    friend class staged_output;
    struct waiting {
        std::unique_ptr<platform::folder_entry> entry;  // the temporary file beside its output
        std::string target;
        platform::file_id folder;
        std::string name;
        bool known = false;        // folder and name identify the output
        std::uint64_t volume = 0;  // the temporary file's file system
    };
    // While the interrupts are held: adds a complete file, or drops the one waiting for the same
    // output (a later conversion of the run replaces it).
    void add(waiting entry);
    void drop(const platform::file_id& folder, const std::string& name);
    // The entry of the last waiting file, whose folder a new one may share; nullptr for none.
    const platform::folder_entry* last_entry() const {
        return waiting_.empty() ? nullptr : waiting_.back().entry.get();
    }
    void show_to_interrupts();

    const flushing& how_;
    const std::chrono::milliseconds longest_wait_;
    const clock now_;
    std::chrono::steady_clock::time_point first_waiting_;
    std::chrono::steady_clock::time_point step_started_;  // when publish_before was last called
    std::chrono::steady_clock::duration longest_step_{0};
    platform::interrupt_cleanup interrupts_;
    std::vector<waiting> waiting_;
    std::vector<platform::written_file> files_;  // what the interrupt handler reads
};

class staged_output {
public:
    // For the output named `output`, published through `batch`. A symbolic link keeps its
    // meaning: the bytes go to the file it reaches, beside which the temporary file is made, and
    // the link stays a link.
    staged_output(const char* output, output_batch& batch);
    ~staged_output();
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;

    // Creates the temporary file, from now on removed by an interrupt along with the output, or
    // the scratch file of an output written in place; false when the output may not be written
    // (a folder, a read-only file, a missing folder).
    bool open();

    strm::file& stream() { return stream_; }

    enum class outcome {
        done,    // handed to the batch, or copied into the output written in place
        failed,  // a write failed
        again,   // no room beside the output, which may be written in place: stream() is a
                 // scratch file now, for the same bytes once more
    };
    // Closes the temporary file and, when every write to it succeeded, hands it to the batch for
    // publication (or copies the scratch file into the output written in place).
    outcome commit();

    // After a failure: closes and removes the temporary file, and removes the output too, so
    // that no file is left under its name for the update check to take as current. An output
    // written in place is left as it is.
    void discard();

private:
    bool open_in_place();
    bool copy_in_place();

    output_batch& batch_;
    std::string target_;                             // where the bytes belong
    std::unique_ptr<platform::folder_entry> entry_;  // where they are written first
    platform::file_id folder_;
    std::string name_;
    bool known_ = false;
    bool armed_ = false;
    bool in_place_ = false;
    strm::file stream_;
};

// The name of the temporary file for the output file name `name` (no folder), with `suffix`:
// ".NAME.tonecast-SUFFIX", with NAME shortened, at a character's boundary, so that the whole stays
// within the 255 bytes that file systems allow a name.
std::string temporary_name(const std::string& name, const std::string& suffix);
