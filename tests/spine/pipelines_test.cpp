#include "digest/pipelines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "digest/md5.h"
#include "tests/common/bounded.h"
#include "tests/common/failing_conversion.h"
#include "tests/common/oracle.h"
#include "tests/common/temp_file.h"
#include "tests/common/unreadable.h"

void PrintTo(HashStatus status, std::ostream* out) {
    *out << (status == HashStatus::Hashed         ? "Hashed"
             : status == HashStatus::NotAvailable ? "NotAvailable"
                                                  : "ConversionFailed");
}

namespace {

constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

void ExpectHexResult(xlstr& text, const std::string& expected, const std::string& what) {
    EXPECT_EQ(text.GetForm(), xlstr::Narrow) << what;
    EXPECT_EQ(text.GetCodePage(), 0u) << what;
    EXPECT_EQ(std::string(text.NarrowText()), expected) << what;
}

// One text, its three encodings as the native platform encodes them (the ANSI
// code page here is Windows-1252), held either narrow (ANSI) or wide.
struct TextCase {
    const char* name;
    std::u16string wide;
    const char* ansi;  // null: the text cannot be held narrow in the ANSI code page
    std::string ansiBytes;
    std::string utf8Bytes;
};

const TextCase kTexts[] = {
    {"ascii", u"Kestrova 123", "Kestrova 123", "Kestrova 123", "Kestrova 123"},
    {"accented", u"caf\u00e9 \u00fc", "caf\xe9 \xfc", "caf\xe9 \xfc", "caf\xc3\xa9 \xc3\xbc"},
    {"japanese", u"\u6587\u5b57\u5217", nullptr, "???", "\xe6\x96\x87\xe5\xad\x97\xe5\x88\x97"},
    {"empty", u"", "", "", ""},
};

TEST(Pipelines, EachEncodingOfNarrowAndWideTexts) {
    using Pipeline = HashStatus (*)(xlstr&, CDigest&);
    for (const auto& c : kTexts) {
        const struct {
            const char* pipeline;
            Pipeline run;
            std::string expected;
        } runs[] = {
            {"HashMultiByte", HashMultiByte, OracleMd5Hex(c.ansiBytes)},
            {"HashWideChar", HashWideChar, OracleMd5Hex(std::u16string_view(c.wide))},
            {"HashUtf8", HashUtf8, OracleMd5Hex(c.utf8Bytes)},
        };
        for (const auto& r : runs) {
            CMD5 md5;
            xlstr text;
            text.AssignW(c.wide.c_str());
            EXPECT_EQ(r.run(text, md5), HashStatus::Hashed);
            ExpectHexResult(text, r.expected, std::string(r.pipeline) + " wide " + c.name);
            if (c.ansi == nullptr) continue;
            text.Assign(c.ansi);
            EXPECT_EQ(r.run(text, md5), HashStatus::Hashed);
            ExpectHexResult(text, r.expected, std::string(r.pipeline) + " narrow " + c.name);
        }
    }
}

TEST(Pipelines, AnyFormAndCodePageOnEntry) {
    CMD5 md5;
    xlstr text;
    text.AssignW(u"\u00e9");
    text.CountedW();  // counted wide
    HashUtf8(text, md5);
    ExpectHexResult(text, OracleMd5Hex("\xc3\xa9"), "counted wide");

    text.Assign("\xe9");
    text.SetCodePage(65001);  // widened under the ANSI code page first
    HashWideChar(text, md5);
    ExpectHexResult(text, OracleMd5Hex(std::u16string_view(u"\u00e9")), "utf-8 code page");
}

TEST(Pipelines, NoTextHashesNothing) {
    for (auto run : {HashMultiByte, HashWideChar, HashUtf8}) {
        CMD5 md5;
        xlstr text;
        EXPECT_EQ(run(text, md5), HashStatus::Hashed);
        ExpectHexResult(text, kEmptyDigest, "no text");
    }
    CMD5 md5;
    xlstr path;
    EXPECT_EQ(HashFile(path, md5), HashStatus::NotAvailable);
    ExpectHexResult(path, kEmptyDigest, "no path");
}

TEST(Pipelines, FilesOfBoundarySizes) {
    TempDir dir;
    for (std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 100000u}) {
        const std::string content = PatternBytes(size);
        const std::string path = dir.Write("f" + std::to_string(size) + ".bin", content);
        CMD5 md5;
        xlstr text;
        text.AssignW(Utf16(path).c_str());
        EXPECT_EQ(HashFile(text, md5), HashStatus::Hashed) << size;
        ExpectHexResult(text, OracleMd5Hex(content), std::to_string(size) + " bytes");
    }
    // A narrow path is widened from the ANSI code page, and a non-ASCII name works.
    const std::string content = "\r\n\x1a\0binary"s;
    const std::string path = dir.Write("caf\xc3\xa9.bin", content);
    CMD5 md5;
    xlstr text;
    text.Assign((dir.Path() + "/caf\xe9.bin").c_str());
    EXPECT_EQ(HashFile(text, md5), HashStatus::Hashed);
    ExpectHexResult(text, OracleMd5Hex(content), "narrow accented path");
}

