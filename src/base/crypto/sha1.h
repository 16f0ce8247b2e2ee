// SHA-1 (FIPS 180-4), kept in the engine because the legacy password hash
// and media names are defined by it. New code should use hashing::sha256.
#pragma once

#include <cstddef>
#include <cstdint>

class SHA1
{
public:
	SHA1();
	// Wipes the chaining state so that nothing of the message lingers.
	~SHA1();
	SHA1(const SHA1 &) = delete;
	SHA1 &operator=(const SHA1 &) = delete;

	void addBytes(const void *data, uint32_t num);
	// Pads the message and writes the 20-byte digest. One digest per object.
	void getDigest(unsigned char *digest);

	static constexpr size_t DIGEST_SIZE = 20;

private:
	// Compresses the full block buffer into H0..H4 and empties it.
	void process();
	void compress(const unsigned char *block);

	uint32_t H0, H1, H2, H3, H4;
	unsigned char bytes[64];
	uint32_t unprocessedBytes;
	// 64 bits, so that a message of 4 GiB or more still gets the right
	// length in its padding.
	uint64_t size;
};
