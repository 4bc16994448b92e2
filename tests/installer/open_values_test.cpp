// Excel's start-up list as the installer changes it: which names are places,
// which file a value names, and the changes planned for one Options key,
// checked both as the changes themselves and by applying them to a model of
// the key, the way the registry would take them.
#include "installer/action/open_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setup {

void PrintTo(const Change& c, std::ostream* os) {
    // Indexed by the Kind value, so this order must match Remove, Rename, Add as declared.
    const char* kinds[] = {"Remove", "Rename", "Add"};
    auto narrow = [](const std::u16string& s) {
        std::string out;
        // Characters beyond ASCII print as '?', so a failure message stays readable on a narrow
        // stream.
        for (char16_t u : s) out += u < 0x80 ? static_cast<char>(u) : '?';
        return out;
    };
    *os << kinds[static_cast<int>(c.kind)] << "(" << narrow(c.name);
    if (c.kind == Change::Kind::Rename) *os << " -> " << narrow(c.to);
    if (c.kind == Change::Kind::Add) *os << " = " << narrow(c.data);
    *os << ")";
}

namespace {

const std::u16string kMd5 = uR"(C:\Users\u\AppData\Local\Programs\Kestrova\x64\Kestrova.xll)";
const std::u16string kSha = uR"(C:\Users\u\AppData\Local\Programs\Kestrova\x64\KestrovaSHA256.xll)";
const std::u16string kMd5X86 = uR"(C:\Users\u\AppData\Local\Programs\Kestrova\x86\Kestrova.xll)";
// Values in the /R "path" form, standing for other add-ins whose places must be preserved.
const std::u16string kOther = uR"(/R "C:\Program Files\Other\other.xll")";
const std::u16string kThird = uR"(/R "D:\tools\third.xla")";

OpenValue Text(std::u16string name, std::u16string data) { return {std::move(name), true, std::move(data)}; }
// A value whose registry type is not a string; it has no data.
OpenValue NotText(std::u16string name) { return {std::move(name), false, {}}; }
// A value exactly as the installer writes it for `path`.
OpenValue Ours(std::u16string name, const std::u16string& path) { return Text(std::move(name), ValueForFile(path)); }

Change Remove(std::u16string name) { return {Change::Kind::Remove, std::move(name), {}, {}}; }
Change Rename(std::u16string from, std::u16string to) { return {Change::Kind::Rename, std::move(from), std::move(to), {}}; }
Change Add(std::u16string name, const std::u16string& path) {
    return {Change::Kind::Add, std::move(name), {}, ValueForFile(path)};
}

// A name is a slot when it is OPEN in any case, followed by nothing or by 1 to 999999999 without a
// leading zero. OPEN alone is slot 0, so OPEN0 is not a slot.
TEST(OpenValues, SlotsAreOpenAndOpenWithAPlainNumber) {
    const std::vector<std::pair<std::u16string, std::optional<std::uint32_t>>> cases = {
        {u"OPEN", 0},         {u"open", 0},          {u"Open1", 1},          {u"OPEN12", 12},
        {u"OPEN999999999", 999999999},               {u"OPEN1000000000", std::nullopt},
        {u"OPEN0", std::nullopt},                    {u"OPEN01", std::nullopt},
        {u"OPEN-1", std::nullopt},                   {u"OPEN 1", std::nullopt},
        {u"OPEN1a", std::nullopt},                   {u"OPE", std::nullopt},
        {u"", std::nullopt},                         {u"XOPEN", std::nullopt},
        {u"Options", std::nullopt},                  {u"OPEN\uff11", std::nullopt},  // a full-width digit
    };
    for (const auto& [name, slot] : cases) {
        EXPECT_EQ(SlotOfName(name), slot) << std::string(name.begin(), name.end());
        if (slot) {
            // Every slot name survives a round trip through NameOfSlot.
            EXPECT_EQ(SlotOfName(NameOfSlot(*slot)), slot);
        }
    }
    EXPECT_EQ(NameOfSlot(0), u"OPEN");
    EXPECT_EQ(NameOfSlot(1), u"OPEN1");
    EXPECT_EQ(NameOfSlot(40), u"OPEN40");
}

TEST(OpenValues, TheFileAValueNames) {
    // Leading blanks and switches beginning with '/' are skipped. A quoted path runs to the
    // closing quote or to the end. An unquoted path runs to the end, with trailing blanks trimmed.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {uR"(/R "C:\a b\x.xll")", uR"(C:\a b\x.xll)"},
        {uR"("C:\x.xll")", uR"(C:\x.xll)"},
        {uR"(C:\x.xll)", uR"(C:\x.xll)"},
        {uR"(/R C:\a b\x.xll  )", uR"(C:\a b\x.xll)"},  // unquoted, blanks inside kept
        {uR"(  /R   /F "C:\x.xll")", uR"(C:\x.xll)"},
        {uR"(/R"C:\x.xll")", uR"(C:\x.xll)"},
        {uR"(/R "C:\x.xll)", uR"(C:\x.xll)"},  // no closing quote
        {uR"("C:\x.xll" /whatever)", uR"(C:\x.xll)"},
        {u"/R \"C:\\日本語\\関数.xll\"", u"C:\\日本語\\関数.xll"},
        {u"", u""},
        {u"   ", u""},
        {u"/R", u""},
        {u"\"\"", u""},
    };
    for (const auto& [value, file] : cases) EXPECT_EQ(FileOfValue(value), file) << std::string(value.begin(), value.end());
    // Values are written with the /R switch and the path quoted, so paths with blanks survive.
    EXPECT_EQ(ValueForFile(uR"(C:\a b\x.xll)"), uR"(/R "C:\a b\x.xll")");
    EXPECT_EQ(FileOfValue(ValueForFile(kMd5)), kMd5);
}

