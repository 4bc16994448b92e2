// The registration record on its own, apart from any module's table: how it
// counts its arguments, what it passes for absent texts, the empty help it
// may add after the last, and the most arguments each generation carries.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "addin/registfuncs.h"
#include "tests/addin/host_text.h"
#include "tests/host/fake_host.h"
#include "xlapi/first_use.h"

namespace {

using fakehost::TheHost;

// A fresh load on a host of the version given; the generation it serves.
int FreshHost(const std::string& version) {
    ResetFirstUseCaches();
    fakehost::ResetHost();
    TheHost().versionText = version;
    return version == "16.0" ? 12 : 4;
}

TEST(RegistFuncs, ArgumentCounting) {
    const struct {
        const char16_t* text;
        std::uint32_t count;
    } cases[] = {{nullptr, 0}, {u"", 0}, {u"a", 1}, {u"a,b", 2}, {u",", 2}, {u"a,,b", 3}, {u"a,", 2}};
    for (const auto& c : cases) {
        RegistFuncs record(u"C", u"F", u"p4", u"p12", u"RC", u"UC%$", u"help", c.text, u"1", u"2", u"3");
        EXPECT_EQ(record.ArgumentCount(), c.count) << (c.text ? "text" : "null");
    }
}

TEST(RegistFuncs, RecordWithoutArgumentsAndWithANullHelp) {
    TheHost().versionText = "16.0";
    RegistFuncs none(u"C", u"F", u"p4", u"p12", u"RC", u"UC%$", u"help", u"");
    EXPECT_EQ(none.Register(), xlretSuccess);
    RegistFuncs nullHelp(u"C", u"G", u"p4", u"p12", u"RC", u"UC%$", nullptr, u"a,b",
                         static_cast<const char16_t*>(nullptr), u"second");
    EXPECT_EQ(nullHelp.Register(), xlretSuccess);
    const auto calls = TheHost().CallsOf(xlfRegister);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, 10);
    ExpectText(calls[0].args[4], 12, u"", "empty argument text");
    ASSERT_EQ(calls[1].count, 12);
    ExpectText(calls[1].args[9], 12, u"", "null function help");
    ExpectText(calls[1].args[10], 12, u"", "null first help");
    ExpectText(calls[1].args[11], 12, u"second", "second help keeps its place");
}

// The empty help comes after the real ones, whatever their number, in both
// generations, and counts as one argument more.
TEST(RegistFuncs, EmptyHelpAfterTheLastRealOne) {
    using Empty = RegistFuncs::EmptyHelpAfterLast;
    for (const char* version : {"16.0", "11.0"}) {
        const int generation = FreshHost(version);
        RegistFuncs none(Empty{}, u"C", u"F", u"p4", u"p12", u"RC", u"UC%$", u"help", u"");
        RegistFuncs one(Empty{}, u"C", u"G", u"p4", u"p12", u"RC", u"UC%$", u"help", u"x", u"first");
        RegistFuncs two(Empty{}, u"C", u"H", u"p4", u"p12", u"RC", u"UC%$", u"help", u"x,y", u"first",
                        u"second");
        for (const RegistFuncs* record : {&none, &one, &two}) EXPECT_EQ(record->Register(), xlretSuccess);
        const auto calls = TheHost().CallsOf(xlfRegister);
        ASSERT_EQ(calls.size(), 3u);
        const std::string what = std::string("version ") + version;
        ASSERT_EQ(calls[0].count, 11) << what;
        ExpectText(calls[0].args[10], generation, u"", what + ", no argument");
        ASSERT_EQ(calls[1].count, 12) << what;
        ExpectText(calls[1].args[10], generation, u"first", what);
        ExpectText(calls[1].args[11], generation, u"", what + ", after one argument");
        ASSERT_EQ(calls[2].count, 13) << what;
        ExpectText(calls[2].args[11], generation, u"second", what);
        ExpectText(calls[2].args[12], generation, u"", what + ", after two arguments");
    }
}

// A record of n arguments, each named "a" and helped by "h".
template <std::size_t... I>
int RegisterRecordOf(bool emptyHelpAfterLast, std::index_sequence<I...>) {
    std::u16string names;
    for (std::size_t i = 0; i < sizeof...(I); ++i) names += i == 0 ? u"a" : u",a";
    const char16_t* h = u"h";
    if (emptyHelpAfterLast)
        return RegistFuncs(RegistFuncs::EmptyHelpAfterLast{}, u"C", u"F", u"p4", u"p12", u"RC", u"UC%$", u"help",
                           names.c_str(), ((void)I, h)...)
            .Register();
    return RegistFuncs(u"C", u"F", u"p4", u"p12", u"RC", u"UC%$", u"help", names.c_str(), ((void)I, h)...)
        .Register();
}

// The empty help counts against the limit of each generation: 30 arguments
// through Excel4v, 255 through the XLOPER12 callback. A registration past it
// is refused before the host is called.
TEST(RegistFuncs, TheMostArgumentsEachGenerationCarries) {
    const struct {
        const char* version;
        int (*registerRecord)(bool);
        bool emptyHelpAfterLast;
        int code;
    } cases[] = {
        {"11.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<20>()); }, false, xlretSuccess},
        {"11.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<19>()); }, true, xlretSuccess},
        {"11.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<20>()); }, true, xlretInvCount},
        {"11.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<21>()); }, false, xlretInvCount},
        {"16.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<245>()); }, false, xlretSuccess},
        {"16.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<244>()); }, true, xlretSuccess},
        {"16.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<245>()); }, true, xlretInvCount},
        {"16.0", [](bool e) { return RegisterRecordOf(e, std::make_index_sequence<246>()); }, false, xlretInvCount},
    };
    for (const auto& c : cases) {
        const int generation = FreshHost(c.version);
        const std::string what = std::string("version ") + c.version + (c.emptyHelpAfterLast ? ", empty help" : "");
        EXPECT_EQ(c.registerRecord(c.emptyHelpAfterLast), c.code) << what;
        const auto calls = TheHost().CallsOf(xlfRegister);
        if (c.code != xlretSuccess) {
            EXPECT_TRUE(calls.empty()) << what;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << what;
        const int most = generation == 12 ? 255 : 30;
        ASSERT_EQ(calls[0].count, most) << what;
        ExpectText(calls[0].args[most - 1], generation, c.emptyHelpAfterLast ? u"" : u"h", what);
    }
}

}  // namespace
