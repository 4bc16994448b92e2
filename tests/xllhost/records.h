// The host's own declaration of the C API value records and numbers, written
// from the host's published layout. The add-in declares them for itself in
// xlapi/xltypes.h; the host deliberately does not include that header, so a
// wrong field in either shows up as a disagreement between the two in the
// end-to-end tests instead of being wrong on both sides alike. Each side also
// checks its layout against the published offsets of both widths below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32.h"

using XCHAR = char16_t;  // a UTF-16 unit; the host's texts are std::u16string
using IDSHEET = INT_PTR;  // as wide as a pointer

struct XLREF {
    WORD rwFirst;
    WORD rwLast;
    BYTE colFirst;
    BYTE colLast;
};

struct XLMREF {
    WORD count;
    XLREF reftbl[1];
};

struct XLREF12 {
    INT32 rwFirst;
    INT32 rwLast;
    INT32 colFirst;
    INT32 colLast;
};

struct XLMREF12 {
    WORD count;
    XLREF12 reftbl[1];
};

// A data block or a handle to one: the same in both generations.
struct XLBIGDATA {
    union {
        BYTE* lpbData;
        HANDLE hdata;
    } h;
    INT32 cbData;
};

struct XLOPER {
    union {
        double num;
        char* str;  // count byte, then the bytes
        WORD xbool;
        WORD err;
        SHORT w;
        struct {
            WORD count;
            XLREF ref;
        } sref;
        struct {
            XLMREF* lpmref;
            IDSHEET idSheet;
        } mref;
        struct {
            XLOPER* lparray;
            WORD rows;
            WORD columns;
        } array;
        struct {
            union {
                SHORT level;
                SHORT tbctrl;
                IDSHEET idSheet;
            } valflow;
            WORD rw;
            BYTE col;
            BYTE xlflow;
        } flow;
        XLBIGDATA bigdata;
    } val;
    WORD xltype;
};

struct XLOPER12 {
    union {
        double num;
        XCHAR* str;  // count unit, then the units
        INT32 xbool;
        INT32 err;
        INT32 w;
        struct {
            WORD count;
            XLREF12 ref;
        } sref;
        struct {
            XLMREF12* lpmref;
            IDSHEET idSheet;
        } mref;
        struct {
            XLOPER12* lparray;
            INT32 rows;
            INT32 columns;
        } array;
        struct {
            union {
                INT32 level;
                INT32 tbctrl;
                IDSHEET idSheet;
            } valflow;
            INT32 rw;
            INT32 col;
            BYTE xlflow;
        } flow;
        XLBIGDATA bigdata;
    } val;
    DWORD xltype;
};

using LPXLOPER = XLOPER*;
using LPXLOPER12 = XLOPER12*;

// The published offsets. The type word sits after the value part, which is 8
// bytes (XLOPER) or 24 (XLOPER12) on 32-bit and grows where pointer-sized
// fields make it: 16 for an XLOPER on 64-bit.
constexpr bool kWide = sizeof(void*) == 8;
static_assert(sizeof(XLREF) == 6 && sizeof(XLMREF) == 8 && offsetof(XLMREF, reftbl) == 2);
static_assert(sizeof(XLREF12) == 16 && sizeof(XLMREF12) == 20 && offsetof(XLMREF12, reftbl) == 4);
static_assert(sizeof(XLOPER) == (kWide ? 24 : 16) && offsetof(XLOPER, xltype) == (kWide ? 16 : 8));
static_assert(sizeof(XLOPER12) == 32 && offsetof(XLOPER12, xltype) == 24);
static_assert(sizeof(XLOPER::val.str) == sizeof(void*) && sizeof(XLOPER::val.mref.idSheet) == sizeof(void*) &&
              sizeof(XLOPER::val.bigdata.h) == sizeof(void*) && sizeof(XLOPER12::val.mref.idSheet) == sizeof(void*));
static_assert(offsetof(XLOPER, val.sref.ref) == 2 && offsetof(XLOPER, val.mref.idSheet) == sizeof(void*) &&
              offsetof(XLOPER, val.array.rows) == sizeof(void*) &&
              offsetof(XLOPER, val.array.columns) == sizeof(void*) + 2 &&
              offsetof(XLOPER, val.flow.rw) == sizeof(void*) && offsetof(XLOPER, val.flow.col) == sizeof(void*) + 2 &&
              offsetof(XLOPER, val.flow.xlflow) == sizeof(void*) + 3 &&
              offsetof(XLOPER, val.bigdata.cbData) == sizeof(void*));
static_assert(offsetof(XLOPER12, val.sref.ref) == 4 && offsetof(XLOPER12, val.mref.idSheet) == sizeof(void*) &&
              offsetof(XLOPER12, val.array.rows) == sizeof(void*) &&
              offsetof(XLOPER12, val.array.columns) == sizeof(void*) + 4 &&
              offsetof(XLOPER12, val.flow.rw) == sizeof(void*) &&
              offsetof(XLOPER12, val.flow.col) == sizeof(void*) + 4 &&
              offsetof(XLOPER12, val.flow.xlflow) == sizeof(void*) + 8 &&
              offsetof(XLOPER12, val.bigdata.cbData) == sizeof(void*));

// Type codes and flags of the type word.
constexpr DWORD xltypeNum = 0x0001;
constexpr DWORD xltypeStr = 0x0002;
constexpr DWORD xltypeBool = 0x0004;
constexpr DWORD xltypeErr = 0x0010;
constexpr DWORD xltypeMissing = 0x0080;
constexpr DWORD xltypeNil = 0x0100;
constexpr DWORD xltypeInt = 0x0800;
constexpr DWORD xltypeMask = 0x0FFF;
constexpr DWORD xlbitXLFree = 0x1000;
constexpr DWORD xlbitDLLFree = 0x4000;

constexpr int xlerrValue = 15;

// Result codes the host answers with.
constexpr int xlretSuccess = 0;
constexpr int xlretInvXlfn = 2;
constexpr int xlretInvCount = 4;
constexpr int xlretFailed = 32;

// The function numbers the host serves.
constexpr int xlFree = 0x4000;
constexpr int xlCoerce = 0x4002;
constexpr int xlGetName = 0x4009;
constexpr int xlfSetName = 88;
constexpr int xlfGetWorkspace = 186;
constexpr int xlfRegister = 149;
