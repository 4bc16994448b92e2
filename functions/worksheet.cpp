/*
 * Defines the eight exported procedures, each a single call of Procedure with the CMD5 digest and
 * one pipeline: HashMultiByte, HashWideChar or HashUtf8 for a text, and HashFile for a path. The
 * argument's type alone selects the API generation, so each pair differs only in taking char or
 * XCHAR.
 */
#include "functions/worksheet.h"

#include "digest/md5.h"
#include "functions/procedure.h"

using procedure::Procedure;

extern "C" {

LPXLOPER __cdecl md5_from_mb_string4(const char* text) { return Procedure<CMD5>(text, HashMultiByte); }
LPXLOPER12 __cdecl md5_from_mb_string12(const XCHAR* text) { return Procedure<CMD5>(text, HashMultiByte); }
LPXLOPER __cdecl md5_from_wc_string4(const char* text) { return Procedure<CMD5>(text, HashWideChar); }
LPXLOPER12 __cdecl md5_from_wc_string12(const XCHAR* text) { return Procedure<CMD5>(text, HashWideChar); }
LPXLOPER __cdecl md5_from_utf8_string4(const char* text) { return Procedure<CMD5>(text, HashUtf8); }
LPXLOPER12 __cdecl md5_from_utf8_string12(const XCHAR* text) { return Procedure<CMD5>(text, HashUtf8); }
// The argument names a file whose contents are digested, not text to digest.
LPXLOPER __cdecl md5_from_file4(const char* path) { return Procedure<CMD5>(path, HashFile); }
LPXLOPER12 __cdecl md5_from_file12(const XCHAR* path) { return Procedure<CMD5>(path, HashFile); }

}
