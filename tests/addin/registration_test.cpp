// Opening, closing and describing the module under test (tests/addin/flavour.h)
// against the recording host. The host version and the module path are asked
// once per loaded module; every test starts as a fresh load
// (tests/host/fresh_module.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/addin.h"
#include "tests/addin/flavour.h"
#include "tests/addin/host_text.h"
#include "tests/host/fake_host.h"
#include "xlapi/records.h"

namespace {

using fakehost::TheHost;

// Shorthand for the module linked into this test binary.
const flavour::Module& M() { return flavour::Under(); }

// Checks every xlfRegister call since the last reset against the table row at the same index, so
// it holds only when exactly one open's records were recorded.
void ExpectRegistrations(int generation, const std::u16string& modulePath) {
    const auto calls = TheHost().CallsOf(xlfRegister);
    ASSERT_EQ(calls.size(), M().functions.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const flavour::Function& row = M().functions[i];
        const auto& call = calls[i];
        const std::string what = "record " + std::to_string(i + 1);
        // Each record must go through the callback of the generation that the host version
        // selected.
        EXPECT_EQ(call.generation, generation) << what;
        // Ten fixed positions and the one argument's help, then, where the
        // module asks for it, an empty help after it.
        ASSERT_EQ(call.count, M().emptyHelpAfterLast ? 12 : 11) << what;
        ExpectText(call.args[0], generation, modulePath, what + " module");
        ExpectText(call.args[1], generation, generation == 12 ? row.procedure12 : row.procedure4, what + " procedure");
        // The type text differs by generation: RC for XLOPER, UC%$ for XLOPER12.
        ExpectText(call.args[2], generation, generation == 12 ? u"UC%$" : u"RC", what + " type text");
        ExpectText(call.args[3], generation, row.name, what + " name");
        ExpectText(call.args[4], generation, row.argument, what + " argument");
        // The macro type travels as an integer, not as text.
        EXPECT_EQ(call.args[5].type, xltypeInt) << what;
        EXPECT_EQ(call.args[5].integer, 1) << what;
        ExpectText(call.args[6], generation, u"DIGEST", what + " category");
        // Shortcut and help topic are left missing.
        EXPECT_TRUE(call.args[7].null) << what;
        EXPECT_TRUE(call.args[8].null) << what;
        ExpectText(call.args[9], generation, row.help, what + " help");
        ExpectText(call.args[10], generation, row.argumentHelp, what + " argument help");
        if (M().emptyHelpAfterLast) ExpectText(call.args[11], generation, u"", what + " empty help after the last");
    }
}

// Each test starts from a reset host and ends by checking that no host allocation is still
// outstanding and that no free was counted as bad.
class AddIn : public ::testing::Test {
protected:
    void SetUp() override { fakehost::ResetHost(); }
    void TearDown() override {
        EXPECT_EQ(TheHost().Outstanding(), 0) << "a host allocation was never given back";
        EXPECT_EQ(TheHost().badFrees, 0);
    }
};

// A second open registers all four records again, so eight calls, while the module path and the
// workspace version are each asked only once.
TEST_F(AddIn, OpenOnVersion16RegistersWideThroughTheXLOPER12Callback) {
    TheHost().versionText = "16.0";
    EXPECT_EQ(xlAutoOpen(), 1);
    ExpectRegistrations(12, u"C:\\AddIns\\Kestrova.xll");
    EXPECT_EQ(TheHost().CallsOf(xlGetName).size(), 1u);
    EXPECT_EQ(xlAutoOpen(), 1);  // registers again; the path is asked once
    EXPECT_EQ(TheHost().CallsOf(xlfRegister).size(), 8u);
    EXPECT_EQ(TheHost().CallsOf(xlGetName).size(), 1u);
    EXPECT_EQ(TheHost().CallsOf(xlfGetWorkspace).size(), 1u);
}

TEST_F(AddIn, OpenOnVersion11RegistersAnsiThroughExcel4) {
    TheHost().versionText = "11.0";
    // A path with a non-ASCII letter checks the conversion to the ANSI code page for generation 4.
    TheHost().moduleName = u"C:\\Add\u00efns\\Kestrova.xll";
    EXPECT_EQ(xlAutoOpen(), 1);
    ExpectRegistrations(4, u"C:\\Add\u00efns\\Kestrova.xll");
}

// With no version answer the add-in falls back to the XLOPER generation.
TEST_F(AddIn, FailedVersionQueryRegistersTheXLOPERGeneration) {
    TheHost().versionAnswer = fakehost::VersionAnswer::CallFails;
    EXPECT_EQ(xlAutoOpen(), 1);
    ExpectRegistrations(4, u"C:\\AddIns\\Kestrova.xll");
}

TEST_F(AddIn, OpenReturnsOneWhenEveryRegistrationFails) {
    // Every record is still tried after failures, and the open reports 1 regardless.
    TheHost().resultCode = [](int xlfn, int) { return xlfn == xlfRegister ? xlretFailed : xlretSuccess; };
    EXPECT_EQ(xlAutoOpen(), 1);
    EXPECT_EQ(TheHost().CallsOf(xlfRegister).size(), 4u);
}

TEST_F(AddIn, LastFailingRecordGivesTheCode) {
    // Two records fail with different codes; the table returns the later one, xlretAbort, not the
    // first.
    TheHost().resultCode = [](int xlfn, int nth) {
        if (xlfn != xlfRegister) return xlretSuccess;
        return nth == 1 ? xlretInvXloper : nth == 3 ? xlretAbort : xlretSuccess;
    };
    EXPECT_EQ(DoFunctionTable(0), xlretAbort);
    EXPECT_EQ(TheHost().CallsOf(xlfRegister).size(), 4u);
}

// Actions 2 and -1 return 0 without any host call.
TEST_F(AddIn, OtherActionsMakeNoCall) {
    EXPECT_EQ(DoFunctionTable(2), 0);
    EXPECT_EQ(DoFunctionTable(-1), 0);
    EXPECT_TRUE(TheHost().calls.empty());
}

// Closing removes each worksheet name with a one-argument xlfSetName in table order and neither
// registers nor unregisters anything.
TEST_F(AddIn, CloseRemovesTheFourNamesInOrder) {
    TheHost().versionText = "16.0";
    EXPECT_EQ(xlAutoClose(), 1);  // without an open before it
    const auto calls = TheHost().CallsOf(xlfSetName);
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(calls[i].count, 1);
        ExpectText(calls[i].args[0], 12, M().functions[i].name, "name " + std::to_string(i + 1));
    }
    EXPECT_TRUE(TheHost().CallsOf(xlfRegister).empty());
    EXPECT_TRUE(TheHost().CallsOf(xlfUnregister).empty());
}

