// A record a worksheet procedure returned, read as the host reads it and then
// handed back, for tests that compare results as text (also across a child
// process or many threads).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "xlapi/records.h"

// What the host would show of `r`: its text; "#N/A", "#VALUE!" or "#" and the
// code for an error; "type" and the type word for anything else; "unmarked"
// when its flags are not exactly xlbitDLLFree, as the return protocol asks.
// Then `r` goes back through xlAutoFree or xlAutoFree12, as the host gives it.
template <typename Oper>
std::string TakeReturned(Oper* r) {
    static_assert(std::is_same_v<Oper, XLOPER> || std::is_same_v<Oper, XLOPER12>);
    std::string seen;
    if ((r->xltype & xlbitsMask) != xlbitDLLFree) {
        seen = "unmarked";
    } else if ((r->xltype & xltypeMask) == xltypeStr) {
        std::size_t count = 0;
        if constexpr (std::is_same_v<Oper, XLOPER>)
            count = static_cast<unsigned char>(r->val.str[0]);
        else
            count = r->val.str[0];
        for (std::size_t i = 1; i <= count; ++i) seen += static_cast<char>(r->val.str[i]);
    } else if ((r->xltype & xltypeMask) == xltypeErr) {
        seen = r->val.err == xlerrNA      ? "#N/A"
               : r->val.err == xlerrValue ? "#VALUE!"
                                          : "#" + std::to_string(r->val.err);
    } else {
        seen = "type " + std::to_string(r->xltype);
    }
    if constexpr (std::is_same_v<Oper, XLOPER>)
        xlAutoFree(r);
    else
        xlAutoFree12(r);
    return seen;
}
