#include "digest/pipelines.h"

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

HashStatus HashNarrow(xlstr& text, CDigest& digest, std::uint32_t codePage) {
    digest.Init();
    bool failed;
    const char* narrow = InForm(text, codePage, &xlstr::NarrowText, failed);
    if (failed) return HashStatus::ConversionFailed;
    if (narrow != nullptr) digest.Update(narrow, static_cast<std::uint32_t>(std::strlen(narrow)));
    Finish(text, digest);
    return HashStatus::Hashed;
}

}  // namespace

HashStatus HashMultiByte(xlstr& text, CDigest& digest) { return HashNarrow(text, digest, CP_ACP); }

HashStatus HashUtf8(xlstr& text, CDigest& digest) { return HashNarrow(text, digest, kUtf8); }

HashStatus HashWideChar(xlstr& text, CDigest& digest) {
    digest.Init();
    bool failed;
    const char16_t* wide = InForm(text, CP_ACP, &xlstr::WideText, failed);
    if (failed) return HashStatus::ConversionFailed;
    if (wide != nullptr) digest.Update(wide, static_cast<std::uint32_t>(WideLength(wide) * 2));
    Finish(text, digest);
    return HashStatus::Hashed;
}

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
