// What the installer's custom action decides from what it finds: Excel's
// width from each source and the property, the versions to register with,
// the text of a registry string, a registry value read whole while it may
// change, and the data the immediate action hands to the deferred one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/action/action_data.h"
#include "installer/action/app_paths.h"
#include "installer/action/excel_versions.h"
#include "installer/action/excel_width.h"
#include "installer/action/registry_read.h"
#include "installer/action/registry_text.h"

namespace setup {
namespace {

constexpr auto X86 = Width::X86;
constexpr auto X64 = Width::X64;
const std::optional<Width> kNone;

// The first bytes of a program: a DOS header pointing at a PE header at
// `at`, with the given machine type.
std::vector<std::uint8_t> ImageHead(std::uint16_t machine, std::uint32_t at = 0x80, std::size_t size = 0x200) {
    std::vector<std::uint8_t> head(size, 0);
    head[0] = 'M';
    head[1] = 'Z';
    // Writes the PE header offset into the four bytes at 0x3C, least significant byte first; e.g.
    // the default 0x80 gives 80 00 00 00.
    for (int i = 0; i < 4; ++i) head[0x3C + i] = static_cast<std::uint8_t>(at >> (8 * i));
    // Writes the signature and machine type only when all six bytes fit, leaving bytes at+2 and
    // at+3 zero. With at = 0x1FA in 0x200 bytes the high machine byte lands on 0x1FF, the last
    // byte; with 0x1FB it would fall one byte past the end, so nothing is written.
    if (std::size_t{at} + 6 <= size) {
        head[at] = 'P';
        head[at + 1] = 'E';
        head[at + 4] = static_cast<std::uint8_t>(machine);
        head[at + 5] = static_cast<std::uint8_t>(machine >> 8);
    }
    return head;
}

TEST(ExcelWidth, TheMachineTypeOfAProgram) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        std::optional<Width> width;
    };
    std::vector<Case> cases = {
        {"i386", ImageHead(0x014C), X86},
        {"AMD64", ImageHead(0x8664), X64},
        {"ARM64 tells nothing", ImageHead(0xAA64), kNone},
        {"the header's last byte is the last byte given", ImageHead(0x8664, 0x1FA), X64},
        {"the header one byte beyond what was read", ImageHead(0x8664, 0x1FB), kNone},
        {"an offset past all bounds", ImageHead(0x8664, 0xFFFFFFFF), kNone},
    };
    // 0x3F bytes end one byte short of the four-byte offset at 0x3C, so the offset itself cannot
    // be read.
    Case shortHead{"shorter than a DOS header", ImageHead(0x8664), kNone};
    shortHead.head.resize(0x3F);
    cases.push_back(shortHead);
    Case noMz{"no MZ", ImageHead(0x8664), kNone};
    // Overwrites the leading 'M', so the image no longer starts with MZ.
    noMz.head[0] = 'Z';
    cases.push_back(noMz);
    Case noPe{"no PE signature", ImageHead(0x8664), kNone};
    // 0x81 is the 'E' of the signature at the default offset 0x80.
    noPe.head[0x81] = 'X';
    cases.push_back(noPe);
    for (const Case& c : cases) EXPECT_EQ(WidthOfImage(c.head.data(), c.head.size()), c.width) << c.what;
    // A null image with length zero must give no width rather than be read.
    EXPECT_EQ(WidthOfImage(nullptr, 0), kNone);
}

