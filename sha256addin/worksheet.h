// KestrovaSHA256.xll's eight exported worksheet procedures, one per function
// and API generation, made from the same template as Kestrova.xll's
// (functions/procedure.h) with CSHA256: the suffix-4 ones take a
// NUL-terminated ANSI text and return an XLOPER; the suffix-12 ones take a
// NUL-terminated UTF-16 text, return an XLOPER12 and are registered as
// thread-safe. Each returns a heap record marked xlbitDLLFree (the 64 hex
// digits of the digest, or #N/A for a file that cannot be opened or read to
// its end, a device or a pipe, which is never opened), or the static #VALUE!
// record when memory runs out or the system cannot convert the text.
#pragma once

#include "xlapi/xltypes.h"

extern "C" {
LPXLOPER __cdecl sha256_from_mb_string4(const char* text);
LPXLOPER12 __cdecl sha256_from_mb_string12(const XCHAR* text);
LPXLOPER __cdecl sha256_from_wc_string4(const char* text);
LPXLOPER12 __cdecl sha256_from_wc_string12(const XCHAR* text);
LPXLOPER __cdecl sha256_from_utf8_string4(const char* text);
LPXLOPER12 __cdecl sha256_from_utf8_string12(const XCHAR* text);
LPXLOPER __cdecl sha256_from_file4(const char* path);
LPXLOPER12 __cdecl sha256_from_file12(const XCHAR* path);
}
