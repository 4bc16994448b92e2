// The independent digests the tests compare against: OpenSSL's MD5 and
// SHA-256, over raw bytes.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lowercase hex of the bytes, made here rather than by the code under test.
inline std::string OracleHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The digest bytes of `md` over the bytes.
inline std::vector<unsigned char> OracleDigestOf(const EVP_MD* md, const void* bytes, std::size_t length) {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(bytes, length, digest.data(), &size, md, nullptr);
    digest.resize(size);
    return digest;
}

// The 16 MD5 digest bytes.
inline std::vector<unsigned char> OracleDigest(const void* bytes, std::size_t length) {
    return OracleDigestOf(EVP_md5(), bytes, length);
}

// The 32 SHA-256 digest bytes.
inline std::vector<unsigned char> OracleSha256(const void* bytes, std::size_t length) {
    return OracleDigestOf(EVP_sha256(), bytes, length);
}

inline std::string OracleMd5Hex(const void* bytes, std::size_t length) {
    const std::vector<unsigned char> digest = OracleDigest(bytes, length);
    return OracleHex(digest.data(), digest.size());
}

inline std::string OracleMd5Hex(std::string_view bytes) { return OracleMd5Hex(bytes.data(), bytes.size()); }

inline std::string OracleMd5Hex(std::u16string_view units) {
    return OracleMd5Hex(units.data(), units.size() * 2);
}

inline std::string OracleSha256Hex(const void* bytes, std::size_t length) {
    const std::vector<unsigned char> digest = OracleSha256(bytes, length);
    return OracleHex(digest.data(), digest.size());
}

inline std::string OracleSha256Hex(std::string_view bytes) { return OracleSha256Hex(bytes.data(), bytes.size()); }
