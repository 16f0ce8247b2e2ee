#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/crypto/guid.h"
#include "base/encoding/base64.h"
#include "base/system/exceptions.h"

TEST(Guid, Base64FormHas22CharactersWithoutPadding)
{
	GUIDGenerator gen;
	for (int i = 0; i < 100; i++) {
		MyGUID g = gen.next();
		std::string text = g.base64();
		EXPECT_EQ(text.size(), 22u);
		EXPECT_EQ(text.find('='), std::string::npos);
		EXPECT_TRUE(base64_is_valid(text));
		EXPECT_EQ(base64_decode(text),
			std::string(reinterpret_cast<const char *>(g.bytes.data()), 16));
	}
}

TEST(Guid, SerialisesSixteenBytes)
{
	GUIDGenerator gen;
	const MyGUID g = gen.next();
	std::ostringstream os(std::ios::binary);
	g.serialize(os);
	ASSERT_EQ(os.str().size(), 16u);

	MyGUID back;
	std::istringstream is(os.str(), std::ios::binary);
	back.deSerialize(is);
	EXPECT_EQ(back, g);

	// One byte short: refused, the identifier keeps its value.
	std::istringstream cut(os.str().substr(0, 15), std::ios::binary);
	MyGUID kept = g;
	try {
		kept.deSerialize(cut);
		FAIL() << "15 bytes accepted";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "GUID data truncated");
	}
	EXPECT_EQ(kept, g);
}

TEST(Guid, GeneratorsAndDrawsDiffer)
{
	GUIDGenerator a, b;
	std::set<std::string> seen;
	for (int i = 0; i < 1000; i++) {
		EXPECT_TRUE(seen.insert(a.next().base64()).second);
		EXPECT_TRUE(seen.insert(b.next().base64()).second);
	}
}