TEST(OpenValues, SameFileIgnoresOnlyTheCaseOfAsciiLetters) {
    EXPECT_TRUE(SameFile(uR"(C:\Users\U\x.XLL)", uR"(c:\users\u\X.xll)"));
    EXPECT_FALSE(SameFile(uR"(C:\x.xll)", uR"(C:\x.xll.bak)"));
    EXPECT_FALSE(SameFile(uR"(C:\x.xll)", uR"(C:\y.xll)"));
    EXPECT_FALSE(SameFile(uR"(C:\x.xll)", uR"(C:/x.xll)"));
    EXPECT_FALSE(SameFile(u"C:\\\u00e9.xll", u"C:\\\u00c9.xll"));  // folding beyond ASCII is not guessed
}

struct PlanCase {
    const char* what;
    std::vector<OpenValue> values;
    std::vector<std::u16string> remove;
    std::vector<std::u16string> add;
    std::vector<Change> expected;
};

TEST(OpenValues, PlannedChanges) {
    // Added files go to the lowest slots that nothing holds, and a value of any type or data holds
    // its slot. After a removal, every later slot value is renamed down until no gap is left.
    // Changes come as removals, then renames in slot order, then adds.
    const std::vector<PlanCase> cases = {
        {"an empty key: ours from OPEN", {}, {}, {kMd5, kSha}, {Add(u"OPEN", kMd5), Add(u"OPEN1", kSha)}},
        {"others at OPEN and OPEN1: ours after them",
         {Text(u"OPEN", kOther), Text(u"OPEN1", kThird)}, {}, {kMd5, kSha},
         {Add(u"OPEN2", kMd5), Add(u"OPEN3", kSha)}},
        {"a gap left by someone else is filled first",
         {Text(u"OPEN", kOther), Text(u"OPEN2", kThird)}, {}, {kMd5, kSha},
         {Add(u"OPEN1", kMd5), Add(u"OPEN3", kSha)}},
        {"a value of another type holds its place",
         {NotText(u"OPEN"), Text(u"OPEN1", u"")}, {}, {kMd5}, {Add(u"OPEN2", kMd5)}},
        {"a file already named, in any case and with any switches, is not added again",
         {Text(u"OPEN", kOther), Text(u"OPEN1", u"/R /F \"" + std::u16string(uR"(c:\users\U\appdata\local\programs\kestrova\X64\KESTROVA.XLL)") + u"\"")},
         {}, {kMd5, kSha}, {Add(u"OPEN2", kSha)}},
        {"installed twice: nothing", {Ours(u"OPEN", kMd5), Ours(u"OPEN1", kSha)}, {}, {kMd5, kSha}, {}},
        {"names that are no places neither hold one nor move",
         {Text(u"OPEN0", kOther), Text(u"OPEN01", kOther), Text(u"Options", kOther), Text(u"open1", kThird)},
         {}, {kMd5, kSha}, {Add(u"OPEN", kMd5), Add(u"OPEN2", kSha)}},
        {"removed at the end: nothing else moves",
         {Text(u"OPEN", kOther), Text(u"OPEN1", kThird), Ours(u"OPEN2", kMd5), Ours(u"OPEN3", kSha)},
         {kMd5, kSha}, {}, {Remove(u"OPEN2"), Remove(u"OPEN3")}},
        {"removed from the middle: the later ones move down in order",
         {Text(u"OPEN", kOther), Ours(u"OPEN1", kMd5), Text(u"OPEN2", kThird), Ours(u"OPEN3", kSha),
          NotText(u"OPEN4")},
         {kMd5, kSha}, {}, {Remove(u"OPEN1"), Remove(u"OPEN3"), Rename(u"OPEN2", u"OPEN1"), Rename(u"OPEN4", u"OPEN2")}},
        {"removal closes every gap, an older one too, and renames a lower-case name",
         {Ours(u"OPEN", kMd5), Text(u"open2", kOther), Text(u"OPEN5", kThird)},
         {kMd5}, {}, {Remove(u"OPEN"), Rename(u"open2", u"OPEN"), Rename(u"OPEN5", u"OPEN1")}},
        {"every value naming a removed file goes, duplicates too",
         {Ours(u"OPEN", kMd5), Text(u"OPEN1", u"\"" + kMd5 + u"\""), Text(u"OPEN2", kOther)},
         {kMd5}, {}, {Remove(u"OPEN"), Remove(u"OPEN1"), Rename(u"OPEN2", u"OPEN")}},
        {"nothing of ours: nothing changes, gaps included",
         {Text(u"OPEN", kOther), Text(u"OPEN3", kThird)}, {kMd5, kSha}, {}, {}},
        {"a value of another type is never ours, nor a similar file",
         {NotText(u"OPEN"), Text(u"OPEN1", ValueForFile(kMd5 + u".bak"))}, {kMd5}, {}, {}},
        {"the other width replaced: removal, closing up, then the new file at the end",
         {Text(u"OPEN", kOther), Ours(u"OPEN1", kMd5X86), Text(u"OPEN2", kThird)},
         {kMd5X86}, {kMd5}, {Remove(u"OPEN1"), Rename(u"OPEN2", u"OPEN1"), Add(u"OPEN2", kMd5)}},
    };
    // The plan is compared whole, so the order of the changes matters as well as their content.
    for (const PlanCase& c : cases) EXPECT_EQ(PlanChanges(c.values, c.remove, c.add), c.expected) << c.what;
}

