/*
 * Turns the values found in one Options key into an ordered plan of removals, renames and
 * additions, working only on the names and strings passed in. Value names map to places through
 * SlotOfName and NameOfSlot, and value strings to paths through FileOfValue and ValueForFile.
 * PlanChanges uses all of them: it orders the values by place, drops those naming a file to
 * remove, closes the list up, then gives each missing file the lowest free place. The caller
 * applies the changes in the order returned.
 */
#include "installer/action/open_values.h"

#include <algorithm>
#include <map>
#include <set>

#include "installer/action/ascii_text.h"

namespace setup {

namespace {

// Nine digits at most: a larger number is no place Excel will ever reach, and
// the value stays within 32 bits.
constexpr std::size_t kMaxSlotDigits = 9;

// False for a value that is not text or names no file, so such a value is never removed; it keeps
// its turn in the list.
bool NamesAny(const OpenValue& value, const std::vector<std::u16string>& files) {
    if (!value.text) return false;
    const std::u16string file = FileOfValue(value.data);
    return !file.empty() &&
           std::any_of(files.begin(), files.end(), [&](const std::u16string& f) { return SameFile(file, f); });
}

}  // namespace

std::optional<std::uint32_t> SlotOfName(std::u16string_view name) {
    constexpr std::u16string_view kStem = u"OPEN";
    if (name.size() < kStem.size()) return std::nullopt;
    for (std::size_t i = 0; i < kStem.size(); ++i)
        if (FoldAscii(name[i]) != kStem[i]) return std::nullopt;
    const std::u16string_view digits = name.substr(kStem.size());
    if (digits.empty()) return 0;
    // Nine digits stay below 2^32, so the sum below cannot wrap. A leading zero is refused so that
    // each place has one name: OPEN0 and OPEN01 are no places.
    if (digits.size() > kMaxSlotDigits || digits[0] == u'0') return std::nullopt;
    std::uint32_t slot = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        slot = slot * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    return slot;
}

std::u16string NameOfSlot(std::uint32_t slot) {
    return slot == 0 ? u"OPEN" : u"OPEN" + Decimal(slot);
}

std::u16string FileOfValue(std::u16string_view value) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < value.size() && IsBlank(value[i])) ++i;
    };
    skipBlanks();
    // Switches: a slash and the letters after it, up to a blank or a quote.
    while (i < value.size() && value[i] == u'/') {
        while (i < value.size() && !IsBlank(value[i]) && value[i] != u'"') ++i;
        skipBlanks();
    }
    // A quoted path runs to the next quote, and an unclosed quote takes the rest. Example: /R
    // "C:\a b.xlam" gives C:\a b.xlam, and /R C:\x.xll gives C:\x.xll.
    if (i < value.size() && value[i] == u'"') {
        const std::size_t start = i + 1;
        const std::size_t end = value.find(u'"', start);
        return std::u16string(value.substr(start, end == std::u16string_view::npos ? end : end - start));
    }
    return std::u16string(TrimBlanks(value.substr(i)));
}

std::u16string ValueForFile(std::u16string_view path) {
    std::u16string value = u"/R \"";
    value += path;
    value += u'"';
    return value;
}

bool SameFile(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

std::vector<Change> PlanChanges(const std::vector<OpenValue>& values, const std::vector<std::u16string>& remove,
                                const std::vector<std::u16string>& add) {
    std::vector<Change> changes;
    // The places of the list as the key holds them, in order; other names
    // are not part of the list and stay as they are.
    std::map<std::uint32_t, const OpenValue*> list;
    for (const OpenValue& v : values)
        if (auto slot = SlotOfName(v.name)) list.emplace(*slot, &v);

    std::vector<const OpenValue*> kept;
    bool removed = false;
    for (const auto& [slot, value] : list) {
        if (NamesAny(*value, remove)) {
            changes.push_back({Change::Kind::Remove, value->name, {}, {}});
            removed = true;
        } else {
            kept.push_back(value);
        }
    }

    std::set<std::uint32_t> taken;
    // Example: places 0 to 3 with OPEN1 removed give Remove OPEN1, then Rename OPEN2 to OPEN1 and
    // OPEN3 to OPEN2; place 3 is left free for additions.
    if (removed) {
        // Closed up: the kept values take the places 0, 1, 2, ... in order.
        for (std::uint32_t place = 0; place < kept.size(); ++place) {
            const std::u16string name = NameOfSlot(place);
            if (*SlotOfName(kept[place]->name) != place)
                changes.push_back({Change::Kind::Rename, kept[place]->name, name, {}});
            taken.insert(place);
        }
    } else {
        // Nothing moves, so every place in use stays taken and gaps between them go to additions
        // first.
        for (const auto& [slot, value] : list) taken.insert(slot);
    }

    std::vector<std::u16string> present;
    for (const OpenValue* v : kept)
        if (v->text) present.push_back(FileOfValue(v->data));
    std::uint32_t next = 0;
    for (const std::u16string& file : add) {
        const bool named = std::any_of(present.begin(), present.end(),
                                       [&](const std::u16string& p) { return SameFile(p, file); });
        // present grows with each addition, so a file given twice in add is added once.
        if (named) continue;
        while (taken.count(next)) ++next;
        changes.push_back({Change::Kind::Add, NameOfSlot(next), {}, ValueForFile(file)});
        taken.insert(next);
        present.push_back(file);
    }
    return changes;
}

}  // namespace setup
