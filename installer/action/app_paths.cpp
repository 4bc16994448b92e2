/*
 * Prepares an App Paths value for expansion. UnquotedPath strips surrounding blanks and one pair
 * of enclosing quotes. WithSixtyFourBitFolders scans left to right and rewrites the two folder
 * variables to their 64-bit names, copying everything else unchanged.
 */
#include "installer/action/app_paths.h"

#include <algorithm>
#include <utility>

#include "installer/action/ascii_text.h"

namespace setup {

namespace {

// Only the text's letters are folded, so `upper` must already be in capitals: u"%ProgramFiles%\\x"
// matches u"%PROGRAMFILES%".
bool StartsWithFolded(std::u16string_view text, std::u16string_view upper) {
    return text.size() >= upper.size() &&
           std::equal(upper.begin(), upper.end(), text.begin(), [](char16_t u, char16_t t) { return u == FoldAscii(t); });
}

}  // namespace

std::u16string UnquotedPath(std::u16string_view value) {
    value = TrimBlanks(value);
    // Quotes come off only as a pair at both ends; a lone leading quote stays, and blanks inside
    // the quotes are kept.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    return std::u16string(value);
}

std::u16string WithSixtyFourBitFolders(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, std::u16string_view> kNames[] = {
        {u"%PROGRAMFILES%", u"%ProgramW6432%"},
        {u"%COMMONPROGRAMFILES%", u"%CommonProgramW6432%"},
    };
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : kNames) {
            // A matched name is replaced and skipped whole, so its characters are never scanned
            // again.
            if (StartsWithFolded(text.substr(i), from)) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        // Any other unit is copied unchanged, case included.
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace setup
