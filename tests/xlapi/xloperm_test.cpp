// Every test starts with the host-version cache empty
// (tests/host/fresh_module.cpp).
#include "xlapi/xloperm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/failing_conversion.h"
#include "tests/host/alloc_hook.h"
#include "tests/host/fake_host.h"
#include "xlapi/callbacks.h"
#include "xlapi/records.h"

namespace {

using fakehost::TheHost;

// A contiguous array of holders of one width, as the registration builds.
struct HolderArray {
    xloperm* items;
    int count;
    // Raw storage from ::operator new is filled slot by slot with placement new at one width,
    // which gives a contiguous block of holders; count records how many must be destroyed.
    HolderArray(int n, int width) : items(static_cast<xloperm*>(::operator new(n * sizeof(xloperm)))), count(n) {
        for (int i = 0; i < n; ++i) new (&items[i]) xloperm(width);
    }
    // Each holder is destroyed by hand, and only then does the raw storage go back through
    // ::operator delete, mirroring the constructor.
    ~HolderArray() {
        for (int i = 0; i < count; ++i) items[i].~xloperm();
        ::operator delete(items);
    }
};

// Each test gets a freshly reset fake host and must end with every host allocation returned and no
// bad free counted.
class Holder : public ::testing::Test {
protected:
    void SetUp() override { fakehost::ResetHost(); }
    // TearDown runs after the test body, so holders declared there are already destroyed and any
    // host value they held should have been given back by now.
    void TearDown() override {
        EXPECT_EQ(TheHost().Outstanding(), 0) << "a host allocation was never given back";
        EXPECT_EQ(TheHost().badFrees, 0);
    }
};

// Width 0 holds the narrow record and width 1 the wide one, as the read below shows; SetInt
// saturates only at width 0, so 40000 becomes 32767 and -40000 becomes -32768, while -5 and every
// width-1 value pass unchanged.
TEST_F(Holder, SetIntClampsOnlyTheNarrowGeneration) {
    const struct {
        int width;
        std::int32_t in;
        std::int32_t stored;
    } cases[] = {{0, 40000, 32767}, {0, -40000, -32768}, {0, -5, -5}, {1, 40000, 40000}, {1, -40000, -40000}};
    for (const auto& c : cases) {
        xloperm holder(c.width);
        holder.SetInt(c.in);
        EXPECT_EQ(holder.Type(), xltypeInt);
        // The stored value is read through the view that matches the holder's own generation.
        const std::int32_t stored = c.width == 0 ? holder.AsXLOper()->val.w : holder.AsXLOper12()->val.w;
        EXPECT_EQ(stored, c.stored) << "width " << c.width << " " << c.in;
    }
}

// For both widths, a setter of the same type writes into the existing record and keeps its flag
// bits, while a setter of another type releases the old record and starts a plain one.
TEST_F(Holder, SettersReuseARecordOfTheirTypeAndReplaceOthers) {
    for (int width : {0, 1}) {
        xloperm holder(width);
        holder.SetInt(1);
        // The record address is kept to prove that the next SetInt writes in place rather than
        // allocating a new record.
        void* record = holder.value;
        // A flag bit is set by hand, so the check below shows that an in-place SetInt keeps the
        // whole type word and not just the type.
        if (width == 0) holder.AsXLOper()->xltype |= xlbitDLLFree;
        else holder.AsXLOper12()->xltype |= xlbitDLLFree;
        holder.SetInt(2);
        EXPECT_EQ(holder.value, record);
        EXPECT_EQ(holder.Type(), xltypeInt | xlbitDLLFree) << "type word and flags stay";

        xlstr text;
        text.Assign("replaced");
        holder.SetStr(text);
        holder.SetInt(3);  // the string and its record are released (sanitizers check)
        // After the change of type, no flag bit survives.
        EXPECT_EQ(holder.Type(), xltypeInt);

        holder.SetErr(xlerrValue);
        // SetErr follows the same rule: a second error reuses the record of the first and only
        // overwrites its code.
        void* errRecord = holder.value;
        holder.SetErr(xlerrNA);
        EXPECT_EQ(holder.value, errRecord);
        EXPECT_EQ(holder.Type(), xltypeErr);
        if (width == 0) EXPECT_EQ(holder.AsXLOper()->val.err, xlerrNA);
        else EXPECT_EQ(holder.AsXLOper12()->val.err, xlerrNA);
    }
}

// Only the count is clamped: the count byte reads 255 while all 300 bytes after it match the text,
// and the xlstr keeps its form and full text.
TEST_F(Holder, SetStrClampsHandsTheBufferOverAndLeavesTheTextAlone) {
    const std::string narrow(300, 'n');
    xlstr text;
    text.Assign(narrow.c_str());
    xloperm holder(0);
    holder.SetStr(text);
    EXPECT_EQ(holder.Type(), xltypeStr);
    const char* str = holder.AsXLOper()->val.str;
    // The count byte is read as unsigned char, because a signed char would show 255 as -1.
    EXPECT_EQ(static_cast<unsigned char>(str[0]), 255);
    EXPECT_EQ(std::memcmp(str + 1, narrow.data(), 300), 0);
    EXPECT_EQ(text.GetForm(), xlstr::Narrow);
    EXPECT_STREQ(text.NarrowText(), narrow.c_str());

    const std::u16string wide(40000, u'w');
    text.AssignW(wide.c_str());
    xloperm holder12(1);
    holder12.SetStr(text);
    // The wide count is clamped to 32767 for a text of 40000 units.
    EXPECT_EQ(holder12.AsXLOper12()->val.str[0], 32767);
    EXPECT_EQ(text.GetForm(), xlstr::Wide);

    // An xlstr with no text yields a string record with a null pointer, while an empty text yields
    // a real buffer with count 0, so the two cases stay distinguishable.
    xlstr none;
    holder12.SetStr(none);
    EXPECT_EQ(holder12.Type(), xltypeStr);
    EXPECT_EQ(holder12.AsXLOper12()->val.str, nullptr);
    xlstr empty;
    empty.AssignW(u"");
    holder12.SetStr(empty);
    EXPECT_EQ(holder12.AsXLOper12()->val.str[0], 0);
}

// A name from the host arrives flagged xlbitXLFree; SetStr over it gives the block back to the
// host straight away and drops the flag, so the outstanding count is zero before the holder is
// destroyed.
TEST_F(Holder, SetStrOverAHostValueGivesItBackAndClearsTheFlags) {
    for (int width : {0, 1}) {
        xloperm name(width);
        ASSERT_EQ(ExcelCall(name, xlGetName, 0), xlretSuccess);
        EXPECT_EQ(name.Type(), xltypeStr | xlbitXLFree);
        xlstr text;
        text.Assign("ours");
        name.SetStr(text);
        EXPECT_EQ(name.Type(), xltypeStr);
        EXPECT_EQ(TheHost().Outstanding(), 0) << "width " << width;
    }
}

TEST_F(Holder, DestroyingAHostValueGivesItBack) {
    {
        xloperm name(1);
        // The host's string is still outstanding while the holder lives; leaving the scope is what
        // returns it.
        ExcelCall(name, xlGetName, 0);
        EXPECT_EQ(TheHost().Outstanding(), 1);
    }
    EXPECT_EQ(TheHost().Outstanding(), 0);
}

TEST_F(Holder, FailedConversionLeavesNilNotABadString) {
    xlstr text;
    text.AssignW(u"needs converting: \u00e9");  // not ASCII: the system converts it
    xloperm holder(0);
    // Allocations: the copy of the text, the fresh record, the narrow buffer.
    {
        // The third allocation is made to throw std::bad_alloc, and the holder must then be
        // xltypeNil rather than a string record whose buffer was never filled.
        allochook::Armed hook(3);
        EXPECT_THROW(holder.SetStr(text), std::bad_alloc);
        ASSERT_TRUE(hook.Failed());
    }
    EXPECT_EQ(holder.Type(), xltypeNil);
}

// ReturnCopy answers only at the holder's own width and gives null otherwise; the copy owns a
// separate string buffer, and the holder keeps its value.
TEST_F(Holder, ReturnCopyIsMarkedAndOwnsItsBuffer) {
    XLOPER* returned;
    XLOPER12* returned12;
    {
        xlstr text;
        text.Assign("digest");
        xloperm holder(0);
        holder.SetStr(text);
        returned = holder.ReturnCopy();
        EXPECT_EQ(holder.ReturnCopy12(), nullptr);
        EXPECT_NE(returned->val.str, holder.AsXLOper()->val.str);
        EXPECT_EQ(holder.Type(), xltypeStr);
        xloperm holder12(1);
        holder12.SetStr(text);
        returned12 = holder12.ReturnCopy12();
        EXPECT_EQ(holder12.ReturnCopy(), nullptr);
    }
    // These checks run after both holders are gone, showing that the returned records stand alone
    // until xlAutoFree and xlAutoFree12 release them.
    EXPECT_EQ(returned->xltype, 0x4002);
    EXPECT_EQ(std::string(returned->val.str + 1, 6), "digest");
    EXPECT_EQ(returned12->xltype, 0x4002u);
    EXPECT_EQ(std::u16string(returned12->val.str + 1, 6), u"digest");
    xlAutoFree(returned);
    xlAutoFree12(returned12);

    xloperm empty(0);
    // An empty holder has nothing to return.
    EXPECT_EQ(empty.ReturnCopy(), nullptr);
}

// A moved xlstr gives up its own buffer: the record points at the very buffer the xlstr held, with
// the count in its first element and the text after it, and the xlstr is left without text.
TEST_F(Holder, SetStrFromAMovedTextTakesItsBufferWithoutACopy) {
    xlstr narrow;
    narrow.Assign("digest");
    const void* narrowBuffer = narrow.NarrowText();
    xloperm holder(0);
    holder.SetStr(std::move(narrow));
    EXPECT_EQ(holder.Type(), xltypeStr);
    EXPECT_EQ(static_cast<const void*>(holder.AsXLOper()->val.str), narrowBuffer);
    EXPECT_EQ(std::string(holder.AsXLOper()->val.str + 1, 6), "digest");
    EXPECT_EQ(holder.AsXLOper()->val.str[0], 6);
    EXPECT_FALSE(narrow.HasText());

    xlstr wide;
    wide.AssignW(u"digest");
    const void* wideBuffer = wide.WideText();
    xloperm holder12(1);
    holder12.SetStr(std::move(wide));
    EXPECT_EQ(static_cast<const void*>(holder12.AsXLOper12()->val.str), wideBuffer);
    EXPECT_EQ(std::u16string(holder12.AsXLOper12()->val.str + 1, 6), u"digest");
    EXPECT_FALSE(wide.HasText());

    // A moved xlstr without text still produces a string record, with a null pointer.
    xlstr none;
    holder.SetStr(std::move(none));
    EXPECT_EQ(holder.Type(), xltypeStr);
    EXPECT_EQ(holder.AsXLOper()->val.str, nullptr);
}

// The string holds the text the holder means, whatever code page its bytes
// are in: copied or moved, a UTF-8 text is read as UTF-8, not as ANSI bytes.
TEST_F(Holder, SetStrReadsATextUnderItsOwnCodePageCopiedOrMoved) {
    // All four combinations of width and copy or move must read the text under the code page set
    // on the xlstr, not under the process's ANSI page.
    for (int width : {0, 1}) {
        for (bool moved : {false, true}) {
            xlstr utf8;
            utf8.AssignW(u"caf\u00e9");
            utf8.SetCodePage(65001);
            // ToNarrow runs first, so the xlstr already holds narrow bytes under its own code page
            // before SetStr sees it.
            ASSERT_STREQ(utf8.ToNarrow(), "caf\xc3\xa9");
            xloperm holder(width);
            const bool set = moved ? holder.SetStr(std::move(utf8)) : holder.SetStr(std::as_const(utf8));
            EXPECT_TRUE(set);
            const std::string what = "width " + std::to_string(width) + (moved ? " moved" : " copied");
            if (width == 0) {
                const char* str = holder.AsXLOper()->val.str;
                // The narrow record must hold the 4-byte form rather than the 5 bytes the xlstr
                // holds; the count is read as unsigned char.
                EXPECT_EQ(std::string(str + 1, static_cast<unsigned char>(str[0])), "caf\xe9") << what;
            } else {
                const XCHAR* str = holder.AsXLOper12()->val.str;
                EXPECT_EQ(std::u16string(str + 1, str[0]), u"caf\u00e9") << what;
            }
            // A moved text carries no promise about what is left in it, so only the copied case is
            // checked further.
            if (moved) continue;
            // The copied text is left as it was.
            EXPECT_EQ(utf8.GetCodePage(), 65001u) << what;
            EXPECT_STREQ(utf8.NarrowText(), "caf\xc3\xa9") << what;
        }
    }
}

// A text the system cannot convert gives no string, neither an empty one
// nor a cut one: SetStr answers false and the record stays xltypeNil.
TEST_F(Holder, SetStrOfATextTheSystemCannotConvert) {
    // Each width gets a text of the other form, so SetStr must convert, and that conversion is the
    // one made to fail.
    for (int width : {0, 1}) {
        for (bool moved : {false, true}) {
            const std::string what = "width " + std::to_string(width) + (moved ? " moved" : " copied");
            xlstr text;
            // A narrow text for the wide string, a wide one for the narrow.
            if (width == 0) text.AssignW(u"caf\u00e9");
            else text.Assign("caf\xe9");
            xloperm holder(width);
            // An existing integer record is set first, so the test sees it replaced by nil and not
            // merely a fresh holder staying empty.
            holder.SetInt(1);
            bool set;
            {
                FailingConversion failing(1);
                set = moved ? holder.SetStr(std::move(text)) : holder.SetStr(std::as_const(text));
                // Reached confirms that the conversion was actually attempted, so the false answer
                // comes from the failure and not from some other path.
                EXPECT_TRUE(failing.Reached()) << what;
            }
            EXPECT_FALSE(set) << what;
            EXPECT_EQ(holder.Type(), xltypeNil) << what;
            // Even a moved text keeps its wide content when the conversion fails.
            ASSERT_TRUE(text.HasText()) << what;
            EXPECT_EQ(std::u16string(text.WideText()), u"caf\u00e9") << what;
        }
    }
}

// Because the text is moved, no copy of it is made, so the second allocation, the narrow buffer,
// is the one made to fail; the moved-from xlstr must still hold its text.
TEST_F(Holder, SetStrFromAMovedTextThatFailsToConvertKeepsTheText) {
    xlstr text;
    text.AssignW(u"needs converting: \u00e9");  // not ASCII: the system converts it
    xloperm holder(0);
    // Allocations: the fresh record, the narrow buffer.
    {
        allochook::Armed hook(2);
        EXPECT_THROW(holder.SetStr(std::move(text)), std::bad_alloc);
        ASSERT_TRUE(hook.Failed());
    }
    EXPECT_EQ(holder.Type(), xltypeNil);
    ASSERT_TRUE(text.HasText());
    EXPECT_EQ(std::u16string(text.WideText()), u"needs converting: \u00e9");
}

// ReturnHeld hands over the record itself, string pointer included, and empties the holder: a
// second call returns null, and the holder's destructor no longer owns it.
TEST_F(Holder, ReturnHeldHandsOverTheRecordItself) {
    for (int width : {0, 1}) {
        xlstr text;
        text.Assign("digest");
        xloperm holder(width);
        holder.SetStr(text);
        const void* record = holder.value;
        if (width == 0) {
            EXPECT_EQ(holder.ReturnHeld12(), nullptr);
            const char* str = holder.AsXLOper()->val.str;
            XLOPER* returned = holder.ReturnHeld();
            EXPECT_EQ(static_cast<const void*>(returned), record);
            EXPECT_EQ(returned->xltype, 0x4002);
            EXPECT_EQ(returned->val.str, str);
            EXPECT_EQ(holder.value, nullptr);
            EXPECT_EQ(holder.ReturnHeld(), nullptr);
            xlAutoFree(returned);
        } else {
            EXPECT_EQ(holder.ReturnHeld(), nullptr);
            const XCHAR* str = holder.AsXLOper12()->val.str;
            XLOPER12* returned = holder.ReturnHeld12();
            EXPECT_EQ(static_cast<const void*>(returned), record);
            EXPECT_EQ(returned->xltype, 0x4002u);
            EXPECT_EQ(returned->val.str, str);
            EXPECT_EQ(holder.value, nullptr);
            xlAutoFree12(returned);
        }
    }

    // An error record is handed over the same way and keeps its error code.
    xloperm error(1);
    error.SetErr(xlerrNA);
    XLOPER12* returnedError = error.ReturnHeld12();
    EXPECT_EQ(returnedError->xltype, 0x4010u);
    EXPECT_EQ(returnedError->val.err, xlerrNA);
    xlAutoFree12(returnedError);
}

// The host owns a name's string, so ReturnHeld gives a separate copy and the holder keeps the
// original, to give it back when destroyed at the end of each iteration.
TEST_F(Holder, ReturnHeldOfAHostValueGivesACopyAndKeepsTheHostsMemory) {
    for (int width : {0, 1}) {
        xloperm name(width);
        ASSERT_EQ(ExcelCall(name, xlGetName, 0), xlretSuccess);
        ASSERT_EQ(name.Type(), xltypeStr | xlbitXLFree);
        const void* record = name.value;
        if (width == 0) {
            XLOPER* returned = name.ReturnHeld();
            EXPECT_NE(static_cast<const void*>(returned), record);
            EXPECT_EQ(returned->xltype, 0x4002);
            EXPECT_NE(returned->val.str, name.AsXLOper()->val.str);
            xlAutoFree(returned);
        } else {
            XLOPER12* returned = name.ReturnHeld12();
            EXPECT_NE(static_cast<const void*>(returned), record);
            EXPECT_EQ(returned->xltype, 0x4002u);
            EXPECT_NE(returned->val.str, name.AsXLOper12()->val.str);
            xlAutoFree12(returned);
        }
        EXPECT_EQ(name.value, record) << "the holder keeps the host's value, to give it back";
        // One host block stays outstanding until the holder is destroyed; TearDown then checks
        // that it came back.
        EXPECT_EQ(TheHost().Outstanding(), 1);
    }
}

// An xlstr built from a holder takes the holder's form, narrow for width 0 and wide for width 1; a
// number or an empty holder gives no text.
TEST_F(Holder, TextOfAHeldString) {
    for (int width : {0, 1}) {
        xloperm name(width);
        ExcelCall(name, xlGetName, 0);
        xlstr text(name);
        EXPECT_EQ(text.GetForm(), width == 0 ? xlstr::Narrow : xlstr::Wide);
        EXPECT_STREQ(text.NarrowText(), "C:\\AddIns\\Kestrova.xll");
        xloperm number(width);
        number.SetInt(5);
        EXPECT_FALSE(xlstr(number).HasText());
        EXPECT_FALSE(xlstr(xloperm(width)).HasText());
    }
}

// The narrow generation accepts at most 30 arguments and the wide one at most 255, and a negative
// count is refused; a refused call never reaches the host, yet the result is still reset to nil.
TEST_F(Holder, CallLimitsAndNullArguments) {
    const struct {
        int width;
        int count;
        int code;
    } cases[] = {{0, 30, xlretSuccess}, {0, 31, xlretInvCount}, {0, -1, xlretInvCount},
                 {1, 255, xlretSuccess}, {1, 256, xlretInvCount}};
    for (const auto& c : cases) {
        // The host is reset for each case, so calls holds only this case's call.
        fakehost::ResetHost();
        xloperm result(c.width);
        result.SetInt(9);
        // At least one holder is built even for count -1, so the array pointer passed is never
        // null.
        HolderArray holders(c.count > 0 ? c.count : 1, c.width);
        EXPECT_EQ(ExcelRegister(result, c.count, holders.items), c.code) << c.width << "/" << c.count;
        if (c.code == xlretSuccess) {
            ASSERT_EQ(TheHost().calls.size(), 1u);
            EXPECT_EQ(TheHost().calls[0].count, c.count);
        } else {
            EXPECT_TRUE(TheHost().calls.empty());
            EXPECT_EQ(result.Type(), xltypeNil) << "the result is reset even when refused";
        }
    }

    // ExcelCall: an empty holder, a holder of the other generation and a null pointer all pass null.
    xloperm result(0), empty(0), other(1), set(0);
    other.SetInt(1);
    set.SetInt(1);
    fakehost::ResetHost();
    // The arguments are passed as pointers to const holders; the empty holder, the wide holder in
    // a narrow call and the null pointer must all arrive at the host as null.
    EXPECT_EQ(ExcelCall(result, xlfSetName, 4, &std::as_const(empty), &std::as_const(other),
                        static_cast<const xloperm*>(nullptr), &std::as_const(set)),
              xlretSuccess);
    ASSERT_EQ(TheHost().calls.size(), 1u);
    const auto& args = TheHost().calls[0].args;
    EXPECT_TRUE(args[0].null);
    EXPECT_TRUE(args[1].null);
    EXPECT_TRUE(args[2].null);
    EXPECT_FALSE(args[3].null);
    // Counts above each generation's limit are refused before anything reaches the host, so the
    // host still records only one call.
    EXPECT_EQ(ExcelCall(result, xlfSetName, 31), xlretInvCount);
    xloperm result12(1);
    EXPECT_EQ(ExcelCall(result12, xlfSetName, 256), xlretInvCount);
    EXPECT_EQ(TheHost().calls.size(), 1u);
}

// These tests use no fixture, so each one resets the host itself; the default width comes from the
// host's version text.
TEST(DefaultWidth, Version16GivesXLOPER12) {
    fakehost::ResetHost();
    TheHost().versionText = "16.0";
    EXPECT_EQ(xloperm().width, 1);
    // The version text the host hands out for the query must be given back, too.
    EXPECT_EQ(TheHost().Outstanding(), 0);
}

TEST(DefaultWidth, Version11GivesXLOPER) {
    fakehost::ResetHost();
    TheHost().versionText = "11.0";
    EXPECT_EQ(xloperm().width, 0);
}

TEST(DefaultWidth, FailedQueryGivesXLOPER) {
    fakehost::ResetHost();
    TheHost().versionAnswer = fakehost::VersionAnswer::CallFails;
    // When the version query fails, the default falls back to the narrow width.
    EXPECT_EQ(xloperm().width, 0);
}

}  // namespace
