// The one template every exported worksheet procedure is made from, in every
// module: only the digest (CMD5, CSHA256, ...), the argument's generation and
// the pipeline differ from one procedure to another.
#pragma once

#include <cstdint>
#include <utility>

#include "digest/digest.h"
#include "digest/pipelines.h"
#include "text/xlstr.h"
#include "xlapi/boundary.h"
#include "xlapi/xloperm.h"

namespace procedure {

// The two API generations: the argument's character type, the holder width,
// and how the result leaves for the host.
template <typename Char>
struct Generation;

template <>
struct Generation<char> {
    static constexpr std::int32_t width = 0;
    static void Take(xlstr& text, const char* argument) { text.Assign(argument); }
    static LPXLOPER Return(xloperm& result) { return result.ReturnHeld(); }
    static LPXLOPER Fallback() { return StaticValueError(); }
};

template <>
struct Generation<XCHAR> {
    static constexpr std::int32_t width = 1;
    static void Take(xlstr& text, const XCHAR* argument) { text.AssignW(argument); }
    static LPXLOPER12 Return(xloperm& result) { return result.ReturnHeld12(); }
    static LPXLOPER12 Fallback() { return StaticValueError12(); }
};

// Every procedure: the argument into a text holder, the pipeline with a digest
// of the call's own, and into a holder of the procedure's own width the hex
// text, or #N/A when the pipeline found nothing to read; that record, marked,
// for the host. A text the system could not convert gets #VALUE!, as running
// out of memory does. The text holder and the result holder are not needed
// afterwards, so the hex buffer moves into the string and the record itself
// goes to the host: no copy of either is made only to be released at once.
// Nothing here touches shared state or calls the host, so the procedures may
// run on any number of calculation threads at once.
template <typename Digest, typename Char, typename Hash>
auto Procedure(const Char* argument, Hash hash) noexcept {
    using G = Generation<Char>;
    try {
        Digest digest;
        xlstr text;
        G::Take(text, argument);
        const HashStatus status = hash(text, digest);
        xloperm result(G::width);
        switch (status) {
        case HashStatus::Hashed:
            if (!result.SetStr(std::move(text))) return G::Fallback();
            break;
        case HashStatus::NotAvailable:
            result.SetErr(xlerrNA);
            break;
        case HashStatus::ConversionFailed:
            return G::Fallback();
        }
        return G::Return(result);
    } catch (...) {
        return G::Fallback();
    }
}

}  // namespace procedure
