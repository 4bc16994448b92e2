// The hashing pipelines: each turns the text in a holder into the hex digest
// of one byte sequence and leaves that hex text in the holder (form 0, code
// page 0, the digest's lowercase hex digits), whatever form and code page it
// had before;
// the status says what the worksheet function answers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "digest/digest.h"
#include "text/xlstr.h"

enum class HashStatus : std::uint8_t {
    // The holder holds the digest's hex.
    Hashed,
    // HashFile only: the path names no file that could be read to its end (a
    // missing one, a folder, a device or a pipe, a read error). The holder
    // holds the digest of no input, which is no answer.
    NotAvailable,
    // The system could not convert the text into the encoding hashed. Nothing
    // was hashed and the holder keeps its text: a digest of an empty or a cut
    // text must never pass for the text's own.
    ConversionFailed,
};

// The text in the system's ANSI code page.
HashStatus HashMultiByte(xlstr& text, CDigest& digest);
// The text as UTF-16LE.
HashStatus HashWideChar(xlstr& text, CDigest& digest);
// The text as UTF-8.
HashStatus HashUtf8(xlstr& text, CDigest& digest);
// The contents of the file the text names. A path that names a device or a
// pipe is refused without being opened (NamesDeviceOrPipe, platform/platform.h).
HashStatus HashFile(xlstr& path, CDigest& digest);
// Feeds a whole open stream to the digest and closes it. False for null, for a
// stream that is not a file on a disk (closed unread) and after a read error.
bool DigestStream(std::FILE* stream, CDigest& digest);
