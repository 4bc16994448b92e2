// Texts between the portable code (std::u16string) and Windows' wide
// functions, whose wchar_t is the same 16-bit unit there.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

namespace setup {

inline const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace setup
