/*
 * Maps what was found about Excel onto the keys of kExcelVersionKeys: registry paths below
 * Office's settings, a key from excel.exe's major number, the ordered list to register with, and
 * each key's module width. Nothing here reads the registry; callers pass in what they found.
 */
#include "installer/action/excel_versions.h"

#include <algorithm>

namespace setup {

std::u16string OfficeKey(std::u16string_view below) {
    std::u16string key = u"Software\\Microsoft\\Office";
    if (!below.empty()) key.append(u"\\").append(below);
    return key;
}

std::optional<std::u16string> VersionKeyOfMajor(std::uint32_t major) {
    for (std::u16string_view key : kExcelVersionKeys) {
        // Every key has two digits before its dot: "14.0" gives 1*10+4 = 14.
        const std::uint32_t keyMajor = static_cast<std::uint32_t>((key[0] - u'0') * 10 + (key[1] - u'0'));
        if (keyMajor == major) return std::u16string(key);
    }
    return std::nullopt;
}

bool LooksLikeVersionKey(std::u16string_view name) {
    const std::size_t dot = name.find(u'.');
    // A dot that is first, last or absent fails: "16.0" and "9.0" pass, while ".5", "16." and "16"
    // do not. A second dot fails in the loop, where it counts as a non-digit.
    if (dot == 0 || dot == std::u16string_view::npos || dot + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot && (name[i] < u'0' || name[i] > u'9')) return false;
    return true;
}

std::vector<std::u16string> VersionsToRegister(const std::vector<std::u16string>& found) {
    std::vector<std::u16string> versions;
    for (std::u16string_view key : kExcelVersionKeys)
        if (std::find(found.begin(), found.end(), key) != found.end()) versions.emplace_back(key);
    // Keys not in kExcelVersionKeys are dropped, so a list holding only unknown keys also falls
    // back to 16.0.
    if (versions.empty()) versions.emplace_back(u"16.0");
    return versions;
}

Width WidthForVersion(std::u16string_view key, Width detected) {
    return key == u"11.0" || key == u"12.0" ? Width::X86 : detected;
}

}  // namespace setup
