#include <gtest/gtest.h>

#include "base/crypto/auth.h"
#include "base/encoding/base64.h"
#include "tests/support/process.h"

TEST(Auth, TranslatePasswordMatchesOpenssl)
{
	const std::pair<const char *, const char *> cases[] = {
		{"singleplayer", "pass"},
		{"Alice", "correct horse battery staple"},
		{"", "x"},
		{"n\xc3\xa4me", "p\xc3\xa5ss w\xc3\xb6rd"},
	};
	for (const auto &[name, password] : cases) {
		auto r = vxtest::run_process("/bin/sh", {"-c",
			"printf %s \"$1$2\" | openssl dgst -sha1 -binary | base64 | tr -d '=\\n'",
			"sh", name, password});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
		const std::string hash = translate_password(name, password);
		EXPECT_EQ(hash, r.out) << name;
		EXPECT_EQ(hash.size(), 27u);
		EXPECT_TRUE(base64_is_valid(hash));
	}
	EXPECT_EQ(translate_password("Alice", ""), "");
}

TEST(Auth, EncodedVerifierRoundTrips)
{
	const std::string salt("\x00\x01\xfe\xff salt", 9), verifier(200, '\x7f');
	const std::string encoded = encode_srp_verifier(verifier, salt);
	EXPECT_EQ(encoded, "#1#" + base64_encode(salt) + "#" + base64_encode(verifier));
	EXPECT_FALSE(base64_is_valid(encoded));

	std::string v, s;
	ASSERT_TRUE(decode_srp_verifier_and_salt(encoded, &v, &s));
	EXPECT_EQ(v, verifier);
	EXPECT_EQ(s, salt);

	// A fresh record decodes to a 16-byte salt and the verifier for it.
	const std::string fresh = get_encoded_srp_verifier("Alice", "pw");
	ASSERT_TRUE(decode_srp_verifier_and_salt(fresh, &v, &s));
	EXPECT_EQ(s.size(), 16u);
	EXPECT_EQ(generate_srp_verifier("alice", "pw", s), v);
}

TEST(Auth, DecodeVerifierTable)
{
	struct Case
	{
		const char *text;
		bool ok;
		const char *salt, *verifier;
	};
	const Case cases[] = {
		{"#1#YWJj#ZGVm", true, "abc", "def"},
		{"#1#YWJj#ZGVm#", true, "abc", "def"},  // a final "#" adds no part
		{"#1##ZGVm", true, "", "def"},          // empty salt
		{"x#1#YWJj#ZGVm", true, "abc", "def"},  // the first part is not read
		{"#1#YQ==#YWI=", true, "a", "ab"},      // padding accepted
		{"#1#YWJj#", false, "", ""},            // empty verifier: three parts
		{"#1#YWJj", false, "", ""},
		{"#1#YWJj#ZGVm#Z2hp", false, "", ""},   // five parts
		{"#2#YWJj#ZGVm", false, "", ""},
		{"#01#YWJj#ZGVm", false, "", ""},
		{"#1#YR#ZGVm", false, "", ""},          // bad base64 salt
		{"#1#YWJj#ZG*m", false, "", ""},        // bad base64 verifier
		{"#1#YWJj#ZGVm=", false, "", ""},
		{"", false, "", ""},
		{"YWJjZGVm", false, "", ""},            // a legacy hash
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		std::string v = "unchanged v", s = "unchanged s";
		ASSERT_EQ(decode_srp_verifier_and_salt(c.text, &v, &s), c.ok);
		if (c.ok) {
			EXPECT_EQ(s, c.salt);
			EXPECT_EQ(v, c.verifier);
		} else {
			EXPECT_EQ(v, "unchanged v");
			EXPECT_EQ(s, "unchanged s");
		}
	}
}

TEST(Auth, VerifierIgnoresNameCase)
{
	const std::string salt = "0123456789abcdef";
	EXPECT_EQ(generate_srp_verifier("Alice", "pw", salt),
		generate_srp_verifier("alice", "pw", salt));
	EXPECT_NE(generate_srp_verifier("alice", "pw", salt),
		generate_srp_verifier("alice", "Pw", salt));
	// Only ASCII letters fold: other bytes stay apart.
	EXPECT_NE(generate_srp_verifier("\xc3\x84x", "pw", salt),
		generate_srp_verifier("\xc3\xa4x", "pw", salt));
	// A verifier is a number below N, minimal length.
	EXPECT_LE(generate_srp_verifier("alice", "pw", salt).size(), 256u);
}
