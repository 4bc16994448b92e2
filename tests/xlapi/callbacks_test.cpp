// Every test starts with the host-version cache and the stored callback empty
// (tests/host/fresh_module.cpp).
#include "xlapi/callbacks.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/host/fake_host.h"

namespace {

using fakehost::TheHost;

// The fake host only records calls with this number, so the tests can inspect exactly what was
// forwarded.
constexpr int kProbe = 9999;  // a function number the host just records

// Resets the fake host before each test so that its recorded calls and answers start empty.
class Callbacks : public ::testing::Test {
protected:
    void SetUp() override { fakehost::ResetHost(); }
};

// Excel12 with N argument pointers written out in the call, as a variadic
// caller passes them.
template <std::size_t... I>
int Excel12With(LPXLOPER12 result, LPXLOPER12* p, std::index_sequence<I...>) {
    // Expands p[0] to p[N-1] into separate arguments, so the variadic Excel12 is tested with real
    // argument lists, not just with an array.
    return Excel12(kProbe, result, static_cast<int>(sizeof...(I)), p[I]...);
}

// Three calls reach the host: none with 0 arguments, and 255 each through the array form and the
// variadic form, the last with a null result; every argument must arrive in order.
TEST_F(Callbacks, Excel12ForwardsUpTo255Arguments) {
    std::vector<XLOPER12> values(256);
    std::vector<LPXLOPER12> p(256);
    for (int i = 0; i < 256; ++i) {
        values[i].xltype = xltypeInt;
        values[i].val.w = i;
        p[i] = &values[i];
    }
    XLOPER12 result{};
    EXPECT_EQ(Excel12(kProbe, &result, 0), xlretSuccess);
    EXPECT_EQ(Excel12v(kProbe, &result, 255, p.data()), xlretSuccess);
    EXPECT_EQ(Excel12With(nullptr, p.data(), std::make_index_sequence<255>()), xlretSuccess);
    ASSERT_EQ(TheHost().calls.size(), 3u);
    EXPECT_EQ(TheHost().calls[0].count, 0);
    for (std::size_t call : {1u, 2u}) {
        ASSERT_EQ(TheHost().calls[call].count, 255);
        ASSERT_EQ(TheHost().calls[call].args.size(), 255u);
        for (int i = 0; i < 255; ++i) EXPECT_EQ(TheHost().calls[call].args[i].integer, i) << call << "/" << i;
    }
    EXPECT_TRUE(TheHost().calls[2].nullResult);
    EXPECT_EQ(TheHost().calls[2].generation, 12);

    // 256 arguments and a negative count are both rejected with xlretInvCount before reaching the
    // host, so the count of recorded calls stays at 3.
    EXPECT_EQ(Excel12With(&result, p.data(), std::make_index_sequence<256>()), xlretInvCount);
    EXPECT_EQ(Excel12(kProbe, &result, -1), xlretInvCount);
    EXPECT_EQ(TheHost().calls.size(), 3u);
}

// Fails the test if called: it stands for a callback handed over while the host exports its own.
int __stdcall WrongCallback(int, int, LPXLOPER12*, LPXLOPER12) {
    ADD_FAILURE() << "the handed-over callback was used although the host exports one";
    return xlretFailed;
}

// Even after the callback is handed over twice, calls go to the host's exported generation-12
// entry.
TEST_F(Callbacks, ExportedCallbackWinsOverTheHandedOne) {
    SetExcel12EntryPt(WrongCallback);
    SetExcel12EntryPt(WrongCallback);
    EXPECT_EQ(Excel12(kProbe, nullptr, 0), xlretSuccess);
    ASSERT_EQ(TheHost().calls.size(), 1u);
    EXPECT_EQ(TheHost().calls[0].generation, 12);
}

// The version number is the leading integer of the host's text: leading spaces are skipped and
// anything after the digits is ignored, text without digits gives 0, and an answer that is not a
// string or a failed call gives -1.
TEST_F(Callbacks, VersionTexts) {
    const struct {
        fakehost::VersionAnswer answer;
        const char* text;
        int version;
    } cases[] = {
        {fakehost::VersionAnswer::Text, "11.0", 11},
        {fakehost::VersionAnswer::Text, "16.0", 16},
        {fakehost::VersionAnswer::Text, "12", 12},
        {fakehost::VersionAnswer::Text, "  14.5x", 14},
        {fakehost::VersionAnswer::Text, "abc", 0},
        {fakehost::VersionAnswer::Text, "", 0},
        {fakehost::VersionAnswer::NotAString, "", -1},
        {fakehost::VersionAnswer::CallFails, "", -1},
    };
    for (const auto& c : cases) {
        fakehost::ResetHost();
        TheHost().versionAnswer = c.answer;
        TheHost().versionText = c.text;
        EXPECT_EQ(QueryHostVersion(), c.version) << '"' << c.text << '"';
        const auto queries = TheHost().CallsOf(xlfGetWorkspace);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].generation, 4);  // always Excel4: the generation is not known yet
        ASSERT_EQ(queries[0].args.size(), 1u);
        EXPECT_EQ(queries[0].args[0].type, xltypeInt);
        EXPECT_EQ(queries[0].args[0].integer, 2);
        // A successful answer goes back to the host, whatever its type.
        const bool answered = c.answer != fakehost::VersionAnswer::CallFails;
        // The answer is freed only when the call succeeded; no allocation may stay outstanding and
        // no free may be wrong.
        EXPECT_EQ(TheHost().CallsOf(xlFree).size(), answered ? 1u : 0u) << c.text;
        EXPECT_EQ(TheHost().Outstanding(), 0);
        EXPECT_EQ(TheHost().badFrees, 0);
    }
}

// The first answer is cached: changing the host's text afterwards does not change HostVersion, and
// the host is asked only once.
TEST_F(Callbacks, HostVersionIsAskedOncePerProcess) {
    TheHost().versionText = "16.0";
    EXPECT_EQ(HostVersion(), 16);
    TheHost().versionText = "11.0";
    EXPECT_EQ(HostVersion(), 16);
    EXPECT_EQ(TheHost().CallsOf(xlfGetWorkspace).size(), 1u);
}

// A failed query is cached as -1 as well and is not asked again, even once the host would answer.
TEST_F(Callbacks, FailedVersionQueryStaysMinusOne) {
    TheHost().versionAnswer = fakehost::VersionAnswer::CallFails;
    EXPECT_EQ(HostVersion(), -1);
    TheHost().versionAnswer = fakehost::VersionAnswer::Text;
    EXPECT_EQ(HostVersion(), -1);
    EXPECT_EQ(TheHost().CallsOf(xlfGetWorkspace).size(), 1u);
}

}  // namespace