TEST(Pipelines, FilesThatCannotBeOpened) {
    TempDir dir;
    const std::string cases[] = {dir.Path() + "/missing.bin", dir.Path(), ""};
    for (const auto& path : cases) {
        CMD5 md5;
        xlstr text;
        text.AssignW(Utf16(path).c_str());
        EXPECT_EQ(HashFile(text, md5), HashStatus::NotAvailable) << '"' << path << '"';
        ExpectHexResult(text, kEmptyDigest, path);
    }
}

struct CountingDigest : CDigest {
    std::vector<std::uint32_t> updates;
    CMD5 inner;
    void Init() override { inner.Init(); }
    void Update(const void* bytes, std::uint32_t length) override {
        updates.push_back(length);
        inner.Update(bytes, length);
    }
    void Final() override { inner.Final(); }
    const char* HexDigest() override { return inner.HexDigest(); }
};

TEST(Pipelines, StreamIsFedInChunksOf2048) {
    TempDir dir;
    CountingDigest digest;
    digest.Init();
    EXPECT_TRUE(DigestStream(std::fopen(dir.Write("c", PatternBytes(4097)).c_str(), "rb"), digest));
    EXPECT_EQ(digest.updates, (std::vector<std::uint32_t>{2048, 2048, 1}));
    EXPECT_FALSE(DigestStream(nullptr, digest));
}

