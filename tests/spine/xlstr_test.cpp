/*
 * Tests xlstr, a text holder that keeps one form at a time (Narrow, Wide or WideCounted, the last
 * with its length in the first unit) and converts on demand, switching its form as it does. The
 * tests cover several things: how null and empty input, counts clamped at 255 and 32767, embedded
 * zeros, code-page changes, copies and refused system conversions leave the held text; when ASCII
 * text reuses the buffer it already has; and that every conversion path gives what
 * WideCharToMultiByte and MultiByteToWideChar give. Blocks handed out by DetachCounted are held by
 * Owned.
 */
#include "text/xlstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "tests/common/failing_conversion.h"

namespace {

// Releases detached blocks with ::operator delete, which is how these tests take ownership of what
// DetachCounted returns.
struct FreeBlockDeleter {
    void operator()(void* block) const { ::operator delete(block); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeBlockDeleter>;

// Assigning null over existing text must drop it, not keep the stale value, and every accessor,
// including the detaching ones, then answers null.
TEST(Xlstr, NullTextLeavesEveryOperationWithNothing) {
    xlstr text;
    text.Assign("stale");
    text.Assign(nullptr);
    EXPECT_FALSE(text.HasText());
    EXPECT_EQ(text.ToNarrow(), nullptr);
    EXPECT_EQ(text.ToWide(), nullptr);
    EXPECT_EQ(text.NarrowText(), nullptr);
    EXPECT_EQ(text.WideText(), nullptr);
    EXPECT_EQ(text.DetachCounted(), nullptr);
    EXPECT_EQ(text.CountedW(), nullptr);
    EXPECT_EQ(text.Detach(), nullptr);
    // With nothing held, changing the code page has nothing to convert and must not create text.
    text.SetCodePage(65001);
    EXPECT_FALSE(text.HasText());
    // Each null assignment is tried over fresh text "x", so each one is seen to clear, not just to
    // leave an already empty holder empty.
    for (auto assign : {+[](xlstr& t) { t.AssignW(nullptr); }, +[](xlstr& t) { t.AssignCounted(nullptr); },
                        +[](xlstr& t) { t.AssignCountedW(nullptr); }}) {
        text.Assign("x");
        assign(text);
        EXPECT_FALSE(text.HasText());
    }
}

// Empty text differs from null text: it detaches as a real block whose count byte is 0, and
// detaching still empties the holder.
TEST(Xlstr, EmptyTextDetachesAsCountZero) {
    xlstr text;
    text.Assign("");
    Owned<char> counted(text.DetachCounted());
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted.get()[0], 0);
    EXPECT_FALSE(text.HasText());
}

// The counted forms clamp their count to what the count unit holds: 300 narrow bytes give a count
// of 255 and 40000 wide units give 32767, while the buffer keeps all 300 or 40000 characters after
// the count.
TEST(Xlstr, CountsAreClampedButEveryCharacterIsKept) {
    const std::string narrow(300, 'n');
    xlstr text;
    text.Assign(narrow.c_str());
    Owned<char> counted(text.DetachCounted());
    EXPECT_EQ(static_cast<unsigned char>(counted.get()[0]), 255);
    EXPECT_EQ(std::memcmp(counted.get() + 1, narrow.data(), 300), 0);

    const std::u16string wide(40000, u'w');
    text.AssignW(wide.c_str());
    const char16_t* countedW = text.CountedW();
    EXPECT_EQ(countedW[0], 32767);
    EXPECT_EQ(std::u16string(countedW + 1, 40000), wide);

    // A copy takes only what the count covers.
    xlstr copy(text);
    EXPECT_EQ(copy.GetForm(), xlstr::WideCounted);
    EXPECT_EQ(std::u16string(copy.WideText()), std::u16string(32767, u'w'));
}

// The count 5 covers "ab\0cd": ToNarrow keeps all five bytes, but anything that measures by
// terminator stops at the zero, so a copy holds "ab" and the detached count is 2.
TEST(Xlstr, EmbeddedZeroEndsEveryMeasurement) {
    const char counted[] = "\x05" "ab\0cd";
    xlstr text;
    text.AssignCounted(counted);
    EXPECT_EQ(std::memcmp(text.ToNarrow(), "ab\0cd\0", 6), 0);  // all five bytes and a terminator
    xlstr copy(text);
    EXPECT_STREQ(copy.NarrowText(), "ab");
    Owned<char> detached(text.DetachCounted());
    EXPECT_EQ(detached.get()[0], 2);

    // The same rule for wide: the count 4 covers a, 0, b and c, but the text reads as "a" and
    // CountedW re-counts it as 1.
    const char16_t countedW[] = {4, u'a', 0, u'b', u'c'};
    text.AssignCountedW(countedW);
    EXPECT_EQ(std::u16string(text.WideText()), u"a");
    EXPECT_EQ(text.CountedW()[0], 1);
}

// Changing the code page re-reads the narrow bytes under the old page (ANSI) into wide form, so é
// keeps its meaning and ToNarrow then gives its two UTF-8 bytes under 65001.
TEST(Xlstr, CodePageChangeKeepsTheCharacters) {
    xlstr text;
    text.Assign("caf\xe9");  // é in the ANSI code page
    text.SetCodePage(65001);
    EXPECT_EQ(text.GetForm(), xlstr::Wide);  // read under the ANSI code page first
    EXPECT_EQ(text.GetCodePage(), 65001u);
    EXPECT_STREQ(text.ToNarrow(), "caf\xc3\xa9");

    // Setting the code page already in use must not convert again, so the narrow pointer stays the
    // same.
    const char* before = text.ToNarrow();
    text.SetCodePage(65001);
    EXPECT_EQ(text.NarrowText(), before);  // the same code page changes nothing

    // Plain copy assignment takes the bytes but not the code page, so the copy reads the UTF-8
    // bytes under code page 0.
    xlstr copy;
    copy = text;
    EXPECT_EQ(copy.GetCodePage(), 0u);
    EXPECT_STREQ(copy.NarrowText(), "caf\xc3\xa9");

    // Going back to code page 0 re-encodes é as the single ANSI byte.
    text.SetCodePage(0);
    EXPECT_STREQ(text.NarrowText(), "caf\xe9");
    text.Assign("x");
    EXPECT_EQ(text.GetCodePage(), 0u);  // every assignment resets it
}

// AssignKeepingCodePage carries both the text and the code page across, so the copy reads the same
// in narrow and in wide form.
TEST(Xlstr, CopyKeepingTheCodePageReadsAsTheOriginal) {
    xlstr utf8;
    utf8.AssignW(u"caf\u00e9");
    utf8.SetCodePage(65001);
    ASSERT_STREQ(utf8.ToNarrow(), "caf\xc3\xa9");
    xlstr copy;
    copy.Assign("replaced");
    copy.AssignKeepingCodePage(utf8);
    EXPECT_EQ(copy.GetCodePage(), 65001u);
    EXPECT_STREQ(copy.NarrowText(), "caf\xc3\xa9");
    EXPECT_EQ(std::u16string(copy.WideText()), u"caf\u00e9");
    // Assigning a holder to itself must not free the text it is about to copy.
    copy.AssignKeepingCodePage(copy);  // itself: nothing changes
    EXPECT_EQ(std::u16string(copy.WideText()), u"caf\u00e9");
}

// A conversion the system refuses (its size query or the conversion itself)
// leaves the holder's text as it was and answers null, or false from
// SetCodePage; the text holds no empty or cut stand-in, and converts once the
// system does.
TEST(Xlstr, RefusedConversionKeepsTheText) {
    // Each case holds the text narrow or wide so that the operation under test has to call the
    // system conversion.
    const struct {
        const char* name;
        bool narrow;  // held narrow (ANSI), else wide
        std::function<bool(xlstr&)> refused;
    } cases[] = {
        {"ToWide", true, [](xlstr& t) { return t.ToWide() == nullptr; }},
        {"WideText", true, [](xlstr& t) { return t.WideText() == nullptr; }},
        {"SetCodePage", true, [](xlstr& t) { return !t.SetCodePage(65001) && t.GetCodePage() == 0; }},
        {"CountedW", true, [](xlstr& t) { return t.CountedW() == nullptr; }},
        {"ToNarrow", false, [](xlstr& t) { return t.ToNarrow() == nullptr; }},
        {"NarrowText", false, [](xlstr& t) { return t.NarrowText() == nullptr; }},
        {"DetachCounted", false, [](xlstr& t) { return t.DetachCounted() == nullptr; }},
        {"ToNarrow from counted", false, [](xlstr& t) { t.CountedW(); return t.ToNarrow() == nullptr; }},
    };
    for (const auto& c : cases) {
        // Each case runs once with the first and once with the second conversion call refused, so
        // both the size query and the conversion itself are covered.
        for (long call : {1, 2}) {
            xlstr text;
            if (c.narrow) text.Assign("caf\xe9");
            else text.AssignW(u"caf\u00e9");
            bool refused;
            {
                // The refusal lasts only for this scope: the checks after it run with conversions
                // working, which shows the held text still converts.
                FailingConversion failing(call);
                refused = c.refused(text);
                EXPECT_TRUE(failing.Reached()) << c.name << " call " << call;
            }
            EXPECT_TRUE(refused) << c.name << " call " << call;
            ASSERT_TRUE(text.HasText()) << c.name << " call " << call;
            EXPECT_EQ(text.GetCodePage(), 0u) << c.name << " call " << call;
            if (c.narrow) {
                EXPECT_STREQ(text.NarrowText(), "caf\xe9") << c.name << " call " << call;
            }
            EXPECT_EQ(std::u16string(text.WideText()), u"caf\u00e9") << c.name << " call " << call;
        }
    }
}

// Self-assignment through a reference must keep the same buffer; freeing first would leave the
// pointer taken before it dangling.
TEST(Xlstr, SelfAssignmentChangesNothing) {
    xlstr text;
    text.AssignW(u"same");
    const char16_t* before = text.WideText();
    xlstr& alias = text;
    text = alias;
    EXPECT_EQ(text.WideText(), before);
    EXPECT_EQ(std::u16string(before), u"same");
}

// On counted wide text, ToWide hands back the pointer CountedW gave and keeps the form
// WideCounted, while ToNarrow converts and switches the form to Narrow.
TEST(Xlstr, CountedWideStaysCountedForWideAndConvertsForNarrow) {
    xlstr text;
    text.AssignW(u"abc");
    char16_t* counted = text.CountedW();
    EXPECT_EQ(text.ToWide(), counted);
    EXPECT_EQ(counted[0], 3);
    EXPECT_EQ(text.GetForm(), xlstr::WideCounted);
    EXPECT_STREQ(text.ToNarrow(), "abc");
    EXPECT_EQ(text.GetForm(), xlstr::Narrow);
}

// Each row builds its text fresh, runs one operation and checks the resulting form; the final
// NarrowText check shows the characters "text" survived the change.
TEST(Xlstr, FormTransitions) {
    struct Case {
        const char* name;
        void (*prepare)(xlstr&);
        void (*operate)(xlstr&);
        xlstr::Form expected;
    };
    const auto narrow = +[](xlstr& t) { t.Assign("text"); };
    const auto wide = +[](xlstr& t) { t.AssignW(u"text"); };
    const auto countedWide = +[](xlstr& t) { t.AssignW(u"text"); t.CountedW(); };
    const Case cases[] = {
        {"NarrowText from wide", wide, +[](xlstr& t) { t.NarrowText(); }, xlstr::Narrow},
        {"NarrowText from counted wide", countedWide, +[](xlstr& t) { t.NarrowText(); }, xlstr::Narrow},
        {"WideText from narrow", narrow, +[](xlstr& t) { t.WideText(); }, xlstr::Wide},
        {"WideText from counted wide", countedWide, +[](xlstr& t) { t.WideText(); }, xlstr::Wide},
        {"CountedW from narrow", narrow, +[](xlstr& t) { t.CountedW(); }, xlstr::WideCounted},
        // Its bytes are the same under both code pages.
        {"SetCodePage keeps ASCII narrow", narrow, +[](xlstr& t) { t.SetCodePage(65001); }, xlstr::Narrow},
        {"SetCodePage keeps counted wide", countedWide, +[](xlstr& t) { t.SetCodePage(65001); },
         xlstr::WideCounted},
        {"ToNarrow keeps narrow", narrow, +[](xlstr& t) { t.ToNarrow(); }, xlstr::Narrow},
    };
    for (const auto& c : cases) {
        xlstr text;
        c.prepare(text);
        c.operate(text);
        EXPECT_EQ(text.GetForm(), c.expected) << c.name;
        EXPECT_STREQ(text.NarrowText(), "text") << c.name;
    }
}

// U+3042 has no ANSI encoding, so narrowing writes '?' in its place; the +1 skips the count byte
// and the three bytes that follow are "a?b".
TEST(Xlstr, CharacterTheAnsiCodePageLacksBecomesTheReplacement) {
    xlstr text;
    text.AssignW(u"a\u3042b");  // HIRAGANA A: not in the ANSI code page of the native build
    Owned<char> counted(text.DetachCounted());
    EXPECT_EQ(std::string(counted.get() + 1, 3), "a?b");
}

// An ASCII text changes width in the buffer it has when it fits there, and a
// new text that fits is written over the old one: no new buffer.
TEST(Xlstr, AsciiTextsStayInTheirBuffer) {
    // A 32-character ASCII text narrows in place: NarrowText returns the buffer WideText used.
    xlstr text;
    text.AssignW(u"Kestrova digest of 32 characters");
    const void* buffer = text.WideText();
    EXPECT_EQ(static_cast<const void*>(text.NarrowText()), buffer);
    EXPECT_STREQ(text.NarrowText(), "Kestrova digest of 32 characters");
    // ASCII bytes are the same under both code pages, so changing the page leaves the text narrow.
    text.SetCodePage(65001);
    EXPECT_EQ(text.GetForm(), xlstr::Narrow);
    // A new text that fits is written into the same buffer, and assigning it resets the code page
    // to 0.
    text.Assign("d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(static_cast<const void*>(text.NarrowText()), buffer);
    EXPECT_EQ(text.GetCodePage(), 0u);
    // Widening behind the count also stays in that buffer: the 32 digits become 33 units with the
    // count in front.
    const char16_t* counted = text.CountedW();
    EXPECT_EQ(static_cast<const void*>(counted), buffer);
    EXPECT_EQ(std::u16string(counted + 1, counted[0]), u"d41d8cd98f00b204e9800998ecf8427e");

    // A shorter text fits, and its wide form too.
    text.Assign("abc");
    EXPECT_EQ(static_cast<const void*>(text.WideText()), buffer);
    EXPECT_EQ(std::u16string(text.WideText()), u"abc");

    // However short the text hashed, the hex of its digest (MD5's 32 digits
    // or SHA-256's 64) takes its buffer and widens there behind its count.
    for (const char* hex : {"900150983cd24fb0d6963f7d28e17f72",
                            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}) {
        // Starting from a 3-character wide text, the buffer still takes 64 hex digits widened with
        // their count, 65 units or 130 bytes, without a new allocation.
        xlstr shortText;
        shortText.AssignW(u"abc");
        const void* shortBuffer = shortText.WideText();
        shortText.Assign(hex);
        EXPECT_EQ(static_cast<const void*>(shortText.NarrowText()), shortBuffer) << hex;
        counted = shortText.CountedW();
        EXPECT_EQ(static_cast<const void*>(counted), shortBuffer) << hex;
        EXPECT_EQ(std::u16string(counted + 1, counted[0]), std::u16string(hex, hex + std::strlen(hex)));
    }

    // Held narrow from the start, a text of up to 64 characters widens in its
    // buffer; a longer one needs a buffer twice the size.
    const std::string text64 = std::string("Kestrova digest of 32 characters") + "Kestrova digest of 32 characters";
    // A text held narrow widens in place up to 64 characters, 64 units plus a terminator; the 65th
    // character needs a different buffer for the wide form.
    xlstr narrow;
    narrow.Assign(text64.c_str());
    const void* narrowBuffer = narrow.NarrowText();
    EXPECT_EQ(static_cast<const void*>(narrow.WideText()), narrowBuffer);
    const std::string text65 = text64 + "!";
    narrow.Assign(text65.c_str());
    EXPECT_EQ(static_cast<const void*>(narrow.NarrowText()), narrowBuffer);
    EXPECT_NE(static_cast<const void*>(narrow.WideText()), narrowBuffer);
    EXPECT_EQ(std::u16string(narrow.WideText()), std::u16string(text65.begin(), text65.end()));
}

// ASCII texts convert without the system's conversion; whatever the path, the
// result must be the system's, for texts on both sides of the ASCII boundary.
TEST(Xlstr, ConversionsAgreeWithTheSystemOnAsciiAndOtherTexts) {
    // The texts cover empty, plain ASCII, DEL and control characters, the first non-ASCII unit,
    // Latin, CJK, a surrogate pair, a lone surrogate and ASCII prefixes followed by non-ASCII
    // text, so both the ASCII shortcut and the system path are reached.
    const std::u16string texts[] = {u"", u"abc", u"d41d8cd98f00b204e9800998ecf8427e", u"\x7f~ \x01",
                                    u"\x80", u"caf\u00e9", u"abc\u6587", u"\U0001F600x", u"a\xd800",
                                    u"an ASCII start, then caf\u00e9", u"an ASCII start, then \u6587\u5b57"};
    for (std::uint32_t codePage : {0u, 65001u}) {
        for (const std::u16string& wide : texts) {
            // With a length of -1 the system counts the terminator, which pop_back then removes
            // from the expected text.
            const int bytes = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
            std::string expected(static_cast<std::size_t>(bytes), '\0');
            WideCharToMultiByte(codePage, 0, wide.c_str(), -1, expected.data(), bytes, nullptr, nullptr);
            expected.pop_back();

            xlstr text;
            text.AssignW(wide.c_str());
            text.SetCodePage(codePage);
            EXPECT_EQ(std::string(text.ToNarrow()), expected) << codePage;
            EXPECT_EQ(text.GetForm(), xlstr::Narrow);

            // The expected wide text is the system's reading of the narrow result, not the
            // original, because narrowing can lose characters (the lone surrogate, or characters
            // ANSI lacks).
            const int units = MultiByteToWideChar(codePage, 0, expected.c_str(), -1, nullptr, 0);
            std::u16string back(static_cast<std::size_t>(units), u'\0');
            MultiByteToWideChar(codePage, 0, expected.c_str(), -1, back.data(), units);
            back.pop_back();
            EXPECT_EQ(std::u16string(text.ToWide()), back) << codePage;
            EXPECT_EQ(text.GetForm(), xlstr::Wide);
        }
    }
}

}  // namespace
