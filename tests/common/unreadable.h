// Paths that open but are no whole file on a disk. Read as one, each gives a
// wrong digest or never finishes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/temp_file.h"

class UnreadablePaths {
public:
    struct Case {
        const char* name;
        std::string path;
    };

    UnreadablePaths() : fifo_(dir_.Path() + "/fifo"), unwritten_(dir_.Path() + "/unwritten") {
        // Opened for reading and writing, the FIFO does not wait for a peer:
        // this object is the writer that never writes, for as long as it lives.
        if (::mkfifo(fifo_.c_str(), 0600) == 0) writer_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        if (::mkfifo(unwritten_.c_str(), 0600) != 0 && writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }
    ~UnreadablePaths() {
        if (writer_ >= 0) ::close(writer_);
    }
    UnreadablePaths(const UnreadablePaths&) = delete;
    UnreadablePaths& operator=(const UnreadablePaths&) = delete;

    bool Ready() const { return writer_ >= 0; }

    const std::vector<Case>& Cases() const { return cases_; }
    // The FIFO with its silent writer: it opens at once, and a read waits.
    const std::string& HeldFifo() const { return fifo_; }

private:
    TempDir dir_;
    std::string fifo_;
    std::string unwritten_;
    int writer_ = -1;
    const std::vector<Case> cases_{
        // A regular file whose first read fails (EIO): nothing is mapped at
        // address 0 of this process.
        {"read error", "/proc/self/mem"},
        // Character devices: one that never ends, one that ends at once.
        {"endless device", "/dev/zero"},
        {"empty device", "/dev/null"},
        {"fifo held open by a silent writer", fifo_},
        // Without a writer, the open itself waits for one: only a path that
        // is refused before it is opened answers.
        {"fifo without a writer", unwritten_},
    };
};
