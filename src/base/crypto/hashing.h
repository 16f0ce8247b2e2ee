// Raw digests of byte strings: the engine's own SHA-1 and OpenSSL's SHA-256.
#pragma once

#include <string>
#include <string_view>

namespace hashing
{

constexpr size_t SHA1_DIGEST_SIZE = 20;
constexpr size_t SHA256_DIGEST_SIZE = 32;

// 20 raw bytes.
std::string sha1(std::string_view data);
// 32 raw bytes.
std::string sha256(std::string_view data);

} // namespace hashing
