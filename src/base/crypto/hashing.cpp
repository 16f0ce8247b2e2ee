#include "base/crypto/hashing.h"

#include <cstdint>
#include <stdexcept>

#include <openssl/evp.h>

#include "base/crypto/sha1.h"

namespace hashing
{

std::string sha1(std::string_view data)
{
	SHA1 hasher;
	// addBytes counts in 32 bits; feed longer input in pieces.
	constexpr size_t chunk = UINT32_MAX;
	while (data.size() > chunk) {
		hasher.addBytes(data.data(), (uint32_t)chunk);
		data.remove_prefix(chunk);
	}
	hasher.addBytes(data.data(), (uint32_t)data.size());
	std::string digest(SHA1_DIGEST_SIZE, '\0');
	hasher.getDigest(reinterpret_cast<unsigned char *>(digest.data()));
	return digest;
}

std::string sha256(std::string_view data)
{
	std::string digest(SHA256_DIGEST_SIZE, '\0');
	unsigned int len = 0;
	// Only an allocation failure inside OpenSSL can make this fail.
	if (EVP_Digest(data.data(), data.size(),
			reinterpret_cast<unsigned char *>(digest.data()), &len,
			EVP_sha256(), nullptr) != 1 || len != SHA256_DIGEST_SIZE)
		throw std::runtime_error("SHA-256 digest failed");
	return digest;
}

} // namespace hashing