// The Options key as the registry keeps it: names without regard to case.
using Key = std::map<std::u16string, OpenValue>;

std::u16string Upper(std::u16string s) {
    // Only ASCII letters are folded, to match SameFile and slot names.
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

Key KeyOf(const std::vector<OpenValue>& values) {
    Key key;
    // If two names differ only in case, emplace keeps the first one.
    for (const OpenValue& v : values) key.emplace(Upper(v.name), v);
    return key;
}

std::vector<OpenValue> ValuesOf(const Key& key) {
    std::vector<OpenValue> values;
    // Comes back in upper-case name order, not slot order; e.g. OPEN10 comes before OPEN2, so
    // PlanChanges must not rely on the order it is given.
    for (const auto& [upper, v] : key) values.push_back(v);
    return values;
}

// Applies changes as the custom action does, one registry call each; a
// change that the registry would refuse or that would overwrite a value
// fails the test.
void Apply(Key& key, const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        switch (c.kind) {
            case Change::Kind::Remove:
                ASSERT_EQ(key.erase(Upper(c.name)), 1u) << "no value to remove";
                break;
            case Change::Kind::Rename: {
                auto from = key.find(Upper(c.name));
                ASSERT_NE(from, key.end()) << "no value to rename";
                // A rename must land on a free name, so an order of changes that would overwrite a
                // value is caught here.
                ASSERT_EQ(key.count(Upper(c.to)), 0u) << "a rename onto a value that is there";
                // Copied before erasing, which invalidates `from`; the new spelling is stored so
                // later slot lookups see it.
                OpenValue moved = from->second;
                moved.name = c.to;
                key.erase(from);
                key.emplace(Upper(c.to), moved);
                break;
            }
            case Change::Kind::Add:
                ASSERT_EQ(key.count(Upper(c.name)), 0u) << "an add onto a value that is there";
                // Every add writes a string value.
                key.emplace(Upper(c.name), Text(c.name, c.data));
                break;
        }
    }
}

