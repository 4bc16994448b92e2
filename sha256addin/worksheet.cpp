/*
 * Each exported procedure hands its argument to the Procedure template built with CSHA256,
 * together with one of four hashing functions (multi-byte, wide, UTF-8 or file). The suffix-4 and
 * suffix-12 procedures of a function differ only in their argument type, and overloading picks the
 * matching Procedure.
 */
#include "sha256addin/worksheet.h"

#include "digest/sha256.h"
#include "functions/procedure.h"

using procedure::Procedure;

extern "C" {

LPXLOPER __cdecl sha256_from_mb_string4(const char* text) { return Procedure<CSHA256>(text, HashMultiByte); }
LPXLOPER12 __cdecl sha256_from_mb_string12(const XCHAR* text) {
    return Procedure<CSHA256>(text, HashMultiByte);
}
LPXLOPER __cdecl sha256_from_wc_string4(const char* text) { return Procedure<CSHA256>(text, HashWideChar); }
LPXLOPER12 __cdecl sha256_from_wc_string12(const XCHAR* text) {
    return Procedure<CSHA256>(text, HashWideChar);
}
LPXLOPER __cdecl sha256_from_utf8_string4(const char* text) { return Procedure<CSHA256>(text, HashUtf8); }
LPXLOPER12 __cdecl sha256_from_utf8_string12(const XCHAR* text) { return Procedure<CSHA256>(text, HashUtf8); }
LPXLOPER __cdecl sha256_from_file4(const char* path) { return Procedure<CSHA256>(path, HashFile); }
LPXLOPER12 __cdecl sha256_from_file12(const XCHAR* path) { return Procedure<CSHA256>(path, HashFile); }

}
