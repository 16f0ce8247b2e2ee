#include "base/crypto/guid.h"

#include <istream>
#include <ostream>

#include "base/encoding/base64.h"
#include "base/math/numeric.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"

void MyGUID::serialize(std::ostream &os) const
{
	os.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

void MyGUID::deSerialize(std::istream &is)
{
	std::array<u8, 16> buf;
	is.read(reinterpret_cast<char *>(buf.data()), buf.size());
	if ((size_t)is.gcount() != buf.size())
		throw SerializationError("GUID data truncated");
	bytes = buf;
}

std::string MyGUID::base64() const
{
	return base64_encode(std::string_view(
			reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

GUIDGenerator::GUIDGenerator()
{
	u64 seed;
	if (!porting::secure_rand_fill_buf(&seed, sizeof(seed))) {
		const u64 lo = myrand();
		const u64 hi = myrand();
		seed = hi << 32 | lo;
	}
	m_rand.seed(seed);
}

MyGUID GUIDGenerator::next()
{
	// The twister's outputs span the whole 64-bit range as they are.
	MyGUID guid;
	for (int half = 0; half < 2; half++) {
		u64 v = m_rand();
		for (int i = 0; i < 8; i++, v >>= 8)
			guid.bytes[half * 8 + i] = (u8)v;
	}
	return guid;
}
