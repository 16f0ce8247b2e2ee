// 16-byte random identifiers of entities, and their generator.
#pragma once

#include <array>
#include <iosfwd>
#include <random>
#include <string>

#include "base/system/types.h"

struct MyGUID
{
	std::array<u8, 16> bytes{};

	// The 16 bytes as they are.
	void serialize(std::ostream &os) const;
	// Throws SerializationError "GUID data truncated" when the stream ends
	// first, leaving the identifier unchanged.
	void deSerialize(std::istream &is);
	// 22 characters, no padding.
	std::string base64() const;

	bool operator==(const MyGUID &o) const { return bytes == o.bytes; }
	bool operator!=(const MyGUID &o) const { return bytes != o.bytes; }
};

// Used by one thread at a time (the server environment's).
class GUIDGenerator
{
public:
	// Seeded from the system's secure random source, or from the global
	// generator when that fails.
	GUIDGenerator();

	MyGUID next();

private:
	std::mt19937_64 m_rand;
};