// A failed name lookup is not kept: each of the four records asks again and gets an empty path,
// and once the lookup works the next open asks only once.
TEST_F(AddIn, FailedGetNameRegistersAnEmptyPathAndAsksAgain) {
    TheHost().versionText = "16.0";
    TheHost().getNameFails = true;
    EXPECT_EQ(xlAutoOpen(), 1);
    ExpectRegistrations(12, u"");
    EXPECT_EQ(TheHost().CallsOf(xlGetName).size(), 4u);  // asked again for every record
    TheHost().getNameFails = false;
    // Cleared so ExpectRegistrations sees only the second open's four records.
    TheHost().calls.clear();
    EXPECT_EQ(xlAutoOpen(), 1);
    ExpectRegistrations(12, u"C:\\AddIns\\Kestrova.xll");
    EXPECT_EQ(TheHost().CallsOf(xlGetName).size(), 1u);
}

// Maps each record type to the add-in manager entry point and free routine of its generation, so
// one test body covers both.
template <typename Oper>
struct Manager;
template <>
struct Manager<XLOPER> {
    static LPXLOPER Ask(LPXLOPER action) { return xlAddInManagerInfo(action); }
    static void Free(LPXLOPER r) { xlAutoFree(r); }
};
template <>
struct Manager<XLOPER12> {
    static LPXLOPER12 Ask(LPXLOPER12 action) { return xlAddInManagerInfo12(action); }
    static void Free(LPXLOPER12 r) { xlAutoFree12(r); }
};

// Action 1 must yield the title as a counted string marked for the add-in to free; a number
// coerced to 1 works too; actions 0 and 2, a failed coercion and a null pointer yield #VALUE!.
// Every answer is handed back through the generation's free, and the caller's record must stay
// unchanged.
template <typename Oper>
void AddInManagerAnswers(int generation) {
    using M = Manager<Oper>;
    const std::u16string& title = flavour::Under().title;
    auto ask = [&](Oper action, bool coerceFails = false) {
        TheHost().coerceFails = coerceFails;
        const std::uint32_t before = action.xltype;
        Oper* answer = M::Ask(&action);
        EXPECT_EQ(action.xltype, before) << "the host's record is left alone";
        return answer;
    };
    auto integer = [](int n) {
        Oper o{};
        o.xltype = xltypeInt;
        o.val.w = n;
        return o;
    };
    Oper* answer = ask(integer(1));
    ASSERT_EQ(answer->xltype, xltypeStr | xlbitDLLFree);
    if constexpr (sizeof(Oper) == sizeof(XLOPER12)) {
        // The first character holds the length; the XLOPER byte is read unsigned so lengths above
        // 127 stay right.
        EXPECT_EQ(std::u16string(answer->val.str + 1, answer->val.str[0]), title);
    } else {
        EXPECT_EQ(std::string(answer->val.str + 1, static_cast<unsigned char>(answer->val.str[0])), Ansi(title));
    }
    M::Free(answer);

    Oper number{};
    number.xltype = xltypeNum;
    number.val.num = 1.0;  // anything the host coerces to 1
    answer = ask(number);
    EXPECT_EQ(answer->xltype & xltypeMask, xltypeStr);
    M::Free(answer);

    // The third case asks for the title but has the host refuse the coercion.
    for (auto [action, refuse] : {std::pair{integer(0), false}, {integer(2), false}, {integer(1), true}}) {
        answer = ask(action, refuse);
        EXPECT_EQ(answer->xltype, xltypeErr | xlbitDLLFree);
        EXPECT_EQ(answer->val.err, xlerrValue);
        M::Free(answer);
    }
    answer = M::Ask(nullptr);
    EXPECT_EQ(answer->val.err, xlerrValue);
    M::Free(answer);

    // The coercion must go through the matching generation's callback and ask for an integer.
    const auto coercions = TheHost().CallsOf(xlCoerce);
    ASSERT_FALSE(coercions.empty());
    EXPECT_EQ(coercions[0].generation, generation);
    EXPECT_EQ(coercions[0].args[1].integer, static_cast<int>(xltypeInt));
}

TEST_F(AddIn, AddInManagerXLOPER) { AddInManagerAnswers<XLOPER>(4); }
TEST_F(AddIn, AddInManagerXLOPER12) { AddInManagerAnswers<XLOPER12>(12); }

}  // namespace
