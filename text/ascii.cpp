#include "text/ascii.h"

#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace {

constexpr std::uint64_t kEveryUnit = 0x0001000100010001;
constexpr std::uint64_t kUnitTops = 0x8000800080008000;
constexpr std::uint64_t kNonAsciiUnits = 0xFF80FF80FF80FF80;
constexpr std::uint64_t kNonAsciiBytes = 0x8080808080808080;

template <typename Word>
Word Load(const unsigned char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

template <typename Word>
void Store(unsigned char* at, Word word) {
    std::memcpy(at, &word, sizeof word);
}

// The four units of a word, each below 0x100, as four bytes.
std::uint32_t Pack(std::uint64_t units) {
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>(units | (units >> 16));
}

// Four bytes as the four units of a word.
std::uint64_t Spread(std::uint32_t bytes) {
    std::uint64_t units = bytes;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFF;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FF;
    return units;
}

// The first `done` units were narrowed before a unit that is not ASCII: their
// bytes give them back.
std::size_t Undo(unsigned char* text, std::size_t done) {
    ascii::Widen(text, text, done);
    return SIZE_MAX;
}

}  // namespace

std::size_t ascii::NarrowLength(const char* text) {
    const std::size_t length = std::strlen(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) seen |= Load<std::uint64_t>(bytes + i);
    for (; i < length; ++i) seen |= bytes[i];
    return (seen & kNonAsciiBytes) == 0 ? length : SIZE_MAX;
}

// Four units a word. A word's bytes land before the next word is read, on
// bytes already read: narrowing only moves units towards the start.
std::size_t ascii::NarrowInPlace(void* buffer, std::size_t bytes) {
    auto* text = static_cast<unsigned char*>(buffer);
    const std::size_t units = bytes / 2;
    std::size_t i = 0;
    for (; i + 4 <= units; i += 4) {
        const std::uint64_t word = Load<std::uint64_t>(text + 2 * i);
        // The lowest flagged unit is the first zero one; none, no terminator yet.
        const std::uint64_t zeros = (word - kEveryUnit) & ~word & kUnitTops;
        const std::uint64_t before = zeros == 0 ? ~std::uint64_t{0} : ((zeros & (~zeros + 1)) >> 15) - 1;
        if ((word & before & kNonAsciiUnits) != 0) return Undo(text, i);
        const std::uint32_t packed = Pack(word & before);
        if (zeros == 0) {
            Store(text + i, packed);
            continue;
        }
        const std::size_t length = i + static_cast<std::size_t>(std::countr_zero(zeros)) / 16;
        std::memcpy(text + i, &packed, length + 1 - i);  // with the terminator
        return length;
    }
    for (; i < units; ++i) {
        const auto unit = Load<std::uint16_t>(text + 2 * i);
        if (unit >= 0x80) return Undo(text, i);
        text[i] = static_cast<unsigned char>(unit);
        if (unit == 0) return i;
    }
    return Undo(text, i);  // no terminator in the buffer
}

void ascii::Widen(void* target, const void* source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    std::size_t i = count;
    for (; i % 4 != 0; --i) Store(to + 2 * (i - 1), static_cast<std::uint16_t>(from[i - 1]));
    for (; i > 0; i -= 4) Store(to + 2 * (i - 4), Spread(Load<std::uint32_t>(from + i - 4)));
}
