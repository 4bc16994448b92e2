// The independent MD5 the tests compare against: OpenSSL's, over raw bytes.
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

// The 16 digest bytes.
inline std::vector<unsigned char> OracleDigest(const void* bytes, std::size_t length) {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(bytes, length, digest.data(), &size, EVP_md5(), nullptr);
    digest.resize(size);
    return digest;
}

inline std::string OracleMd5Hex(const void* bytes, std::size_t length) {
    const std::vector<unsigned char> digest = OracleDigest(bytes, length);
    return OracleHex(digest.data(), digest.size());
}

inline std::string OracleMd5Hex(std::string_view bytes) { return OracleMd5Hex(bytes.data(), bytes.size()); }

inline std::string OracleMd5Hex(std::u16string_view units) {
    return OracleMd5Hex(units.data(), units.size() * 2);
}
