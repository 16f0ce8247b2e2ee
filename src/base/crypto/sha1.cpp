#include "base/crypto/sha1.h"

#include <algorithm>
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
	compress(bytes);
	unprocessedBytes = 0;
}

// The message schedule lives in a 16-word ring, and the rounds are
// unrolled by five so that the variables rotate by renaming instead of by
// moves: this function is where all the time goes.
void SHA1::compress(const unsigned char *block)
{
	uint32_t w[16];
	for (int t = 0; t < 16; t++) {
		w[t] = (uint32_t)block[t * 4] << 24 | (uint32_t)block[t * 4 + 1] << 16 |
			(uint32_t)block[t * 4 + 2] << 8 | (uint32_t)block[t * 4 + 3];
	}
	uint32_t a = H0, b = H1, c = H2, d = H3, e = H4;

#define SHA1_W(t) (w[(t) & 15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ \
		w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// z += rol(v, 5) + f + k + w; the old b (here wv) becomes rol(b, 30).
#define SHA1_STEP(v, wv, z, f, k, wt) \
	z += rol(v, 5) + (f) + (k) + (wt); \
	wv = rol(wv, 30);
#define F1(x, y, z) (z ^ (x & (y ^ z)))
#define F2(x, y, z) (x ^ y ^ z)
#define F3(x, y, z) ((x & y) | (z & (x | y)))
#define ROUND5(t, F, k, W) \
	SHA1_STEP(a, b, e, F(b, c, d), k, W(t)) \
	SHA1_STEP(e, a, d, F(a, b, c), k, W((t) + 1)) \
	SHA1_STEP(d, e, c, F(e, a, b), k, W((t) + 2)) \
	SHA1_STEP(c, d, b, F(d, e, a), k, W((t) + 3)) \
	SHA1_STEP(b, c, a, F(c, d, e), k, W((t) + 4))
#define W0(t) w[t]

	ROUND5(0, F1, 0x5a827999, W0)
	ROUND5(5, F1, 0x5a827999, W0)
	ROUND5(10, F1, 0x5a827999, W0)
	SHA1_STEP(a, b, e, F1(b, c, d), 0x5a827999, w[15])
	SHA1_STEP(e, a, d, F1(a, b, c), 0x5a827999, SHA1_W(16))
	SHA1_STEP(d, e, c, F1(e, a, b), 0x5a827999, SHA1_W(17))
	SHA1_STEP(c, d, b, F1(d, e, a), 0x5a827999, SHA1_W(18))
	SHA1_STEP(b, c, a, F1(c, d, e), 0x5a827999, SHA1_W(19))
	ROUND5(20, F2, 0x6ed9eba1, SHA1_W)
	ROUND5(25, F2, 0x6ed9eba1, SHA1_W)
	ROUND5(30, F2, 0x6ed9eba1, SHA1_W)
	ROUND5(35, F2, 0x6ed9eba1, SHA1_W)
	ROUND5(40, F3, 0x8f1bbcdc, SHA1_W)
	ROUND5(45, F3, 0x8f1bbcdc, SHA1_W)
	ROUND5(50, F3, 0x8f1bbcdc, SHA1_W)
	ROUND5(55, F3, 0x8f1bbcdc, SHA1_W)
	ROUND5(60, F2, 0xca62c1d6, SHA1_W)
	ROUND5(65, F2, 0xca62c1d6, SHA1_W)
	ROUND5(70, F2, 0xca62c1d6, SHA1_W)
	ROUND5(75, F2, 0xca62c1d6, SHA1_W)

#undef W0
#undef ROUND5
#undef F3
#undef F2
#undef F1
#undef SHA1_STEP
#undef SHA1_W

	H0 += a;
	H1 += b;
	H2 += c;
	H3 += d;
	H4 += e;
}

void SHA1::addBytes(const void *data, uint32_t num)
{
	const unsigned char *p = static_cast<const unsigned char *>(data);
	size += num;
	if (unprocessedBytes > 0) {
		uint32_t take = std::min<uint32_t>(num, 64 - unprocessedBytes);
		std::memcpy(bytes + unprocessedBytes, p, take);
		unprocessedBytes += take;
		p += take;
		num -= take;
		if (unprocessedBytes < 64)
			return;
		process();
	}
	// Whole blocks straight from the input, without the copy.
	for (; num >= 64; p += 64, num -= 64)
		compress(p);
	std::memcpy(bytes, p, num);
	unprocessedBytes = num;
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