TEST(ExcelWidth, TheDetectedWidthWinsAndThePropertyDecidesOnlyAlone) {
    struct Case {
        const char* what;
        // The cases show the fields' precedence: the Click-to-Run width, then the excel.exe image,
        // then Outlook, then the property text.
        WidthEvidence evidence;
        std::optional<Width> width;
        WidthSource source;
        // Set whenever a property is given but a detected width decides, whether or not the
        // property is valid.
        bool ignored;
        // Set when the property is non-empty and names no width; it can be set together with
        // propertyIgnored, as the last case shows.
        bool invalid;
    };
    const std::vector<Case> cases = {
        {"Click-to-Run x64", {X64, kNone, kNone, u""}, X64, WidthSource::ClickToRun, false, false},
        {"Click-to-Run x86 before the others", {X86, X64, X64, u""}, X86, WidthSource::ClickToRun, false, false},
        {"excel.exe before Outlook", {kNone, X64, X86, u""}, X64, WidthSource::ExcelImage, false, false},
        {"Outlook alone", {kNone, kNone, X86, u""}, X86, WidthSource::Outlook, false, false},
        {"the property alone", {kNone, kNone, kNone, u"x64"}, X64, WidthSource::Property, false, false},
        {"the property in another case, with blanks", {kNone, kNone, kNone, u" X86 "}, X86, WidthSource::Property,
         false, false},
        {"nothing at all", {kNone, kNone, kNone, u""}, kNone, WidthSource::None, false, false},
        {"a property that names no width", {kNone, kNone, kNone, u"64"}, kNone, WidthSource::None, false, true},
        {"the property against a detected width", {X86, kNone, kNone, u"x64"}, X86, WidthSource::ClickToRun, true,
         false},
        {"an invalid property beside a detected width", {kNone, X64, kNone, u"amd64"}, X64, WidthSource::ExcelImage,
         true, true},
    };
    for (const Case& c : cases) {
        const WidthDecision d = DecideWidth(c.evidence);
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.source, c.source) << c.what;
        EXPECT_EQ(d.propertyIgnored, c.ignored) << c.what;
        EXPECT_EQ(d.propertyInvalid, c.invalid) << c.what;
    }
    // Blanks around the name are trimmed (" X86 " is accepted above), but inner blanks, extra or
    // missing characters and blank-only text name no width.
    for (std::u16string text : {u"x6", u"x644", u"x 64", u"y64", u"\t"}) EXPECT_EQ(WidthOfName(text), kNone);
}

TEST(ExcelVersions, KeysVersionsAndTheirWidths) {
    const std::vector<std::pair<std::uint32_t, std::optional<std::u16string>>> majors = {
        {11, u"11.0"}, {12, u"12.0"}, {14, u"14.0"}, {15, u"15.0"}, {16, u"16.0"},
        {13, std::nullopt}, {10, std::nullopt}, {17, std::nullopt}, {0, std::nullopt}, {116, std::nullopt},
    };
    // Only majors 11, 12, 14, 15 and 16 map to a key; 13, 10, 17, 0 and 116 give none.
    for (const auto& [major, key] : majors) EXPECT_EQ(VersionKeyOfMajor(major), key) << major;

    // A key is digits, exactly one dot, then digits, with at least one digit on each side.
    for (std::u16string name : {u"16.0", u"9.0", u"12.34"}) EXPECT_TRUE(LooksLikeVersionKey(name));
    for (std::u16string name : {u"Common", u"16.", u".0", u"16.0.1", u"16", u"", u"1a.0"})
        EXPECT_FALSE(LooksLikeVersionKey(name));

    using V = std::vector<std::u16string>;
    // With no version found, 16.0 is registered by default.
    EXPECT_EQ(VersionsToRegister({}), V{u"16.0"});
    // The list comes back sorted with duplicates dropped.
    EXPECT_EQ(VersionsToRegister({u"16.0", u"12.0", u"16.0"}), (V{u"12.0", u"16.0"}));

    // Versions 11.0 and 12.0 are given x86 even when the detected width is x64; from 14.0 the
    // given width is kept.
    EXPECT_EQ(WidthForVersion(u"11.0", X64), X86);
    EXPECT_EQ(WidthForVersion(u"12.0", X64), X86);
    EXPECT_EQ(WidthForVersion(u"14.0", X64), X64);
    EXPECT_EQ(WidthForVersion(u"16.0", X86), X86);

    EXPECT_EQ(OfficeKey(), uR"(Software\Microsoft\Office)");
    // A sub-path is appended after one backslash.
    EXPECT_EQ(OfficeKey(uR"(16.0\Excel\Options)"), uR"(Software\Microsoft\Office\16.0\Excel\Options)");
}

TEST(AppPaths, TheExcelExeAs64BitProgramsFindIt) {
    // Blanks outside the quotes are trimmed and one surrounding pair of quotes is removed; a lone
    // quote has no pair and stays.
    EXPECT_EQ(UnquotedPath(uR"( "C:\Program Files\Office\EXCEL.EXE" )"), uR"(C:\Program Files\Office\EXCEL.EXE)");
    EXPECT_EQ(UnquotedPath(uR"(C:\Office\EXCEL.EXE)"), uR"(C:\Office\EXCEL.EXE)");
    EXPECT_EQ(UnquotedPath(u"\""), u"\"");

    // %ProgramFiles% and %CommonProgramFiles% are matched without regard to case, every time they
    // occur, and replaced by their W6432 forms; %ProgramFiles(x86)%, a name without its closing
    // percent sign and other variables are left alone.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {uR"(%ProgramFiles%\Microsoft Office\root\Office16\EXCEL.EXE)",
         uR"(%ProgramW6432%\Microsoft Office\root\Office16\EXCEL.EXE)"},
        {uR"(%PROGRAMFILES%\a;%commonprogramfiles%\b)", uR"(%ProgramW6432%\a;%CommonProgramW6432%\b)"},
        {uR"(%ProgramFiles(x86)%\Office\EXCEL.EXE)", uR"(%ProgramFiles(x86)%\Office\EXCEL.EXE)"},
        {uR"(C:\%ProgramFiles\EXCEL.EXE)", uR"(C:\%ProgramFiles\EXCEL.EXE)"},
        {uR"(%SystemDrive%\Office\EXCEL.EXE)", uR"(%SystemDrive%\Office\EXCEL.EXE)"},
    };
    for (const auto& [text, named] : cases) EXPECT_EQ(WithSixtyFourBitFolders(text), named);
}

