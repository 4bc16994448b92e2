// Release and deep copy of host value records, and the records handed back by
// the host through xlAutoFree/xlAutoFree12.
//
// A record marked xlbitXLFree holds the host's memory, which goes back with
// xlFree; any other record owns its string, array and reference blocks, which
// come from operator new. A released record is left as xltypeNil; a copy
// first releases its destination and carries the bare type code, no flags.
#pragma once

#include "xlapi/xltypes.h"

void FreeXLOper(XLOPER* oper);
void FreeXLOper12(XLOPER12* oper);

// Allocation failure raises std::bad_alloc; the destination is then left as
// xltypeNil and nothing allocated for it is kept.
void CopyXLOper(XLOPER* destination, const XLOPER* source);
void CopyXLOper12(XLOPER12* destination, const XLOPER12* source);
XLMREF* CopyMRef(const XLMREF* source);
XLMREF12* CopyMRef12(const XLMREF12* source);

// A fresh record of the generation, from operator new, typed xltypeNil.
XLOPER* NewXLOper();
XLOPER12* NewXLOper12();

// The operations above under one name for both generations, for code written
// once for either.
namespace records {
inline void Copy(XLOPER* destination, const XLOPER* source) { CopyXLOper(destination, source); }
inline void Copy(XLOPER12* destination, const XLOPER12* source) { CopyXLOper12(destination, source); }
inline void Free(XLOPER* oper) { FreeXLOper(oper); }
inline void Free(XLOPER12* oper) { FreeXLOper12(oper); }
// A fresh record of the same generation as `like`.
inline XLOPER* New(const XLOPER* /*like*/) { return NewXLOper(); }
inline XLOPER12* New(const XLOPER12* /*like*/) { return NewXLOper12(); }
}  // namespace records

extern "C" {
void __cdecl xlAutoFree(LPXLOPER oper);
void __cdecl xlAutoFree12(LPXLOPER12 oper);
}
