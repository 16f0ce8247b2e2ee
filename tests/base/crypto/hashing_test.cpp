#include <gtest/gtest.h>

#include <random>

#include "base/crypto/hashing.h"
#include "base/crypto/sha1.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using vxtest::to_hex;

namespace
{

struct DigestCase
{
	std::string message;
	const char *sha1;
};

// The FIPS 180 examples and the empty message.
const DigestCase fips_cases[] = {
	{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
	{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
	{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
		"84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
	{std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

// Random contents of lengths around the block and padding boundaries.
std::string random_bytes(std::mt19937 &rng, size_t n)
{
	std::string s(n, '\0');
	for (auto &c : s)
		c = (char)(rng() & 0xff);
	return s;
}

// The first word of a "<hex>  <file>" line of sha1sum or sha256sum.
std::string tool_digest(const std::string &tool, const std::string &file)
{
	auto r = vxtest::run_process(tool, {file});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out.substr(0, r.out.find(' '));
}

const size_t file_sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 100003};

} // namespace

TEST(Sha1, FipsExamples)
{
	for (const auto &c : fips_cases) {
		EXPECT_EQ(to_hex(hashing::sha1(c.message)), c.sha1)
			<< "message length " << c.message.size();
	}
}

TEST(Sha1, PiecewiseInputGivesSameDigest)
{
	// The million "a" fed in odd pieces crosses every buffer state.
	const std::string &msg = fips_cases[3].message;
	SHA1 h;
	size_t pos = 0, step = 1;
	while (pos < msg.size()) {
		size_t n = std::min(step, msg.size() - pos);
		h.addBytes(msg.data() + pos, (uint32_t)n);
		pos += n;
		step = step * 7 % 131 + 1;
	}
	unsigned char d[SHA1::DIGEST_SIZE];
	h.getDigest(d);
	EXPECT_EQ(to_hex(std::string((char *)d, sizeof(d))), fips_cases[3].sha1);
}

TEST(Digests, MatchCoreutilsOnRandomFiles)
{
	struct Case
	{
		const char *tool;
		std::string (*digest)(std::string_view);
		size_t size;
	};
	const Case cases[] = {
		{"/usr/bin/sha1sum", hashing::sha1, 20},
		{"/usr/bin/sha256sum", hashing::sha256, 32},
	};
	vxtest::TempDir dir;
	std::mt19937 rng(1234);
	for (const Case &c : cases) {
		for (size_t n : file_sizes) {
			std::string data = random_bytes(rng, n);
			std::string path = dir.file("f" + std::to_string(n));
			vxtest::write_file(path, data);
			std::string digest = c.digest(data);
			EXPECT_EQ(digest.size(), c.size);
			EXPECT_EQ(to_hex(digest), tool_digest(c.tool, path))
				<< c.tool << ", length " << n;
		}
	}
}

TEST(Sha256, EmptyMessage)
{
	EXPECT_EQ(to_hex(hashing::sha256("")),
		"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
