// SHA-256 (FIPS 180-4): routines over SHA256_CTX in the shape of MD5's, and
// CSHA256, which drives them through CDigest and keeps the finished digest
// and its hex text.
//
// No allocation and no failure: any length is accepted. Objects share only
// read-only constants, so digests may run on any number of threads at once.
#pragma once

#include <cstdint>

#include "digest/digest.h"

struct SHA256_CTX {
    std::uint32_t state[8];   // chaining words A to H
    std::uint64_t count;      // bits fed so far, modulo 2^64
    unsigned char buffer[64]; // input not yet transformed: the first (count / 8) mod 64 bytes
};

// The same record in both widths: no padding before the count or after the buffer.
static_assert(sizeof(SHA256_CTX) == 104);

void SHA256Init(SHA256_CTX* context);
void SHA256Update(SHA256_CTX* context, const unsigned char* input, std::uint32_t length);
// Writes the 32 digest bytes and wipes the context.
void SHA256Final(unsigned char digest[32], SHA256_CTX* context);

class CSHA256 : public SHA256_CTX, public CDigest {
public:
    // Construction leaves the context unset: Init must run before Update.
    CSHA256() {}

    void Init() override;
    void Update(const void* bytes, std::uint32_t length) override;
    void Final() override;
    const char* HexDigest() override;

    // Writes the 64 lowercase hex digits of a 32-byte digest and a NUL.
    static char* ToHex(const unsigned char digestBytes[32], char text[65]);

    const unsigned char* Digest() const { return digest; }

private:
    unsigned char digest[32];
    char hexText[65];
};
