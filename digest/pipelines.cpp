#include "digest/pipelines.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "text/wide_length.h"

static_assert(std::endian::native == std::endian::little,
              "UTF-16 units are fed as they lie in memory, low byte first");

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
    // The runtime's own stream buffer is a few KiB, so each system read brings
    // in only two or so chunks. A 64 KiB buffer of this call's own (never
    // shared: calls run on several threads at once) makes a sixteenth of the
    // reads. Without the memory the stream keeps its own buffer; the heap
    // rather than the stack, since the host's calculation threads have little.
    constexpr std::size_t kStreamBuffer = 64 * 1024;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStreamBuffer]);
    if (buffer != nullptr) std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer);
    unsigned char chunk[2048];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
        // A short read is the end of the file or a read error. After an error
        // (a dropped share, a failing disk, a region another program locked)
        // the digest can no longer be the file's, so reading stops there.
        if (got == 0 || (got < sizeof chunk && std::ferror(stream))) break;
        digest.Update(chunk, static_cast<std::uint32_t>(got));
    }
    // A digest of part of the file must never pass for the file's own.
    const bool whole = std::ferror(stream) == 0;
    // Closed before the buffer it reads into is released.
    std::fclose(stream);
    return whole;
}