TEST(RegistryText, UpToTheFirstNulWhateverTheBytes) {
    // Encodes the text as UTF-16 little-endian, then appends `extra` bytes of 0x41 so the data can
    // end in an odd byte.
    auto bytes = [](std::u16string text, std::size_t extra = 0) {
        std::vector<std::uint8_t> b;
        for (char16_t u : text) {
            b.push_back(static_cast<std::uint8_t>(u));
            b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        b.resize(b.size() + extra, 0x41);
        return b;
    };
    const std::vector<std::pair<std::vector<std::uint8_t>, std::u16string>> cases = {
        {bytes(std::u16string(u"abc\0", 4)), u"abc"},
        {bytes(u"abc"), u"abc"},                                       // no terminator
        {bytes(u"abc", 1), u"abc"},                                    // half a unit at the end
        {bytes(std::u16string(u"ab\0cd", 5)), u"ab"},                  // an embedded NUL
        {bytes(u"日本語"), u"日本語"},
        {{}, u""},
    };
    for (const auto& [data, text] : cases) EXPECT_EQ(TextOfRegistryString(data.data(), data.size()), text);
    // A null buffer yields empty text whatever size is claimed.
    EXPECT_EQ(TextOfRegistryString(nullptr, 8), u"");
}

// A registry value as a read of it sees it: each read finds the next of
// `contents` (the last one stays), as when another program changes the value
// between the reads. Like the registry, it hands over no data but succeeds
// with the size alone when given no buffer; `sizeBeyond` makes it do the same
// for a buffer too small.
struct ChangingValue {
    // Read k finds contents[k], and later reads keep finding the last entry, so at least one entry
    // is needed.
    std::vector<std::vector<std::uint8_t>> contents;
    bool sizeBeyond = false;
    bool fails = false;
    // Counts every call, failing ones too.
    std::size_t reads = 0;
    // Set once any call passes no buffer; the test below requires that ReadWhole never does, even
    // when it starts from size zero.
    bool nullBuffer = false;

    ReadOutcome operator()(std::uint8_t* buffer, std::uint32_t& size) {
        const std::vector<std::uint8_t>& data = contents[std::min(reads++, contents.size() - 1)];
        if (fails) return ReadOutcome::Failed;
        nullBuffer = nullBuffer || buffer == nullptr;
        const bool fits = buffer != nullptr && data.size() <= size;
        // The buffer's capacity is kept before `size` is overwritten with the value's real size.
        const std::uint32_t room = size;
        size = static_cast<std::uint32_t>(data.size());
        if (fits) std::copy(data.begin(), data.end(), buffer);
        // What the buffer holds beyond the data must not be taken for data.
        if (fits && room > data.size()) buffer[data.size()] = 0xEE;
        // A buffer that is too small gets MoreData unless `sizeBeyond` is set; then it gets Read
        // with a larger size, so the reader must compare the size with its buffer to notice.
        return fits || buffer == nullptr || sizeBeyond ? ReadOutcome::Read : ReadOutcome::MoreData;
    }
};

TEST(RegistryRead, TheValueWholeAsItIsWhenItFits) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes big(700, 0x5A);
    struct Case {
        const char* what;
        ChangingValue value;
        std::size_t first;
        std::optional<Bytes> data;
    };
    std::vector<Case> cases = {
        {"an empty value, measured as empty", {{Bytes{}}}, 0, Bytes{}},
        {"an empty value in a larger buffer", {{Bytes{}}}, 64, Bytes{}},
        {"a value that fits", {{Bytes{1, 2, 3}}}, 64, Bytes{1, 2, 3}},
        {"measured as empty, grown before the read", {{Bytes{7, 8, 9, 10}}}, 0, Bytes{7, 8, 9, 10}},
        {"larger than the first buffer", {{big}}, 16, big},
        {"grown again while the buffer grew", {{Bytes(20, 1), Bytes(90, 2), Bytes(90, 2)}}, 8, Bytes(90, 2)},
        {"shrunk while the buffer grew", {{Bytes(20, 1), Bytes{3}}}, 8, Bytes{3}},
        {"a size beyond the buffer reported as success", {{Bytes{4, 5, 6}}, true}, 0, Bytes{4, 5, 6}},
        {"a size beyond reported while it grows", {{Bytes(5, 1), big}, true}, 2, big},
        {"a read that fails", {{Bytes{1}}, false, true}, 8, std::nullopt},
    };
    // Growing faster than the buffer every time: given up, not read in part.
    ChangingValue racing;
    // Sizes run 2, 8, 32, and so on up to 8388608, each four times the last. Each read until the
    // list runs out finds the value larger than the size the previous read reported.
    for (std::size_t n = 2; n < (1u << 24); n *= 4) racing.contents.push_back(Bytes(n, 1));
    cases.push_back({"always grown beyond the buffer", racing, 1, std::nullopt});

    for (Case& c : cases) {
        // std::ref lets the reads and the nullBuffer flag land in c.value, where they are checked
        // next.
        EXPECT_EQ(ReadWhole(std::ref(c.value), c.first), c.data) << c.what;
        EXPECT_FALSE(c.value.nullBuffer) << c.what;
    }
}