long OpenDescriptors() {
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// What HashFile made of a path: success or failure, the text it left in the
// holder, and whether it closed everything it opened.
std::string HashFileOutcome(const std::string& path) {
    const long before = OpenDescriptors();
    CMD5 md5;
    xlstr text;
    text.AssignW(Utf16(path).c_str());
    const bool hashed = HashFile(text, md5) == HashStatus::Hashed;
    return std::string(hashed ? "hashed " : "failed ") + text.NarrowText() +
           (OpenDescriptors() == before ? " closed" : " left open");
}

TEST(Pipelines, DevicesPipesAndUnreadableFilesFail) {
    UnreadablePaths paths;
    ASSERT_TRUE(paths.Ready());
    TempDir dir;
    const std::string file = dir.Write("file", "abc");
    EXPECT_EQ(RunBounded([&] { return HashFileOutcome(file); }),
              "hashed " + OracleMd5Hex("abc") + " closed");
    // Refused before they are opened (devices, the FIFOs: the one without a
    // writer would hold the open for ever) or failed on the first read.
    for (const auto& c : paths.Cases())
        EXPECT_EQ(RunBounded([&] { return HashFileOutcome(c.path); }), "failed "s + kEmptyDigest + " closed")
            << c.name;
}

// The check on the open stream, for a name that reaches a device some other
// way than the path tells: nothing is read from it, and it is closed.
TEST(Pipelines, StreamsThatAreNoDiskFileAreClosedUnread) {
    UnreadablePaths paths;
    ASSERT_TRUE(paths.Ready());
    for (const char* device : {"/dev/zero", "/dev/null", paths.HeldFifo().c_str()}) {
        const std::string outcome = RunBounded([&] {
            const long before = OpenDescriptors();
            CountingDigest digest;
            digest.Init();
            // DigestStream refuses a null stream too: a failed open must not
            // pass for a device refused.
            std::FILE* stream = std::fopen(device, "rb");
            if (stream == nullptr) return std::string("could not open");
            const bool read = DigestStream(stream, digest);
            return std::string(read ? "read " : "refused ") + std::to_string(digest.updates.size()) + " updates" +
                   (OpenDescriptors() == before ? " closed" : " left open");
        });
        EXPECT_EQ(outcome, "refused 0 updates closed") << device;
    }
}

// A text the system refuses to convert into the encoding hashed is no
// digest of anything: every pipeline that converts its text (here, each
// conversion call failing in turn: the size query, then the conversion)
// answers ConversionFailed and leaves the text in the holder.
TEST(Pipelines, RefusedConversionHashesNothing) {
    TempDir dir;
    const std::string content = "abc";
    dir.Write("caf\xc3\xa9.bin", content);
    const std::string narrowPath = dir.Path() + "/caf\xe9.bin";
    const struct {
        const char* name;
        HashStatus (*run)(xlstr&, CDigest&);
        const char* narrow;      // held narrow (ANSI), or
        const char16_t* wide;    // held wide
        std::u16string characters;
        std::string digest;
    } cases[] = {
        {"HashMultiByte wide", HashMultiByte, nullptr, u"caf\u00e9", u"caf\u00e9", OracleMd5Hex("caf\xe9")},
        {"HashWideChar narrow", HashWideChar, "caf\xe9", nullptr, u"caf\u00e9",
         OracleMd5Hex(std::u16string_view(u"caf\u00e9"))},
        {"HashUtf8 narrow", HashUtf8, "caf\xe9", nullptr, u"caf\u00e9", OracleMd5Hex("caf\xc3\xa9")},
        {"HashUtf8 wide", HashUtf8, nullptr, u"caf\u00e9", u"caf\u00e9", OracleMd5Hex("caf\xc3\xa9")},
        {"HashFile narrow path", HashFile, narrowPath.c_str(), nullptr, Utf16(dir.Path() + "/caf\xc3\xa9.bin"),
         OracleMd5Hex(content)},
    };
    for (const auto& c : cases) {
        long failures = 0;
        for (long n = 1;; ++n) {
            CMD5 md5;
            xlstr text;
            if (c.narrow != nullptr) text.Assign(c.narrow);
            else text.AssignW(c.wide);
            HashStatus status;
            bool reached;
            {
                FailingConversion failing(n);
                status = c.run(text, md5);
                reached = failing.Reached();
            }
            if (!reached) {
                EXPECT_EQ(status, HashStatus::Hashed) << c.name;
                ExpectHexResult(text, c.digest, c.name);
                break;
            }
            ++failures;
            EXPECT_EQ(status, HashStatus::ConversionFailed) << c.name << " call " << n;
            ASSERT_TRUE(text.HasText()) << c.name << " call " << n;
            EXPECT_EQ(std::u16string(text.WideText()), c.characters) << c.name << " call " << n;
        }
        EXPECT_GE(failures, 2) << c.name << ": the size query and the conversion";
    }
}

TEST(Pipelines, ReadErrorAfterSomeBytesFails) {
    // /proc/self/mem reads this process's memory at the stream's offset: from
    // a mapped page followed by an unmapped one, a stream yields one page of
    // bytes and then fails.
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_EQ(page % 2048, 0);
    char* mapped = static_cast<char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(::munmap(mapped + page, page), 0);
    const int fd = ::open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(mapped)), SEEK_SET),
              static_cast<off_t>(reinterpret_cast<std::uintptr_t>(mapped)));
    std::FILE* stream = ::fdopen(fd, "rb");
    ASSERT_NE(stream, nullptr);

    const long before = OpenDescriptors();
    CountingDigest digest;
    digest.Init();
    EXPECT_FALSE(DigestStream(stream, digest));
    EXPECT_EQ(digest.updates, std::vector<std::uint32_t>(static_cast<std::size_t>(page / 2048), 2048));
    EXPECT_EQ(OpenDescriptors(), before - 1);
    ::munmap(mapped, page);
}

}  // namespace
