#include <gtest/gtest.h>

#include <random>

#include "base/encoding/base64.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

std::string strip_padding(std::string s)
{
	while (!s.empty() && (s.back() == '=' || s.back() == '\n'))
		s.pop_back();
	return s;
}

} // namespace

TEST(Base64, Rfc4648VectorsWithoutPadding)
{
	const std::pair<const char *, const char *> cases[] = {
		{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
		{"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
		{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="},
	};
	for (const auto &[plain, padded] : cases) {
		std::string expected = strip_padding(padded);
		EXPECT_EQ(base64_encode(plain), expected) << plain;
		// Both forms read back, and both are valid.
		EXPECT_EQ(base64_decode(expected), plain) << expected;
		EXPECT_EQ(base64_decode(padded), plain) << padded;
		EXPECT_TRUE(base64_is_valid(expected)) << expected;
		EXPECT_TRUE(base64_is_valid(padded)) << padded;
	}
}

TEST(Base64, MatchesCoreutilsOnRandomData)
{
	vxtest::TempDir dir;
	std::mt19937 rng(7);
	for (size_t n : {1u, 2u, 3u, 4u, 5u, 31u, 32u, 33u, 1000u, 4097u}) {
		std::string data(n, '\0');
		for (auto &c : data)
			c = (char)(rng() & 0xff);
		std::string path = dir.file("d");
		vxtest::write_file(path, data);
		auto r = vxtest::run_process("/usr/bin/base64", {"-w0", path});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
		EXPECT_EQ(base64_encode(data), strip_padding(r.out)) << "length " << n;
		EXPECT_EQ(base64_decode(r.out), data) << "length " << n;
		EXPECT_TRUE(base64_is_valid(r.out)) << "length " << n;
		std::string decoded;
		EXPECT_TRUE(base64_decode_valid(r.out, decoded)) << "length " << n;
		EXPECT_EQ(decoded, data) << "length " << n;
	}
}

TEST(Base64, Validity)
{
	const std::pair<const char *, bool> cases[] = {
		{"", true},
		{"YQ", true},
		{"YQ==", true},
		{"YWI", true},
		{"YWI=", true},
		{"YWJj", true},
		{"YQ=", false},      // one "=" after a remainder of two
		{"YWI==", false},    // two "=" after a remainder of three
		{"YR", false},       // R leaves low bits set
		{"YWJ", false},      // J leaves low bits set
		{"Y", false},
		{"Y===", false},
		{"YWJj=", false},    // nothing may follow a full group
		{"YQ==YQ", false},   // junk after the padding
		{"YQ==\n", false},
		{"YW*Jj", false},
		{"YWJjYW*j", false},  // a foreign character in a later group
		{"YW=jYWJj", false},  // "=" inside the text
		{"YWJjYQ\n", false},
		{"#1#", false},
	};
	for (const auto &[text, valid] : cases) {
		EXPECT_EQ(base64_is_valid(text), valid) << '"' << text << '"';
		// The one-pass reader agrees, and reads what the plain one reads.
		std::string decoded;
		EXPECT_EQ(base64_decode_valid(text, decoded), valid) << '"' << text << '"';
		if (valid)
			EXPECT_EQ(decoded, base64_decode(text)) << '"' << text << '"';
	}
}

TEST(Base64, DecodeStopsAtFirstForeignCharacter)
{
	const std::pair<const char *, const char *> cases[] = {
		{"YQ==abc", "a"},
		{"Y", ""},
		{"YW*Jj", "a"},
		{"YWJj\nYWJj", "abc"},
		{"=YWJj", ""},
	};
	for (const auto &[text, plain] : cases)
		EXPECT_EQ(base64_decode(text), plain) << '"' << text << '"';
}