// Paths with non-ASCII characters, so serializing must carry UTF-16 text whole.
const Module kMd5{uR"(C:\Users\山田\AppData\Local\Programs\Kestrova\x86\Kestrova.xll)",
                  uR"(C:\Users\山田\AppData\Local\Programs\Kestrova\x64\Kestrova.xll)"};
const Module kSha{uR"(C:\K\x86\KestrovaSHA256.xll)", uR"(C:\K\x64\KestrovaSHA256.xll)"};

TEST(ActionData, WhatTheDeferredActionReadsIsWhatTheImmediateOneMeant) {
    // Target versions with their widths, then the modules kept, then the modules removed; WorkFor
    // below reads them that way.
    const ActionData data{{{u"12.0", X86}, {u"16.0", X64}}, {kMd5}, {kSha}};
    // Serializing then parsing gives back equal data, and empty data and empty text both parse to
    // empty data.
    EXPECT_EQ(ParseActionData(Serialize(data)), data);
    EXPECT_EQ(ParseActionData(Serialize(ActionData{})), ActionData{});
    EXPECT_EQ(ParseActionData(u""), ActionData{});

    // Each line is a kind followed by tab-separated fields. Any malformed line rejects the whole
    // text rather than being skipped.
    for (std::u16string bad : {
             u"target\t16.0\n",                 // a field missing
             u"target\t16.0\tx64\textra\n",     // one too many
             u"target\t16.0\tX64\n",            // not as written
             u"kept\t\tC:\\x64\\a.xll\n",       // an empty path
             u"moved\tC:\\a\tC:\\b\n",          // an unknown kind
             u"kept\tC:\\a\tC:\\b\n\n",         // an empty line
         }) {
        EXPECT_EQ(ParseActionData(bad), std::nullopt) << std::string(bad.begin(), bad.end());
    }
}

TEST(ActionData, TheWorkForEachVersion) {
    const ActionData data{{{u"12.0", X86}, {u"16.0", X64}}, {kMd5}, {kSha}};
    using V = std::vector<std::u16string>;

    KeyWork v16 = WorkFor(data, u"16.0");
    // For the x64 target, every width of a removed module goes, and so does the kept module's
    // other width; only its x64 path is added.
    EXPECT_EQ(v16.remove, (V{kSha.x86, kSha.x64, kMd5.x86}));
    EXPECT_EQ(v16.add, V{kMd5.x64});

    KeyWork v12 = WorkFor(data, u"12.0");
    // For the x86 target the widths swap: the kept module's x64 path is removed and its x86 path
    // added.
    EXPECT_EQ(v12.remove, (V{kSha.x86, kSha.x64, kMd5.x64}));
    EXPECT_EQ(v12.add, V{kMd5.x86});

    // A version that is no target (its Excel is gone) only loses what was
    // removed; the kept module stays where it is.
    KeyWork v15 = WorkFor(data, u"15.0");
    EXPECT_EQ(v15.remove, (V{kSha.x86, kSha.x64}));
    EXPECT_TRUE(v15.add.empty());
}

}  // namespace
}  // namespace setup
