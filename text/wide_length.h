// The length, in units, of a NUL-terminated UTF-16 text.
#pragma once

#include <cstddef>

// Four units a step: a unit is read only once the one before it is known not
// to be the terminator.
inline std::size_t WideLength(const char16_t* text) {
    std::size_t n = 0;
    for (;; n += 4) {
        if (text[n] == 0) return n;
        if (text[n + 1] == 0) return n + 1;
        if (text[n + 2] == 0) return n + 2;
        if (text[n + 3] == 0) return n + 3;
    }
}
