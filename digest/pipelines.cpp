#include "digest/pipelines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/little_endian.h"
#include "platform/platform.h"
#include "text/wide_length.h"

namespace {

constexpr std::uint32_t kUtf8 = CP_UTF8;

// Steps 4 to 6 of every pipeline: finish, and replace the text with the hex.
void Finish(xlstr& text, CDigest& digest) {
    digest.Final();
    text.Assign(digest.HexDigest());
}

// The text in the form hashed (`as`: the holder's NarrowText or WideText)
// under the code page; null for a holder without text. `failed`: the system
// could not convert it, which a null alone does not tell.
template <typename Char>
const Char* InForm(xlstr& text, std::uint32_t codePage, const Char* (xlstr::*as)(), bool& failed) {
    const Char* converted = text.SetCodePage(codePage) ? (text.*as)() : nullptr;
    failed = converted == nullptr && text.HasText();
    return converted;
}

std::size_t ByteLength(const char* text) { return std::strlen(text); }
std::size_t ByteLength(const char16_t* text) { return WideLength(text) * 2; }

// The three text pipelines: the text brought into the form and code page
// hashed, then its bytes without the terminator (a wide text's units low byte
// first, as they lie in memory).
template <typename Char>
HashStatus HashText(xlstr& text, CDigest& digest, std::uint32_t codePage, const Char* (xlstr::*as)()) {
    digest.Init();
    bool failed;
    const Char* converted = InForm(text, codePage, as, failed);
    if (failed) return HashStatus::ConversionFailed;
    if (converted != nullptr) digest.Update(converted, static_cast<std::uint32_t>(ByteLength(converted)));
    Finish(text, digest);
    return HashStatus::Hashed;
}

}  // namespace

HashStatus HashMultiByte(xlstr& text, CDigest& digest) { return HashText(text, digest, CP_ACP, &xlstr::NarrowText); }

HashStatus HashUtf8(xlstr& text, CDigest& digest) { return HashText(text, digest, kUtf8, &xlstr::NarrowText); }

HashStatus HashWideChar(xlstr& text, CDigest& digest) { return HashText(text, digest, CP_ACP, &xlstr::WideText); }

HashStatus HashFile(xlstr& path, CDigest& digest) {
    digest.Init();
    bool failed;
    const char16_t* wide = InForm(path, CP_ACP, &xlstr::WideText, failed);
    if (failed) return HashStatus::ConversionFailed;
    // Opening a device or a pipe already acts on it, so what the path names is
    // settled before anything is opened; DigestStream checks the stream again
    // for a name that reaches one some other way.
    const bool read = wide != nullptr && !NamesDeviceOrPipe(wide) &&
                      DigestStream(_wfsopen(wide, u"rb", _SH_DENYNO), digest);
    Finish(path, digest);
    return read ? HashStatus::Hashed : HashStatus::NotAvailable;
}

bool DigestStream(std::FILE* stream, CDigest& digest) {
    if (stream == nullptr) return false;
    // A device or a pipe can block the calculation for ever (a pipe nobody
    // writes to) or never end (a device of endless zeros): it is refused
    // before anything is read from it.
    if (!IsDiskFile(stream)) {
        std::fclose(stream);
        return false;
    }
    // Read in pieces of 64 KiB straight into a buffer of this call's own (never
    // shared: calls run on several threads at once). A request larger than the
    // runtime's own stream buffer goes to the system without passing through
    // it, so each byte is copied once, by the read itself, and the runtime is
    // called a thirty-second as often as for 2048 bytes at a time (under Wine
    // each call takes a lock). The digest takes each piece 2048 bytes at a
    // time. Without the memory the stream reads 2048 bytes at a time through
    // its own buffer; the heap rather than the stack, since the host's
    // calculation threads have little.
    constexpr std::size_t kChunk = 2048;
    constexpr std::size_t kPiece = 32 * kChunk;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kPiece]);
    unsigned char chunk[kChunk];
    unsigned char* const piece = buffer != nullptr ? buffer.get() : chunk;
    const std::size_t pieceSize = buffer != nullptr ? kPiece : kChunk;
    for (;;) {
        const std::size_t got = std::fread(piece, 1, pieceSize, stream);
        for (std::size_t fed = 0; fed < got; fed += kChunk)
            digest.Update(piece + fed, static_cast<std::uint32_t>(std::min(kChunk, got - fed)));
        // A short read is the end of the file or a read error. After an error
        // (a dropped share, a failing disk, a region another program locked)
        // the digest can no longer be the file's, so reading stops there.
        if (got < pieceSize) break;
    }
    // A digest of part of the file must never pass for the file's own.
    const bool whole = std::ferror(stream) == 0;
    std::fclose(stream);
    return whole;
}
