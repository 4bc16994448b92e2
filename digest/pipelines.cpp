#include "digest/pipelines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "text/wide_length.h"

// UTF-16 units are fed as they lie in memory, low byte first.
#include "platform/little_endian.h"

namespace {

constexpr std::uint32_t kUtf8 = CP_UTF8;

// Steps 4 to 6 of every pipeline: finish, and replace the text with the hex.
void Finish(xlstr& text, CDigest& digest) {
    digest.Final();
    text.Assign(digest.HexDigest());
}

void HashNarrow(xlstr& text, CDigest& digest, std::uint32_t codePage) {
    digest.Init();
    text.SetCodePage(codePage);
    if (const char* narrow = text.NarrowText())
        digest.Update(narrow, static_cast<std::uint32_t>(std::strlen(narrow)));
    Finish(text, digest);
}

}  // namespace

void HashMultiByte(xlstr& text, CDigest& digest) { HashNarrow(text, digest, CP_ACP); }

void HashUtf8(xlstr& text, CDigest& digest) { HashNarrow(text, digest, kUtf8); }

void HashWideChar(xlstr& text, CDigest& digest) {
    digest.Init();
    text.SetCodePage(CP_ACP);
    if (const char16_t* wide = text.WideText())
        digest.Update(wide, static_cast<std::uint32_t>(WideLength(wide) * 2));
    Finish(text, digest);
}

bool HashFile(xlstr& path, CDigest& digest) {
    bool read = false;
    digest.Init();
    path.SetCodePage(CP_ACP);
    if (const char16_t* wide = path.WideText()) read = DigestStream(_wfsopen(wide, u"rb", _SH_DENYNO), digest);
    Finish(path, digest);
    return read;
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
