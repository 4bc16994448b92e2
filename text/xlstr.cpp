#include "text/xlstr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "text/alloc.h"
#include "text/ascii.h"
#include "text/wide_length.h"

namespace {

// The smallest block a text is given: a count unit and 64 wide units, the
// XLOPER12 string of the longest digest's hex, SHA-256's (text/xlstr.h says
// why).
constexpr std::size_t kSmallestBlock = (1 + 64) * sizeof(char16_t);

// A new block for a text of `bytes` bytes; its size, never below the
// smallest, into `size` once it is allocated.
void* TextBlock(std::size_t bytes, std::size_t& size) {
    const std::size_t blockSize = std::max(bytes, kSmallestBlock);
    void* block = AllocateBlock(blockSize);
    size = blockSize;
    return block;
}

// The code pages whose narrow ASCII texts are their bytes (text/ascii.h).
bool AsciiCompatible(std::uint32_t codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// A new terminated buffer of `bytes` bytes holding a text converted by the
// system: `convert(target, capacity)` converts the whole text with its
// terminator (a null target asks for the size). Null when the system refuses
// either call: an empty or a cut text would pass for the text itself.
template <typename To, typename System>
To* SystemConverted(System convert, std::size_t& bytes) {
    const int units = convert(nullptr, 0);
    if (units <= 0) return nullptr;
    auto* converted = static_cast<To*>(TextBlock(BlockSize(static_cast<std::size_t>(units), sizeof(To)), bytes));
    if (convert(converted, units) <= 0) {
        FreeBlock(converted);
        return nullptr;
    }
    converted[units - 1] = 0;
    return converted;
}

}  // namespace

xlstr::xlstr(const xlstr& other) { *this = other; }

xlstr::~xlstr() { Release(); }

void xlstr::Release() {
    FreeBlock(buffer);
    buffer = nullptr;
    capacity = 0;
    codePage = 0;
}

// Stores count units and a zero unit: over the old text when they fit its
// buffer, else in a new buffer once the old one is released.
void xlstr::Store(const void* units, std::size_t count, std::size_t unitSize, Form newForm) {
    const std::size_t bytes = BlockSize(count + 1, unitSize);
    if (buffer == nullptr || bytes > capacity) {
        Release();
        buffer = TextBlock(bytes, capacity);
    }
    std::memmove(buffer, units, count * unitSize);
    std::memset(static_cast<char*>(buffer) + count * unitSize, 0, unitSize);
    codePage = 0;
    form = newForm;
}

// A converted text in a new buffer takes the place of the old one.
void xlstr::Replace(void* block, std::size_t bytes, Form newForm) {
    FreeBlock(buffer);
    buffer = block;
    capacity = bytes;
    form = newForm;
}

xlstr& xlstr::operator=(const xlstr& other) {
    if (this != &other) CopyText(other);
    return *this;
}

void xlstr::AssignKeepingCodePage(const xlstr& other) {
    if (this == &other) return;
    CopyText(other);
    codePage = other.codePage;
}

// The other holder's form and bytes, under code page 0.
void xlstr::CopyText(const xlstr& other) {
    Release();
    if (other.buffer == nullptr) return;
    std::size_t bytes = 0;
    switch (other.form) {
    case Narrow: bytes = std::strlen(static_cast<const char*>(other.buffer)) + 1; break;
    case Wide: bytes = BlockSize(WideLength(static_cast<const char16_t*>(other.buffer)) + 1, 2); break;
    case NarrowCounted: bytes = std::size_t{*static_cast<const unsigned char*>(other.buffer)} + 1; break;
    case WideCounted: bytes = (std::size_t{*static_cast<const char16_t*>(other.buffer)} + 1) * 2; break;
    }
    std::size_t size = 0;
    void* block = TextBlock(bytes, size);
    std::memcpy(block, other.buffer, bytes);
    buffer = block;
    capacity = size;
    form = other.form;
}

void xlstr::Assign(const char* text) {
    if (text == nullptr) Release();
    else Store(text, std::strlen(text), 1, Narrow);
}

void xlstr::AssignW(const char16_t* text) {
    if (text == nullptr) Release();
    else Store(text, WideLength(text), 2, Wide);
}

void xlstr::AssignCounted(const char* counted) {
    if (counted == nullptr) Release();
    else Store(counted + 1, static_cast<unsigned char>(counted[0]), 1, Narrow);
}

void xlstr::AssignCountedW(const char16_t* counted) {
    if (counted == nullptr) Release();
    else Store(counted + 1, counted[0], 2, Wide);
}

bool xlstr::SetCodePage(std::uint32_t cp) {
    if (cp == codePage) return true;
    // A narrow ASCII text has the same bytes under either code page: reading it
    // under the old one and encoding it under the new one gives it back.
    const bool sameBytes = buffer != nullptr && form == Narrow && AsciiCompatible(codePage) && AsciiCompatible(cp) &&
                           ascii::NarrowLength(static_cast<const char*>(buffer)) != SIZE_MAX;
    // A narrow text that could not be widened keeps the code page its bytes
    // are in.
    if (!sameBytes && buffer != nullptr && ToWide() == nullptr) return false;
    codePage = cp;
    return true;
}

void xlstr::UncountNarrow() {
    auto* text = static_cast<char*>(buffer);
    const std::size_t n = static_cast<unsigned char>(text[0]);
    std::memmove(text, text + 1, n);
    text[n] = 0;
    form = Narrow;
}

void xlstr::UncountWide() {
    auto* text = static_cast<char16_t*>(buffer);
    const std::size_t n = text[0];
    std::memmove(text, text + 1, n * 2);
    text[n] = 0;
    form = Wide;
}

const char* xlstr::ToNarrow() {
    if (buffer == nullptr) return nullptr;
    if (form == Narrow || form == NarrowCounted) return static_cast<const char*>(buffer);
    if (form == WideCounted) UncountWide();
    if (AsciiCompatible(codePage) && ascii::NarrowInPlace(buffer, capacity) != SIZE_MAX) {
        form = Narrow;
        return static_cast<const char*>(buffer);
    }
    const auto* wide = static_cast<const char16_t*>(buffer);
    std::size_t bytes = 0;
    char* narrow = SystemConverted<char>([&](char* target, int room) {
        return WideCharToMultiByte(codePage, 0, wide, -1, target, room, nullptr, nullptr);
    }, bytes);
    if (narrow == nullptr) return nullptr;
    Replace(narrow, bytes, Narrow);
    return narrow;
}

const char16_t* xlstr::ToWide() {
    std::size_t length;
    return ToWide(length);
}

const char16_t* xlstr::ToWide(std::size_t& length) {
    length = SIZE_MAX;
    if (buffer == nullptr) return nullptr;
    if (form == Wide || form == WideCounted) return static_cast<const char16_t*>(buffer);
    if (form == NarrowCounted) UncountNarrow();
    const auto* narrow = static_cast<const char*>(buffer);
    if (AsciiCompatible(codePage)) {
        if (length = ascii::NarrowLength(narrow); length != SIZE_MAX) {
            const std::size_t bytes = BlockSize(length + 1, sizeof(char16_t));
            if (bytes <= capacity) {
                ascii::Widen(buffer, buffer, length + 1);
                form = Wide;
            } else {
                std::size_t size = 0;
                void* wide = TextBlock(bytes, size);
                ascii::Widen(wide, narrow, length + 1);
                Replace(wide, size, Wide);
            }
            return static_cast<const char16_t*>(buffer);
        }
    }
    std::size_t bytes = 0;
    char16_t* wide = SystemConverted<char16_t>([&](char16_t* target, int units) {
        return MultiByteToWideChar(codePage, 0, narrow, -1, target, units);
    }, bytes);
    if (wide == nullptr) return nullptr;
    Replace(wide, bytes, Wide);
    return wide;
}

const char* xlstr::NarrowText() {
    if (ToNarrow() == nullptr) return nullptr;
    if (form == NarrowCounted) UncountNarrow();
    return static_cast<const char*>(buffer);
}

const char16_t* xlstr::WideText() {
    if (ToWide() == nullptr) return nullptr;
    if (form == WideCounted) UncountWide();
    return static_cast<const char16_t*>(buffer);
}

char* xlstr::DetachCounted() {
    if (!SetCodePage(0) || ToNarrow() == nullptr) return nullptr;
    if (form != NarrowCounted) {
        auto* text = static_cast<char*>(buffer);
        const std::size_t length = std::strlen(text);
        std::memmove(text + 1, text, length);
        text[0] = static_cast<char>(std::min<std::size_t>(length, maxCountedNarrow));
        form = NarrowCounted;
    }
    return static_cast<char*>(Detach());
}

char16_t* xlstr::CountedW() {
    if (!SetCodePage(0) || buffer == nullptr) return nullptr;
    if (form == WideCounted) return static_cast<char16_t*>(buffer);
    std::size_t length = SIZE_MAX;
    if (form == Narrow && (length = ascii::NarrowLength(static_cast<const char*>(buffer))) != SIZE_MAX &&
        BlockSize(length + 1, sizeof(char16_t)) <= capacity) {
        // Widened straight to its place behind the count.
        ascii::Widen(static_cast<char16_t*>(buffer) + 1, buffer, length);
    } else {
        if (ToWide(length) == nullptr) return nullptr;
        auto* text = static_cast<char16_t*>(buffer);
        if (length == SIZE_MAX) length = WideLength(text);
        std::memmove(text + 1, text, length * 2);
    }
    auto* text = static_cast<char16_t*>(buffer);
    text[0] = static_cast<char16_t>(std::min<std::size_t>(length, maxCountedWide));
    form = WideCounted;
    return text;
}

void* xlstr::Detach() {
    void* block = buffer;
    buffer = nullptr;
    capacity = 0;
    return block;
}
