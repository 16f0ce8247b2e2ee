#include "util/sha1.h"

#include <cstring>

#include <openssl/crypto.h>

namespace
{

inline uint32_t rol(uint32_t x, unsigned n)
{
	return (x << n) | (x >> (32 - n));
}

inline void put_be32(unsigned char *p, uint32_t v)
{
	p[0] = (unsigned char)(v >> 24);
	p[1] = (unsigned char)(v >> 16);
	p[2] = (unsigned char)(v >> 8);
	p[3] = (unsigned char)v;
}

} // namespace

SHA1::SHA1() :
	H0(0x67452301), H1(0xefcdab89), H2(0x98badcfe), H3(0x10325476),
	H4(0xc3d2e1f0), bytes{}, unprocessedBytes(0), size(0)
{
}

SHA1::~SHA1()
{
	// A plain memset of a dying object may be optimised away.
	OPENSSL_cleanse(this, sizeof(*this));
}

void SHA1::process()
{
	uint32_t w[80];
	for (int t = 0; t < 16; t++) {
		w[t] = (uint32_t)bytes[t * 4] << 24 | (uint32_t)bytes[t * 4 + 1] << 16 |
			(uint32_t)bytes[t * 4 + 2] << 8 | (uint32_t)bytes[t * 4 + 3];
	}
	for (int t = 16; t < 80; t++)
		w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

	uint32_t a = H0, b = H1, c = H2, d = H3, e = H4;
	for (int t = 0; t < 80; t++) {
		uint32_t f, k;
		if (t < 20) {
			f = (b & c) | (~b & d);
			k = 0x5a827999;
		} else if (t < 40) {
			f = b ^ c ^ d;
			k = 0x6ed9eba1;
		} else if (t < 60) {
			f = (b & c) | (b & d) | (c & d);
			k = 0x8f1bbcdc;
		} else {
			f = b ^ c ^ d;
			k = 0xca62c1d6;
		}
		uint32_t temp = rol(a, 5) + f + e + w[t] + k;
		e = d;
		d = c;
		c = rol(b, 30);
		b = a;
		a = temp;
	}
	H0 += a;
	H1 += b;
	H2 += c;
	H3 += d;
	H4 += e;
	unprocessedBytes = 0;
}

void SHA1::addBytes(const void *data, uint32_t num)
{
	const unsigned char *p = static_cast<const unsigned char *>(data);
	size += num;
	while (num > 0) {
		uint32_t needed = 64 - unprocessedBytes;
		uint32_t take = num < needed ? num : needed;
		std::memcpy(bytes + unprocessedBytes, p, take);
		unprocessedBytes += take;
		p += take;
		num -= take;
		if (unprocessedBytes == 64)
			process();
	}
}

void SHA1::getDigest(unsigned char *digest)
{
	const uint64_t total_bits = size * 8;
	bytes[unprocessedBytes++] = 0x80;
	if (unprocessedBytes > 56) {
		std::memset(bytes + unprocessedBytes, 0, 64 - unprocessedBytes);
		process();
	}
	std::memset(bytes + unprocessedBytes, 0, 56 - unprocessedBytes);
	put_be32(bytes + 56, (uint32_t)(total_bits >> 32));
	put_be32(bytes + 60, (uint32_t)total_bits);
	process();

	put_be32(digest, H0);
	put_be32(digest + 4, H1);
	put_be32(digest + 8, H2);
	put_be32(digest + 12, H3);
	put_be32(digest + 16, H4);
}
