/*
 * Releases and deep-copies host value records of both generations. Each template is written once;
 * the overloads above it pick the generation's host release call, element count, string size and
 * reference copy. A release ends with the record typed xltypeNil. A copy first releases its
 * destination. Arrays are handled one element at a time through the records functions, so nested
 * strings, arrays and references are released or copied the same way as top-level ones. xlAutoFree
 * and xlAutoFree12 release a record's contents and then the record's own block.
 */
#include "xlapi/records.h"

#include <algorithm>
#include <cstring>

#include "text/alloc.h"
#include "xlapi/callbacks.h"

namespace {

void GiveBackToHost(XLOPER* oper) { Excel4(xlFree, nullptr, 1, oper); }
void GiveBackToHost(XLOPER12* oper) { Excel12(xlFree, nullptr, 1, oper); }

std::size_t ElementCount(const XLOPER& oper) {
    return std::size_t{oper.val.array.rows} * oper.val.array.columns;
}

// Zero rows or columns also give 0, so a copy of such an array allocates no element block.
std::size_t ElementCount(const XLOPER12& oper) {
    // Negative dimensions describe no elements.
    if (oper.val.array.rows <= 0 || oper.val.array.columns <= 0) return 0;
    return BlockSize(static_cast<std::size_t>(oper.val.array.rows),
                     static_cast<std::size_t>(oper.val.array.columns));
}

// A counted string's first unit is its length, so the block is the count plus one unit: a narrow
// "abc" (count 3) takes 4 bytes, a wide one 4 × 2 = 8 bytes.
std::size_t StringBytes(const char* str) { return std::size_t{static_cast<unsigned char>(str[0])} + 1; }
std::size_t StringBytes(const XCHAR* str) { return (std::size_t{str[0]} + 1) * sizeof(XCHAR); }

XLMREF* CopyRefBlock(const XLMREF* block) { return CopyMRef(block); }
XLMREF12* CopyRefBlock(const XLMREF12* block) { return CopyMRef12(block); }

template <typename Oper>
void FreeOper(Oper* oper) {
    // The host's own memory goes back through xlFree as a whole; this code releases none of its
    // blocks.
    if (oper->xltype & xlbitXLFree) {
        GiveBackToHost(oper);
        oper->xltype = xltypeNil;
        return;
    }
    switch (oper->xltype & xltypeMask) {
    case xltypeStr:
        FreeBlock(oper->val.str);
        break;
    case xltypeMulti:
        if (oper->val.array.lparray != nullptr) {
            const std::size_t n = ElementCount(*oper);
            for (std::size_t i = 0; i < n; ++i) records::Free(&oper->val.array.lparray[i]);
            FreeBlock(oper->val.array.lparray);
        }
        break;
    case xltypeRef:
        FreeBlock(oper->val.mref.lpmref);
        break;
    default:
        break;
    }
    // Typed xltypeNil, the record releases nothing a second time, so a later copy into it finds
    // nothing to free.
    oper->xltype = xltypeNil;
}

// Elements copied so far into a new array block; released again unless the
// copy completes.
template <typename Oper>
struct PartialArray {
    Oper* elements;
    std::size_t copied = 0;
    ~PartialArray() {
        if (elements == nullptr) return;
        for (std::size_t i = 0; i < copied; ++i) records::Free(&elements[i]);
        FreeBlock(elements);
    }
};

template <typename Oper>
void CopyOper(Oper* destination, const Oper* source) {
    records::Free(destination);
    const auto type = source->xltype & xltypeMask;
    switch (type) {
    case xltypeStr:
        destination->val.str = nullptr;
        if (source->val.str != nullptr) {
            const std::size_t bytes = StringBytes(source->val.str);
            void* block = AllocateBlock(bytes);
            std::memcpy(block, source->val.str, bytes);
            destination->val.str = static_cast<decltype(source->val.str)>(block);
        }
        break;
    case xltypeRef:
        destination->val.mref.lpmref = CopyRefBlock(source->val.mref.lpmref);
        destination->val.mref.idSheet = source->val.mref.idSheet;
        break;
    case xltypeMulti: {
        const std::size_t n = ElementCount(*source);
        PartialArray<Oper> array{nullptr};
        if (n > 0) {
            array.elements = static_cast<Oper*>(AllocateBlock(BlockSize(n, sizeof(Oper))));
            for (std::size_t i = 0; i < n; ++i) {
                // The new block's bytes are uninitialised, and Copy first releases its
                // destination, so each element is typed xltypeNil before it is copied into.
                array.elements[i].xltype = xltypeNil;
                records::Copy(&array.elements[i], &source->val.array.lparray[i]);
                array.copied = i + 1;
            }
        }
        // An empty array gets a null element block, which release accepts.
        destination->val.array.lparray = array.elements;
        destination->val.array.rows = source->val.array.rows;
        destination->val.array.columns = source->val.array.columns;
        // Ownership now lies with the destination; clearing the guard's pointer keeps its
        // destructor from freeing the finished array.
        array.elements = nullptr;
        break;
    }
    case xltypeNum:
    case xltypeBool:
    case xltypeErr:
    case xltypeFlow:
    case xltypeSRef:
    case xltypeInt:
    case xltypeBigData:
        // Values that own nothing (big data shares its data): the value part as it is.
        std::memcpy(&destination->val, &source->val, sizeof source->val);
        break;
    case xltypeMissing:
    case xltypeNil:
        break;
    default:
        return;  // a type this add-in does not know stays xltypeNil
    }
    destination->xltype = type;
}

template <typename Block>
Block* CopyRefs(const Block* source) {
    if (source == nullptr) return nullptr;
    // Room for at least one entry even when the count is 0: a source with count 0 gets a block
    // sized for one entry, and no entries are copied.
    const std::size_t entries = std::max<std::size_t>(source->count, 1);
    auto* copy = static_cast<Block*>(AllocateBlock(offsetof(Block, reftbl) + entries * sizeof source->reftbl[0]));
    copy->count = source->count;
    std::memcpy(copy->reftbl, source->reftbl, source->count * sizeof source->reftbl[0]);
    return copy;
}

}  // namespace

void FreeXLOper(XLOPER* oper) { FreeOper(oper); }
void FreeXLOper12(XLOPER12* oper) { FreeOper(oper); }
void CopyXLOper(XLOPER* destination, const XLOPER* source) { CopyOper(destination, source); }
void CopyXLOper12(XLOPER12* destination, const XLOPER12* source) { CopyOper(destination, source); }
XLMREF* CopyMRef(const XLMREF* source) { return CopyRefs(source); }
XLMREF12* CopyMRef12(const XLMREF12* source) { return CopyRefs(source); }

XLOPER* NewXLOper() {
    auto* oper = static_cast<XLOPER*>(AllocateBlock(sizeof(XLOPER)));
    oper->xltype = xltypeNil;
    return oper;
}

XLOPER12* NewXLOper12() {
    auto* oper = static_cast<XLOPER12*>(AllocateBlock(sizeof(XLOPER12)));
    oper->xltype = xltypeNil;
    return oper;
}

// This is the host's callback for a record this add-in returned: its contents are released first,
// then the record block itself, which NewXLOper took from AllocateBlock.
extern "C" void __cdecl xlAutoFree(LPXLOPER oper) {
    if (oper == nullptr) return;
    FreeXLOper(oper);
    FreeBlock(oper);
}

extern "C" void __cdecl xlAutoFree12(LPXLOPER12 oper) {
    if (oper == nullptr) return;
    FreeXLOper12(oper);
    FreeBlock(oper);
}
