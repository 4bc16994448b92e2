// ASCII texts measured and converted several units at a time: every length
// around the word boundaries, a non-ASCII unit at every position, and bytes
// past the terminator that must not count.
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string AsciiText(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + (i * 7) % 0x5f);
    return text;
}

TEST(Ascii, NarrowLengthFindsEveryNonAsciiByte) {
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string text = AsciiText(length);
        EXPECT_EQ(ascii::NarrowLength(text.c_str()), length);
        for (std::size_t at = 0; at < length; ++at) {
            for (unsigned char high : {0x80, 0xE9, 0xFF}) {
                std::string other = text;
                other[at] = static_cast<char>(high);
                EXPECT_EQ(ascii::NarrowLength(other.c_str()), SIZE_MAX) << length << " at " << at;
            }
        }
    }
}

// A wide text in a buffer of `units` units: the text, its terminator, and
// then units that are neither ASCII nor zero.
std::vector<std::uint16_t> WideBuffer(const std::u16string& text, std::size_t units) {
    std::vector<std::uint16_t> buffer(units, 0xD8E9);
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
    return buffer;
}

TEST(Ascii, NarrowInPlaceStopsAtTheTerminatorWhateverFollows) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string text = AsciiText(length);
        const std::u16string wide(text.begin(), text.end());
        for (std::size_t slack : {0, 1, 2, 3, 4, 9}) {
            std::vector<std::uint16_t> buffer = WideBuffer(wide, length + 1 + slack);
            ASSERT_EQ(ascii::NarrowInPlace(buffer.data(), buffer.size() * 2), length) << length << "+" << slack;
            EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), text.c_str()) << length << "+" << slack;
        }
    }
}

TEST(Ascii, NarrowInPlaceLeavesATextWithANonAsciiUnitAsItWas) {
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string text = AsciiText(length);
        for (std::size_t at = 0; at < length; ++at) {
            for (char16_t unit : {u'\u0080', u'\u00e9', u'\u6587', u'\xd800', u'\xff00'}) {
                std::u16string wide(text.begin(), text.end());
                wide[at] = unit;
                std::vector<std::uint16_t> buffer = WideBuffer(wide, length + 3);
                const std::vector<std::uint16_t> before = buffer;
                ASSERT_EQ(ascii::NarrowInPlace(buffer.data(), buffer.size() * 2), SIZE_MAX) << length << " at " << at;
                EXPECT_EQ(buffer, before) << length << " at " << at;
            }
        }
    }
}

TEST(Ascii, WidenIntoAnotherBufferAndInPlace) {
    for (std::size_t count = 0; count <= 40; ++count) {
        const std::string text = AsciiText(count);
        std::vector<std::uint16_t> expected(text.begin(), text.end());

        std::vector<std::uint16_t> other(count + 1, 0xFFFF);
        ascii::Widen(other.data(), text.data(), count);
        EXPECT_EQ(std::vector<std::uint16_t>(other.begin(), other.begin() + count), expected) << count;
        EXPECT_EQ(other[count], 0xFFFF) << count << ": written past the end";

        // In its own buffer, at its start and one unit further on (where a
        // counted string keeps its characters).
        for (std::size_t unitsOn : {0, 1}) {
            std::vector<std::uint16_t> buffer(count + unitsOn + 1, 0xFFFF);
            std::memcpy(buffer.data(), text.data(), count);
            ascii::Widen(buffer.data() + unitsOn, buffer.data(), count);
            EXPECT_EQ(std::vector<std::uint16_t>(buffer.begin() + unitsOn, buffer.begin() + unitsOn + count), expected)
                << count << " at +" << unitsOn;
        }
    }
}

}  // namespace
