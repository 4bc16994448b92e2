// The eight worksheet procedures of the module under test
// (tests/addin/flavour.h), called as the host calls them, against OpenSSL's
// digest over independently written encodings of each text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/addin/flavour.h"
#include "tests/common/bounded.h"
#include "tests/common/failing_conversion.h"
#include "tests/common/returned.h"
#include "tests/common/temp_file.h"
#include "tests/common/unreadable.h"
#include "tests/host/alloc_hook.h"
#include "tests/host/fake_host.h"
#include "xlapi/boundary.h"
#include "xlapi/records.h"

namespace {

const flavour::Module& M() { return flavour::Under(); }

// The digest text of a returned record, after checking the record's shape;
// the record is handed back as the host would.
std::string Digest(LPXLOPER result) {
    EXPECT_EQ(result->xltype, xltypeStr | xlbitDLLFree);
    std::string text(result->val.str + 1, static_cast<unsigned char>(result->val.str[0]));
    EXPECT_EQ(text.size(), M().hexDigits);
    xlAutoFree(result);
    return text;
}

std::string Digest(LPXLOPER12 result) {
    EXPECT_EQ(result->xltype, xltypeStr | xlbitDLLFree);
    std::string text;
    for (int i = 1; i <= result->val.str[0]; ++i) text += static_cast<char>(result->val.str[i]);
    EXPECT_EQ(text.size(), M().hexDigits);
    xlAutoFree12(result);
    return text;
}

template <typename Oper>
int NotAvailable(Oper* result) {
    EXPECT_EQ(result->xltype, xltypeErr | xlbitDLLFree);
    const int code = result->val.err;
    (sizeof(Oper) == sizeof(XLOPER)) ? xlAutoFree(reinterpret_cast<LPXLOPER>(result))
                                     : xlAutoFree12(reinterpret_cast<LPXLOPER12>(result));
    return code;
}

// The texts, with their bytes in each encoding written out by hand. The ANSI
// code page of the native build is Windows-1252, which lacks the Japanese
// characters: the system writes '?' for each UTF-16 unit it cannot map.
struct TextCase {
    const char* name;
    const char16_t* wide;    // null: the null argument
    const char* ansi;        // the same text as an ANSI argument; null when it has none
    std::string ansiBytes;
    std::string utf16Bytes;
    std::string utf8Bytes;
};

using namespace std::string_literals;

const TextCase kTexts[] = {
    {"null", nullptr, nullptr, "", "", ""},
    {"empty", u"", "", "", "", ""},
    {"ascii", u"abc", "abc", "abc", "a\0b\0c\0"s, "abc"},
    {"accented", u"\u00e9t\u00e9", "\xe9t\xe9", "\xe9t\xe9", "\xe9\0t\0\xe9\0"s, "\xc3\xa9t\xc3\xa9"},
    {"japanese", u"\u6587\u5b57", nullptr, "??", "\x87\x65\x57\x5b"s, "\xe6\x96\x87\xe5\xad\x97"},
    {"surrogate pair", u"\U0001F600", nullptr, "??", "\x3d\xd8\x00\xde"s, "\xf0\x9f\x98\x80"},
};

TEST(WorksheetFunctions, TextsInBothGenerations) {
    fakehost::ResetHost();
    for (const auto& c : kTexts) {
        const std::string mb = M().oracle(c.ansiBytes), wc = M().oracle(c.utf16Bytes), utf8 = M().oracle(c.utf8Bytes);
        EXPECT_EQ(Digest(M().MultiByte().call12(c.wide)), mb) << c.name;
        EXPECT_EQ(Digest(M().WideChar().call12(c.wide)), wc) << c.name;
        EXPECT_EQ(Digest(M().Utf8().call12(c.wide)), utf8) << c.name;
        if (c.ansi == nullptr && c.wide != nullptr) continue;
        EXPECT_EQ(Digest(M().MultiByte().call4(c.ansi)), mb) << c.name;
        EXPECT_EQ(Digest(M().WideChar().call4(c.ansi)), wc) << c.name;
        EXPECT_EQ(Digest(M().Utf8().call4(c.ansi)), utf8) << c.name;
    }
    // The procedures never call the host.
    EXPECT_TRUE(fakehost::TheHost().calls.empty());
}

TEST(WorksheetFunctions, Files) {
    const flavour::Function& file = M().File();
    TempDir dir;
    for (std::size_t size : {0u, 1u, 2048u, 2049u, 300000u}) {
        const std::string content = PatternBytes(size);
        const std::string path = dir.Write("file" + std::to_string(size), content);
        EXPECT_EQ(Digest(file.call4(path.c_str())), M().oracle(content)) << size;
        EXPECT_EQ(Digest(file.call12(Utf16(path).c_str())), M().oracle(content)) << size;
    }
    const std::string japanese = dir.Write("\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab", "x");
    EXPECT_EQ(Digest(file.call12(Utf16(japanese).c_str())), M().oracle("x"));

    for (const std::string& path : {dir.Path() + "/missing", dir.Path(), std::string()}) {
        EXPECT_EQ(NotAvailable(file.call4(path.c_str())), xlerrNA) << '"' << path << '"';
        EXPECT_EQ(NotAvailable(file.call12(Utf16(path).c_str())), xlerrNA) << '"' << path << '"';
    }
    EXPECT_EQ(NotAvailable(file.call4(nullptr)), xlerrNA);
    EXPECT_EQ(NotAvailable(file.call12(nullptr)), xlerrNA);
}

TEST(WorksheetFunctions, DevicesPipesAndUnreadableFilesAreNotAvailable) {
    UnreadablePaths paths;
    ASSERT_TRUE(paths.Ready());
    for (const auto& c : paths.Cases()) {
        const auto both = [&] {
            return TakeReturned(M().File().call4(c.path.c_str())) + ", " +
                   TakeReturned(M().File().call12(Utf16(c.path).c_str()));
        };
        EXPECT_EQ(RunBounded(both), "#N/A, #N/A") << c.name;
    }
}

// What the host would show of a returned record: the static #VALUE! record
// (which it never hands back) or, through TakeReturned, any other.
template <typename Oper>
std::string Answer(Oper* result) {
    if (static_cast<const void*>(result) == StaticValueError() ||
        static_cast<const void*>(result) == StaticValueError12())
        return "static #VALUE!";
    return TakeReturned(result);
}

// A text the system refuses to convert gives #VALUE!, as running out of
// memory does, never the digest of what was left of it: each conversion call
// of a procedure failing in turn (the size query, then the conversion). A
// procedure whose text needs no conversion asks for none.
TEST(WorksheetFunctions, RefusedConversionGivesValueError) {
    TempDir dir;
    dir.Write("caf\xc3\xa9", "abc");
    const std::string narrowPath = dir.Path() + "/caf\xe9";
    const std::u16string widePath = Utf16(dir.Path() + "/caf\xc3\xa9");
    const flavour::Function &mb = M().MultiByte(), &wc = M().WideChar(), &utf8 = M().Utf8(), &file = M().File();
    const struct {
        const char* name;
        std::function<std::string()> call;
        bool converts;
    } cases[] = {
        {"mb/4", [&] { return Answer(mb.call4("caf\xe9")); }, false},
        {"mb/12", [&] { return Answer(mb.call12(u"caf\u00e9")); }, true},
        {"wc/4", [&] { return Answer(wc.call4("caf\xe9")); }, true},
        {"wc/12", [&] { return Answer(wc.call12(u"caf\u00e9")); }, false},
        {"utf8/4", [&] { return Answer(utf8.call4("caf\xe9")); }, true},
        {"utf8/12", [&] { return Answer(utf8.call12(u"caf\u00e9")); }, true},
        {"file/4", [&] { return Answer(file.call4(narrowPath.c_str())); }, true},
        {"file/12", [&] { return Answer(file.call12(widePath.c_str())); }, false},
    };
    for (const auto& c : cases) {
        const std::string digest = c.call();
        ASSERT_EQ(digest.size(), M().hexDigits) << c.name << ": " << digest;
        long failures = 0;
        for (long n = 1;; ++n) {
            FailingConversion failing(n);
            const std::string answer = c.call();
            if (!failing.Reached()) {
                EXPECT_EQ(answer, digest) << c.name;
                break;
            }
            ++failures;
            EXPECT_EQ(answer, "static #VALUE!") << c.name << " call " << n;
        }
        EXPECT_EQ(failures > 0, c.converts) << c.name << ": " << failures << " conversion calls";
    }
}

TEST(WorksheetFunctions, ReturnedRecordOwnsItsBuffer) {
    const int digits = static_cast<int>(M().hexDigits);
    LPXLOPER narrow = M().MultiByte().call4("abc");
    LPXLOPER12 wide = M().MultiByte().call12(u"abc");
    ASSERT_NE(narrow, StaticValueError());
    EXPECT_EQ(narrow->xltype, 0x4002);
    EXPECT_EQ(narrow->val.str[0], digits);
    EXPECT_EQ(std::string(narrow->val.str + 1, M().hexDigits), M().oracle("abc"));
    EXPECT_EQ(wide->xltype, 0x4002u);
    EXPECT_EQ(wide->val.str[0], digits);
    EXPECT_NE(static_cast<void*>(narrow), static_cast<void*>(wide));
    xlAutoFree(narrow);
    xlAutoFree12(wide);
}

// A call allocates the argument's copy, each conversion its pipeline needs,
// and the record it returns, and nothing else: an ASCII text changes width in
// its own buffer, the hex text takes the buffer of the text hashed (no buffer
// is too small for it, however short the argument), and that buffer becomes
// the returned string. All of it goes back with xlAutoFree/xlAutoFree12.
TEST(WorksheetFunctions, CallsAllocateOnlyWhatTheyKeepOrConvert) {
    fakehost::ResetHost();
    M();  // the flavour's own texts are allocated before anything is counted
    const std::string accented = "\xe9t\xe9";
    const std::string ascii = "Kestrova digest of 32 characters";
    const std::u16string asciiWide(ascii.begin(), ascii.end());
    const std::string ascii64 = ascii + ascii;
    const std::string ascii65 = ascii64 + "!";
    const struct {
        const char* name;
        std::function<void()> call;
        long allocations;
    } cases[] = {
        // argument (later the hex and the returned string), record
        {"mb/4 accented", [&] { xlAutoFree(M().MultiByte().call4(accented.c_str())); }, 2},
        {"wc/12 accented", [] { xlAutoFree12(M().WideChar().call12(u"\u00e9t\u00e9")); }, 2},
        // argument, ANSI text (later the hex), record
        {"mb/12 accented", [] { xlAutoFree12(M().MultiByte().call12(u"\u00e9t\u00e9")); }, 3},
        // argument, wide text (later the hex), record
        {"wc/4 accented", [&] { xlAutoFree(M().WideChar().call4(accented.c_str())); }, 3},
        // argument, wide text, UTF-8 text (later the hex), record
        {"utf8/4 accented", [&] { xlAutoFree(M().Utf8().call4(accented.c_str())); }, 4},
        // argument, UTF-8 text (later the hex), record
        {"utf8/12 accented", [] { xlAutoFree12(M().Utf8().call12(u"\u00e9t\u00e9")); }, 3},
        // argument (later the hex and the returned string), record
        {"mb/4 ascii", [&] { xlAutoFree(M().MultiByte().call4(ascii.c_str())); }, 2},
        {"mb/12 ascii", [&] { xlAutoFree12(M().MultiByte().call12(asciiWide.c_str())); }, 2},
        {"wc/4 ascii", [&] { xlAutoFree(M().WideChar().call4(ascii.c_str())); }, 2},
        {"wc/12 ascii", [&] { xlAutoFree12(M().WideChar().call12(asciiWide.c_str())); }, 2},
        {"utf8/4 ascii", [&] { xlAutoFree(M().Utf8().call4(ascii.c_str())); }, 2},
        {"utf8/12 ascii", [&] { xlAutoFree12(M().Utf8().call12(asciiWide.c_str())); }, 2},
        {"mb/4 short", [] { xlAutoFree(M().MultiByte().call4("abc")); }, 2},
        {"mb/12 short", [] { xlAutoFree12(M().MultiByte().call12(u"abc")); }, 2},
        {"wc/4 short", [] { xlAutoFree(M().WideChar().call4("abc")); }, 2},
        {"wc/12 short", [] { xlAutoFree12(M().WideChar().call12(u"abc")); }, 2},
        {"utf8/4 short", [] { xlAutoFree(M().Utf8().call4("abc")); }, 2},
        {"utf8/12 short", [] { xlAutoFree12(M().Utf8().call12(u"abc")); }, 2},
        // argument (widened in its own buffer: 130 bytes, the smallest, hold 64
        // wide characters and their NUL), record
        {"wc/4 ascii64", [&] { xlAutoFree(M().WideChar().call4(ascii64.c_str())); }, 2},
        // argument, wide text (132 bytes: more than a copy of 66 bytes holds), record
        {"wc/4 ascii65", [&] { xlAutoFree(M().WideChar().call4(ascii65.c_str())); }, 3},
    };
    for (const auto& c : cases) {
        allochook::Armed hook;
        c.call();
        EXPECT_EQ(hook.Allocations(), c.allocations) << c.name;
        EXPECT_EQ(hook.Live(), 0) << c.name;
    }
}

}  // namespace