// The list as Excel reads it at start-up: OPEN, OPEN1, ... up to the first
// missing name.
std::vector<std::u16string> StartupList(const Key& key) {
    std::vector<std::u16string> list;
    for (std::uint32_t slot = 0;; ++slot) {
        auto v = key.find(NameOfSlot(slot));
        if (v == key.end()) return list;
        // A value that is not a string still fills its place, so it does not end the list.
        list.push_back(v->second.text ? v->second.data : u"(not a string)");
    }
}

TEST(OpenValues, InstallThenUninstallLeavesEveryOtherAddInLoadingInItsOrder) {
    // Besides other values, the starting keys cover a gap, a non-string value, a non-slot name and
    // a list with no OPEN at all.
    const std::vector<std::vector<OpenValue>> starts = {
        {},
        {Text(u"OPEN", kOther)},
        {Text(u"OPEN", kOther), Text(u"OPEN1", kThird)},
        {Text(u"OPEN", kOther), Text(u"OPEN2", kThird)},  // Excel loads only the first
        {NotText(u"OPEN"), Text(u"OPEN1", kOther), Text(u"Other", kThird)},
        {Text(u"OPEN1", kOther), Text(u"OPEN3", kThird), NotText(u"OPEN4")},
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        Key key = KeyOf(starts[i]);
        // Slot to data, in slot order; after uninstall, the list should be these values with every
        // gap closed.
        std::map<std::uint32_t, std::u16string> places;
        Key outside;  // values that are no place in the list
        for (const auto& [upper, v] : key) {
            if (auto slot = SlotOfName(v.name)) places.emplace(*slot, v.text ? v.data : u"(not a string)");
            else outside.emplace(upper, v);
        }
        std::vector<std::u16string> before;
        for (const auto& [slot, data] : places) before.push_back(data);

        // Install fills the lowest free slots first. With OPEN1, OPEN3 and OPEN4 taken, ours go to
        // OPEN and OPEN2, so the loaded list has no gap before them.
        Apply(key, PlanChanges(ValuesOf(key), {}, {kMd5, kSha}));
        std::vector<std::u16string> loaded = StartupList(key);
        // Each file must be loaded, and loaded exactly once.
        EXPECT_EQ(std::count(loaded.begin(), loaded.end(), ValueForFile(kMd5)), 1);
        EXPECT_EQ(std::count(loaded.begin(), loaded.end(), ValueForFile(kSha)), 1);
        // A second install over the result must plan nothing.
        EXPECT_TRUE(PlanChanges(ValuesOf(key), {}, {kMd5, kSha}).empty()) << "a second install changes something";

        Apply(key, PlanChanges(ValuesOf(key), {kMd5, kSha}, {}));
        // Every value that was there before is there again, in its order,
        // and now Excel loads them all: no gap is left.
        EXPECT_EQ(StartupList(key), before);
        // Nothing is lost or added, and values outside the list keep their data.
        EXPECT_EQ(key.size(), before.size() + outside.size());
        for (const auto& [upper, v] : outside) {
            ASSERT_EQ(key.count(upper), 1u);
            EXPECT_EQ(key.at(upper).data, v.data);
        }
    }
}

}  // namespace
}  // namespace setup
