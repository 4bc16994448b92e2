// Excel's list of add-ins to open at start-up: the values OPEN, OPEN1, OPEN2,
// ... under HKCU\Software\Microsoft\Office\<version>\Excel\Options. Excel
// reads them in that order and stops at the first name that is missing, so a
// gap hides every add-in after it. Excel also rewrites the list when it
// closes, which is why the installer refuses to run beside it.
//
// Everything here is decided on plain data, without the registry: which value
// names are places in the list, which file a value names, and what to change
// so that our add-ins are in the list (or gone from it) without touching the
// values of anyone else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// The place of a value name in the list: OPEN is 0, OPENn is n (n from 1, in
// decimal without leading zeros). Letters compare without regard to case, as
// the registry compares value names. Any other name is no place at all.
std::optional<std::uint32_t> SlotOfName(std::u16string_view name);
std::u16string NameOfSlot(std::uint32_t slot);

// The file a value names: switches such as /R come first, then the path,
// quoted or not. Empty when the value names none.
std::u16string FileOfValue(std::u16string_view value);

// The value Excel itself writes for an add-in it opens at start-up.
std::u16string ValueForFile(std::u16string_view path);

// Whether two paths name the same file as far as a text can tell: equal but
// for the case of ASCII letters (the paths compared here come from the same
// installer, so no other spelling of one path is expected).
bool SameFile(std::u16string_view a, std::u16string_view b);

// One value of the Options key.
struct OpenValue {
    std::u16string name;  // as the registry holds it
    bool text = false;    // a string (REG_SZ); a value of any other type holds its place but names no file
    std::u16string data;  // the string, for text values
};

struct Change {
    enum class Kind { Remove, Rename, Add };
    Kind kind = Kind::Add;
    std::u16string name;  // the value removed, renamed or added
    std::u16string to;    // Rename: the name it gets (type and data go with it)
    std::u16string data;  // Add: the string written

    friend bool operator==(const Change&, const Change&) = default;
};

// What to change in one Options key, in the order to apply it: the values
// that name a file of `remove` go, and the list is then closed up so that no
// gap remains (the values after it move down, keeping their order); each file
// of `add` that no value names yet gets the first free place, a gap left by
// someone else first. Nothing changes when there is nothing to remove and
// nothing missing. Renames come in ascending order of the place they move
// to, which is always free by then.
std::vector<Change> PlanChanges(const std::vector<OpenValue>& values, const std::vector<std::u16string>& remove,
                                const std::vector<std::u16string>& add);

}  // namespace setup
