// A digest's own routines and hex, nothing else: the reference the
// benchmarks set a worksheet call beside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/md5.h"
#include "digest/sha256.h"

namespace bench {

// The parameters bind a C-style digest's init, update and final routines and its digest size, so
// one Hex serves MD5 and SHA-256 with no calls through pointers at run time.
template <typename Context, void (*Init)(Context*), void (*Update)(Context*, const unsigned char*, std::uint32_t),
          void (*Final)(unsigned char*, Context*), std::size_t Size, char* (*ToHex)(const unsigned char*, char*)>
struct Bare {
    // Two hex characters per byte plus the terminating NUL: 33 for MD5's 16 bytes, 65 for
    // SHA-256's 32.
    static constexpr std::size_t hexSize = 2 * Size + 1;
    static const char* Hex(const void* bytes, std::size_t length, char (&hex)[hexSize]) {
        Context context;
        Init(&context);
        // Length is narrowed to 32 bits; the benchmarks pass 32 or 64 bytes.
        Update(&context, static_cast<const unsigned char*>(bytes), static_cast<std::uint32_t>(length));
        unsigned char digest[Size];
        Final(digest, &context);
        return ToHex(digest, hex);
    }
};
using BareMd5 = Bare<MD5_CTX, MD5Init, MD5Update, MD5Final, 16, CMD5::ToHex>;
using BareSha256 = Bare<SHA256_CTX, SHA256Init, SHA256Update, SHA256Final, 32, CSHA256::ToHex>;

}  // namespace bench
