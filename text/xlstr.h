// xlstr: owns one text buffer in one of four storage forms, with the code page
// of its narrow form, and converts between them.
//
//   form 0  narrow, NUL-terminated            (length + 1 bytes used)
//   form 1  wide (UTF-16), NUL-terminated     ((length + 1) * 2 bytes used)
//   form 2  narrow, byte-counted (XLOPER)     made in place from form 0
//   form 3  wide, word-counted (XLOPER12)     made in place from form 1
//
// Buffers come from the global operator new and go back through operator
// delete, so a buffer can pass into a host string without a copy. Every
// assignment replaces the old text and resets the code page to CP_ACP (0).
//
// A holder remembers the size of its buffer. A text of ASCII characters only
// (the hex of every digest, most arguments and paths) is the same characters
// in the ANSI code page, UTF-8 and UTF-16, so it changes width in its own
// buffer when it fits, and a new text that fits the buffer is written over
// the old one: the texts are those the system's conversions and a fresh
// buffer would give, without the allocation.
//
// No buffer is smaller than 130 bytes (a copy's included): the XLOPER12
// string of the longest digest's hex, SHA-256's 64 digits. So the hex that a
// pipeline leaves in a holder fits the buffer of the text it hashed, and
// leaves in it counted as either host string, whichever the digest. A
// worksheet call with an ASCII argument thus returns its digest in the buffer
// its argument was copied into, unless it had to widen a narrow argument of
// more than 64 characters; where the system converts the text, the digest
// takes the converted text's new buffer.
//
// Counts are clamped to 255 (form 2) and 32767 (form 3); a longer text keeps
// all of its characters behind the clamped count.
//
// Allocation failure raises std::bad_alloc: an assignment leaves the holder
// empty, a conversion leaves the old text in place. A conversion that the
// system refuses leaves the old text in place as well, and the operation that
// needed it answers null (SetCodePage: false) while the holder still has its
// text (HasText), which tells it from a holder without text: no empty or cut
// text ever stands in for one that could not be converted.
#pragma once

#include <cstddef>
#include <cstdint>

struct xloperm;

class xlstr {
public:
    enum Form : std::int32_t { Narrow = 0, Wide = 1, NarrowCounted = 2, WideCounted = 3 };

    static constexpr std::uint32_t maxCountedNarrow = 255;
    static constexpr std::uint32_t maxCountedWide = 32767;

    xlstr() = default;
    xlstr(const xlstr& other);
    explicit xlstr(const xloperm& value);  // the text of a held host string; defined with xloperm
    virtual ~xlstr();

    // Copies the form and the bytes; the code page becomes 0, as at every
    // assignment.
    xlstr& operator=(const xlstr& other);
    // Copies the form, the bytes and the code page they are in, so the copy
    // reads as the original does (a UTF-8 text stays UTF-8).
    void AssignKeepingCodePage(const xlstr& other);

    void Assign(const char* text);
    void AssignW(const char16_t* text);
    void AssignCounted(const char* counted);
    void AssignCountedW(const char16_t* counted);

    // Widens a narrow text under the old code page first; false when the
    // system refuses, and the text and its code page stay as they were.
    bool SetCodePage(std::uint32_t cp);

    const char* ToNarrow();
    const char16_t* ToWide();
    const char* NarrowText();
    const char16_t* WideText();
    char* DetachCounted();
    char16_t* CountedW();
    void* Detach();

    bool HasText() const { return buffer != nullptr; }
    Form GetForm() const { return form; }
    std::uint32_t GetCodePage() const { return codePage; }

private:
    // ToWide that also gives the text's length when the conversion measured
    // it, SIZE_MAX when it did not.
    const char16_t* ToWide(std::size_t& length);
    void Release();
    void CopyText(const xlstr& other);
    void Store(const void* units, std::size_t count, std::size_t unitSize, Form newForm);
    void Replace(void* block, std::size_t bytes, Form newForm);
    void UncountNarrow();
    void UncountWide();

    void* buffer = nullptr;
    std::uint32_t codePage = 0;
    Form form = Narrow;
    std::size_t capacity = 0;  // bytes in buffer
};
