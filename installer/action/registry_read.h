// The data of a registry value, read whole. The registry tells a value's size
// and hands over its bytes in calls of their own, and another program may
// change the value between them; given no buffer at all, a read succeeds and
// tells the size alone. So the data is always read into a buffer (of one byte
// at least, never a null one), and a size larger than the buffer, however it
// is reported, means that the value grew meanwhile: it is read again into a
// larger buffer, never taken for data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace setup {

enum class ReadOutcome { Read, MoreData, Failed };

// `read(buffer, size)` reads into `buffer`, whose size in bytes `size` holds,
// and sets `size` to the size of the data: Read when the data is in the
// buffer, MoreData when it did not fit, Failed for anything else. `first` is
// the size to try first. None when the read failed or the value never fitted.
template <class Read> std::optional<std::vector<std::uint8_t>> ReadWhole(Read read, std::size_t first) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(first, 1));
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        const ReadOutcome outcome = read(buffer.data(), size);
        if (outcome == ReadOutcome::Failed) return std::nullopt;
        if (outcome == ReadOutcome::Read && size <= buffer.size()) {
            buffer.resize(size);
            return buffer;
        }
        // Twice the size at least, so that a value that keeps growing a
        // little is caught up with.
        buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
    }
    return std::nullopt;
}

}  // namespace setup
