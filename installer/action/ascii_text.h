// ASCII within the UTF-16 texts the custom action reads: value names, paths
// and the words of the registry and the installer, which compare without
// regard to the case of ASCII letters (and only of those) and may have blanks
// around them.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// A letter a-z as its capital; any other unit as it is.
constexpr char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The text without the blanks around it.
constexpr std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A number in decimal digits, without leading zeros.
inline std::u16string Decimal(unsigned long value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace setup
