// No exception and no leak crosses an exported entry point: with every
// allocation of a call failing in turn, each entry point returns either its
// normal answer or the static #VALUE! record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "addin/addin.h"
#include "tests/addin/flavour.h"
#include "tests/common/temp_file.h"
#include "tests/host/alloc_hook.h"
#include "tests/host/fake_host.h"
#include "xlapi/boundary.h"
#include "xlapi/records.h"

namespace {

using Result = std::variant<LPXLOPER, LPXLOPER12>;
using Call = std::function<Result()>;

// Compares addresses only, so the record is never read; either generation's static #VALUE! record
// counts, whichever the variant holds.
bool IsStatic(const Result& r) {
    return std::visit([](auto* p) { return static_cast<const void*>(p) == StaticValueError() ||
                                           static_cast<const void*>(p) == StaticValueError12(); },
                      r);
}

// A description of an answer ("static" for the static error record).
std::string Describe(const Result& r) {
    // A static record is named, never read, because the host never hands it back.
    if (IsStatic(r)) return "static";
    return std::visit(
        [](auto* p) {
            if (p == nullptr) return std::string("null");
            // A record without xlbitDLLFree gets a prefix, so its description can never match the
            // normal answer.
            std::string text = (p->xltype & xlbitDLLFree) ? "" : "unmarked ";
            if ((p->xltype & xltypeMask) != xltypeStr) return text + "error " + std::to_string(p->val.err);
            // The first unit holds the length; a narrow one is read as unsigned so that a length
            // above 127 stays positive.
            const int length = sizeof(p->val.str[0]) == 1 ? static_cast<unsigned char>(p->val.str[0])
                                                          : static_cast<int>(p->val.str[0]);
            // Masking to 7 bits turns wide units into chars; the hex digits are ASCII and pass
            // unchanged.
            for (int i = 1; i <= length; ++i) text += static_cast<char>(p->val.str[i] & 0x7F);
            return text;
        },
        r);
}

// Hands the record back through the function of its own generation, as the host would; the static
// records are skipped.
void Release(const Result& r) {
    if (IsStatic(r)) return;
    if (auto* const* p = std::get_if<LPXLOPER>(&r)) xlAutoFree(*p);
    if (auto* const* p = std::get_if<LPXLOPER12>(&r)) xlAutoFree12(*p);
}

std::string Ascii(const char16_t* name) {
    std::string text;
    while (*name != 0) text += static_cast<char>(*name++);
    return text;
}

// live counts allocations still held after the record is released; failed says the armed n-th
// allocation was reached.
struct Outcome {
    std::string answer;
    bool threw = false;
    long live = 0;
    bool failed = false;
};

// One call with the n-th allocation failing, handed back as the host would.
Outcome Run(const Call& call, long n) {
    Outcome o;
    allochook::Armed hook(n);
    // Starts as a null narrow record, so a call that throws is described as "null".
    Result r = LPXLOPER{nullptr};
    try {
        r = call();
    } catch (...) {
        o.threw = true;
    }
    {
        // Describing allocates strings; pausing the hook keeps them out of the counts and out of
        // failure.
        allochook::Paused pause;
        o.answer = Describe(r);
    }
    // Released before Live is read, so any count above zero is a leak, not the returned record.
    Release(r);
    o.live = hook.Live();
    o.failed = hook.Failed();
    return o;
}

void EveryAllocationFailingInTurn(const char* name, const Call& call) {
    // The baseline answer: n of 0 is used as the run that has no failing allocation.
    const Outcome normal = Run(call, 0);
    ASSERT_FALSE(normal.threw) << name;
    ASSERT_EQ(normal.live, 0) << name;
    // n grows until the call no longer reaches its n-th allocation: a call making 2 fails at n=1
    // and n=2, then at n=3 runs whole, must match the baseline, and ends the loop.
    for (long n = 1;; ++n) {
        const Outcome o = Run(call, n);
        EXPECT_FALSE(o.threw) << name << " allocation " << n;
        EXPECT_EQ(o.live, 0) << name << ": allocation " << n << " failing leaked";
        if (!o.failed) {
            EXPECT_EQ(o.answer, normal.answer) << name;
            break;
        }
        // While an allocation fails, the answer may be the static #VALUE! or, where the code gets
        // by without it, the normal one.
        EXPECT_TRUE(o.answer == "static" || o.answer == normal.answer)
            << name << " allocation " << n << ": " << o.answer;
    }
}

TEST(Boundary, EveryEntryPointSurvivesAllocationFailure) {
    fakehost::ResetHost();
    fakehost::TheHost().versionText = "16.0";
    TempDir dir;
    const std::string path = dir.Write("data", PatternBytes(5000));
    const std::u16string wpath = Utf16(path);
    XLOPER one{};
    one.xltype = xltypeInt;
    one.val.w = 1;
    XLOPER12 one12{};
    one12.xltype = xltypeInt;
    one12.val.w = 1;

    const flavour::Module& m = flavour::Under();
    std::vector<std::pair<std::string, Call>> calls;
    for (const flavour::Function& f : m.functions) {
        const std::string name4 = Ascii(f.procedure4), name12 = Ascii(f.procedure12);
        // The file function is found by address; it gets real paths instead of text.
        if (&f == &m.File()) {
            calls.emplace_back(name4, [&] { return Result(f.call4(path.c_str())); });
            calls.emplace_back(name12, [&] { return Result(f.call12(wpath.c_str())); });
            // A missing file exercises the #N/A path under failing allocations too.
            calls.emplace_back(name12 + " missing", [&] { return Result(f.call12(u"/nonexistent/x")); });
        } else {
            // The non-ASCII é makes the procedures that convert the text actually run a
            // conversion.
            calls.emplace_back(name4, [&] { return Result(f.call4("caf\xe9")); });
            calls.emplace_back(name12, [&] { return Result(f.call12(u"caf\u00e9")); });
        }
    }
    calls.emplace_back("xlAddInManagerInfo", [&] { return Result(xlAddInManagerInfo(&one)); });
    calls.emplace_back("xlAddInManagerInfo12", [&] { return Result(xlAddInManagerInfo12(&one12)); });
    for (const auto& [name, call] : calls) EveryAllocationFailingInTurn(name.c_str(), call);
    EXPECT_EQ(fakehost::TheHost().Outstanding(), 0);
}

TEST(Boundary, OpenAndCloseSurviveAllocationFailure) {
    fakehost::ResetHost();
    fakehost::TheHost().versionText = "16.0";
    // Open and close run as a pair under each failing allocation, and both must still return 1.
    for (long n = 1;; ++n) {
        bool threw = false, failed;
        int opened = 0, closed = 0;
        {
            allochook::Armed hook(n);
            try {
                opened = xlAutoOpen();
                closed = xlAutoClose();
            } catch (...) {
                threw = true;
            }
            failed = hook.Failed();
        }
        EXPECT_FALSE(threw) << n;
        EXPECT_EQ(opened, 1) << n;
        EXPECT_EQ(closed, 1) << n;
        if (!failed) break;
    }
    // With memory back, every function of the table registers.
    fakehost::TheHost().calls.clear();
    EXPECT_EQ(xlAutoOpen(), 1);
    EXPECT_EQ(fakehost::TheHost().CallsOf(xlfRegister).size(), flavour::Under().functions.size());
    EXPECT_EQ(fakehost::TheHost().Outstanding(), 0);
}

}  // namespace
