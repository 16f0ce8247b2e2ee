#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "base/crypto/auth.h"
#include "base/crypto/srp.h"
#include "base/crypto/srp_internal.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"

using namespace srp_internal;
using vxtest::from_hex;
using vxtest::to_hex;

namespace
{

const unsigned char *ucp(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

std::string bytes_of(const unsigned char *p, size_t len)
{
	return p ? std::string(reinterpret_cast<const char *>(p), len) : std::string();
}

// Numbers compare as numbers, whatever their leading zeros.
std::string hex_num(const mpz_t n)
{
	char *s = mpz_get_str(nullptr, 16, n);
	std::string out(s);
	std::free(s);
	return out;
}

std::string hex_num(const std::string &bytes)
{
	mpz_t n;
	mpz_init(n);
	if (!bytes.empty())
		mpz_import(n, bytes.size(), 1, 1, 1, 0, bytes.data());
	std::string out = hex_num(n);
	mpz_clear(n);
	return out;
}

std::string norm_hex(std::string_view spaced)
{
	return hex_num(from_hex(spaced));
}

struct NGHolder
{
	NGConstant *ng;
	explicit NGHolder(SRP_NGType t) : ng(new_ng(t, nullptr, nullptr)) {}
	~NGHolder() { delete_ng(ng); }
	std::string N_bytes() const
	{
		std::string out((mpz_sizeinbase(ng->N, 2) + 7) / 8, '\0');
		mpz_export(out.data(), nullptr, 1, 1, 1, 0, ng->N);
		return out;
	}
};

// k·n, as bytes, for the values a peer can send to dodge the safety check.
std::string multiple_of_N(const NGHolder &g, unsigned k)
{
	if (k == 0)
		return "";
	mpz_t m;
	mpz_init(m);
	mpz_mul_ui(m, g.ng->N, k);
	std::string out((mpz_sizeinbase(m, 2) + 7) / 8, '\0');
	mpz_export(out.data(), nullptr, 1, 1, 1, 0, m);
	mpz_clear(m);
	return out;
}

struct UserDeleter
{
	void operator()(SRPUser *u) const { srp_user_delete(u); }
};
struct VerifierDeleter
{
	void operator()(SRPVerifier *v) const { srp_verifier_delete(v); }
};
using UserPtr = std::unique_ptr<SRPUser, UserDeleter>;
using VerifierPtr = std::unique_ptr<SRPVerifier, VerifierDeleter>;

std::string lower(std::string s)
{
	for (char &c : s)
		c = (char)std::tolower((unsigned char)c);
	return s;
}

} // namespace

// RFC 5054 Appendix B: the 1024-bit group with SHA-1.
TEST(Srp, Rfc5054TestVectors)
{
	const std::string I = "alice", P = "password123";
	const std::string s = from_hex("BEB25379 D1A8581E B5A72767 3A2441EE");
	const std::string a = from_hex(
		"60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393");
	const std::string b = from_hex(
		"E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20");
	const char *k_hex = "7556AA04 5AEF2CDD 07ABAF0F 665C3E81 8913186F";
	const char *x_hex = "94B7555A ABE9127C C58CCF49 93DB6CF8 4D16C124";
	const char *v_hex =
		"7E273DE8 696FFC4F 4E337D05 B4B375BE B0DDE156 9E8FA00A 9886D812 9BADA1F1"
		"822223CA 1A605B53 0E379BA4 729FDC59 F105B478 7E5186F5 C671085A 1447B52A"
		"48CF1970 B4FB6F84 00BBF4CE BFBB1681 52E08AB5 EA53D15C 1AFF87B2 B9DA6E04"
		"E058AD51 CC72BFC9 033B564E 26480D78 E955A5E2 9E7AB245 DB2BE315 E2099AFB";
	const char *A_hex =
		"61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890"
		"3211C046 92272D8B 2D1A5358 A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E"
		"42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0 6530E69F 66615261"
		"EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B";
	const char *B_hex =
		"BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964"
		"DC46A067 0DD125B9 5A981652 236F99D9 B681CBF8 7837EC99 6C6DA044 53728610"
		"D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F 9C6059F3 88838E7A"
		"00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58";
	const char *u_hex = "CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019";
	const char *S_hex =
		"B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3"
		"59B48220 F7C4693C 9AE12B0A 6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C"
		"00A172B4 A2A5903A 0BDCAF8A 709585EB 2AFAFA8F 3499B200 210DCC1F 10EB3394"
		"3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE 8A469FFE CA686E5A";

	NGHolder g(SRP_NG_1024);
	ASSERT_NE(g.ng, nullptr);
	mpz_t x, k, u, A, B;
	mpz_inits(x, k, u, A, B, nullptr);

	calculate_x(x, Digest::SHA1, ucp(s), s.size(), I.c_str(), ucp(P), P.size());
	EXPECT_EQ(hex_num(x), norm_hex(x_hex));
	ASSERT_TRUE(H_nn(k, Digest::SHA1, g.ng->N, g.ng->N, g.ng->g));
	EXPECT_EQ(hex_num(k), norm_hex(k_hex));

	unsigned char *salt_ptr = (unsigned char *)s.data();
	size_t salt_len = s.size();
	unsigned char *v_ptr = nullptr;
	size_t v_len = 0;
	ASSERT_EQ(create_salted_verification_key(Digest::SHA1, SRP_NG_1024, I.c_str(),
			ucp(P), P.size(), &salt_ptr, &salt_len, &v_ptr, &v_len, nullptr, nullptr),
		SRP_OK);
	const std::string v = bytes_of(v_ptr, v_len);
	std::free(v_ptr);
	EXPECT_EQ(hex_num(v), norm_hex(v_hex));

	UserPtr usr(user_new(Digest::SHA1, SRP_NG_1024, I.c_str(), I.c_str(),
		ucp(P), P.size(), nullptr, nullptr));
	ASSERT_TRUE(usr);
	unsigned char *A_ptr = nullptr;
	size_t A_len = 0;
	ASSERT_EQ(srp_user_start_authentication(usr.get(), nullptr, ucp(a), a.size(),
			&A_ptr, &A_len), SRP_OK);
	EXPECT_EQ(hex_num(bytes_of(A_ptr, A_len)), norm_hex(A_hex));

	unsigned char *B_ptr = nullptr;
	size_t B_len = 0;
	VerifierPtr ver(verifier_new(Digest::SHA1, SRP_NG_1024, I.c_str(),
		ucp(s), s.size(), ucp(v), v.size(), A_ptr, A_len, ucp(b), b.size(),
		&B_ptr, &B_len, nullptr, nullptr));
	ASSERT_TRUE(ver);
	EXPECT_EQ(hex_num(bytes_of(B_ptr, B_len)), norm_hex(B_hex));

	mpz_import(A, A_len, 1, 1, 1, 0, A_ptr);
	mpz_import(B, B_len, 1, 1, 1, 0, B_ptr);
	ASSERT_TRUE(H_nn(u, Digest::SHA1, g.ng->N, A, B));
	EXPECT_EQ(hex_num(u), norm_hex(u_hex));

	unsigned char *M_ptr = nullptr;
	size_t M_len = 0;
	srp_user_process_challenge(usr.get(), ucp(s), s.size(), B_ptr, B_len, &M_ptr, &M_len);
	ASSERT_NE(M_ptr, nullptr);
	EXPECT_EQ(M_len, 20u);
	EXPECT_EQ(hex_num(usr->S), norm_hex(S_hex));

	// The server reached the same premaster secret: it accepts the proof.
	unsigned char *HAMK = nullptr;
	srp_verifier_verify_session(ver.get(), M_ptr, &HAMK);
	EXPECT_NE(HAMK, nullptr);
	EXPECT_EQ(ver->authenticated, 1);

	mpz_clears(x, k, u, A, B, nullptr);
}

// Recomputes a whole login in the 2048-bit group with SHA-256 from the
// formulas alone, in Python, and compares every value byte for byte.
TEST(Srp, MatchesIndependentOracle)
{
	static const char *oracle = R"PY(
import hashlib, sys
N = int(sys.argv[1], 16); g = int(sys.argv[2], 16)
name = sys.argv[3].encode(); P = bytes.fromhex(sys.argv[4])
s = bytes.fromhex(sys.argv[5]); a = int(sys.argv[6], 16); b = int(sys.argv[7], 16)
def H(*parts): return hashlib.sha256(b''.join(parts)).digest()
def nb(n): return n.to_bytes((n.bit_length() + 7) // 8, 'big')
L = len(nb(N))
def pad(n): return n.to_bytes(L, 'big')
def num(d): return int.from_bytes(d, 'big')
x = num(H(s, H(name.lower() + b':' + P)))
v = pow(g, x, N)
k = num(H(nb(N), pad(g)))
A = pow(g, a, N)
B = (k * v + pow(g, b, N)) % N
u = num(H(pad(A), pad(B)))
S = pow(A * pow(v, u, N) % N, b, N)
S2 = pow((B - k * pow(g, x, N)) % N, a + u * x, N)
assert S == S2
K = H(nb(S))
hx = bytes(p ^ q for p, q in zip(H(nb(N)), H(nb(g))))
M = H(hx, H(name), s, nb(A), nb(B), K)
HAMK = H(nb(A), M, K)
for label, val in (('v', nb(v)), ('k', nb(k)), ('A', nb(A)), ('B', nb(B)),
		('u', nb(u)), ('S', nb(S)), ('K', K), ('M', M), ('HAMK', HAMK)):
	print(label, val.hex())
)PY";

	struct Case
	{
		const char *name;
		std::string password;
		std::string salt;
		std::string a, b;
	};
	const std::string a1 = from_hex(
		"1f2e3d4c5b6a79880796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
	const std::string b1 = from_hex(
		"0f1e2d3c4b5a69788796a5b4c3d2e1f0ffeeddccbbaa99887766554433221100");
	// g^a with a = 2039 is 2^2039 < N: an A of 255 bytes, one shorter than N.
	const std::string a_short = from_hex("07f7");
	const Case cases[] = {
		{"AliCe_Mixed", "correct horse", from_hex("00112233445566778899aabbccddeeff"), a1, b1},
		{"Bob", "", from_hex("0102030405"), a1, b1},                 // empty password
		{"carol", "p\xc3\xa4ss", "", a1, b1},                         // empty salt
		{"Dave", "pw", from_hex("ffeeddccbbaa99887766554433221100"), a_short, b1},
	};

	NGHolder g(SRP_NG_2048);
	ASSERT_NE(g.ng, nullptr);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string name = c.name;
		const std::string name_lower = lower(name);

		auto r = vxtest::run_process("/usr/bin/python3", {"-c", oracle,
			hex_num(g.ng->N), hex_num(g.ng->g), name, to_hex(c.password),
			to_hex(c.salt), to_hex(c.a), to_hex(c.b)});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
		std::map<std::string, std::string> want;
		std::istringstream lines(r.out);
		std::string label, value;
		while (lines >> label >> value)
			want[label] = value;

		// The server's stored verifier, made from the lower-cased name.
		const std::string v = generate_srp_verifier(name, c.password, c.salt);
		EXPECT_EQ(to_hex(v), want["v"]);

		UserPtr usr(srp_user_new(SRP_SHA256, SRP_NG_2048, name.c_str(),
			name_lower.c_str(), ucp(c.password), c.password.size(), nullptr, nullptr));
		ASSERT_TRUE(usr);
		unsigned char *A_ptr = nullptr;
		size_t A_len = 0;
		const char *uname = nullptr;
		ASSERT_EQ(srp_user_start_authentication(usr.get(), &uname, ucp(c.a), c.a.size(),
				&A_ptr, &A_len), SRP_OK);
		EXPECT_STREQ(uname, c.name);
		EXPECT_EQ(to_hex(bytes_of(A_ptr, A_len)), want["A"]);

		unsigned char *B_ptr = nullptr;
		size_t B_len = 0;
		VerifierPtr ver(srp_verifier_new(SRP_SHA256, SRP_NG_2048, name.c_str(),
			ucp(c.salt), c.salt.size(), ucp(v), v.size(), A_ptr, A_len,
			ucp(c.b), c.b.size(), &B_ptr, &B_len, nullptr, nullptr));
		ASSERT_TRUE(ver);
		EXPECT_EQ(to_hex(bytes_of(B_ptr, B_len)), want["B"]);

		mpz_t k, u, A, B;
		mpz_inits(k, u, A, B, nullptr);
		mpz_import(A, A_len, 1, 1, 1, 0, A_ptr);
		mpz_import(B, B_len, 1, 1, 1, 0, B_ptr);
		ASSERT_TRUE(H_nn(k, Digest::SHA256, g.ng->N, g.ng->N, g.ng->g));
		ASSERT_TRUE(H_nn(u, Digest::SHA256, g.ng->N, A, B));
		EXPECT_EQ(hex_num(k), hex_num(from_hex(want["k"])));
		EXPECT_EQ(hex_num(u), hex_num(from_hex(want["u"])));
		mpz_clears(k, u, A, B, nullptr);

		unsigned char *M_ptr = nullptr;
		size_t M_len = 0;
		srp_user_process_challenge(usr.get(), ucp(c.salt), c.salt.size(), B_ptr, B_len,
			&M_ptr, &M_len);
		ASSERT_NE(M_ptr, nullptr);
		ASSERT_EQ(M_len, 32u);
		EXPECT_EQ(hex_num(usr->S), hex_num(from_hex(want["S"])));
		EXPECT_EQ(to_hex(bytes_of(usr->session_key, 32)), want["K"]);
		EXPECT_EQ(to_hex(bytes_of(ver->session_key, 32)), want["K"]);
		EXPECT_EQ(to_hex(bytes_of(M_ptr, M_len)), want["M"]);
		EXPECT_EQ(to_hex(bytes_of(ver->M, 32)), want["M"]);
		EXPECT_EQ(to_hex(bytes_of(usr->H_AMK, 32)), want["HAMK"]);

		unsigned char *HAMK = nullptr;
		srp_verifier_verify_session(ver.get(), M_ptr, &HAMK);
		ASSERT_NE(HAMK, nullptr);
		EXPECT_EQ(to_hex(bytes_of(HAMK, 32)), want["HAMK"]);
	}
}

// N and (N-1)/2 both prime, for each group. The numbers are fixed and
// published, not chosen to fool a test: the Baillie-PSW test (no composite
// is known to pass it) plus a Miller-Rabin round on a random base settles
// them, where a mistyped digit gives a composite that fails at once. That
// takes a fraction of a second for 8192 bits, where a general-purpose
// check of 128 Miller-Rabin rounds takes over ten seconds.
class SrpSafePrime : public testing::TestWithParam<std::tuple<SRP_NGType, bool>>
{
};

TEST_P(SrpSafePrime, GmpCallsItPrime)
{
	const auto [type, half] = GetParam();
	NGHolder g(type);
	ASSERT_NE(g.ng, nullptr);
	mpz_t n;
	mpz_init_set(n, g.ng->N);
	if (half) {
		mpz_sub_ui(n, n, 1);
		mpz_fdiv_q_2exp(n, n, 1);
	}
	// Above 24 rounds, GMP adds Miller-Rabin rounds to Baillie-PSW.
	EXPECT_GT(mpz_probab_prime_p(n, 25), 0) << hex_num(n).substr(0, 40);
	mpz_clear(n);
}

INSTANTIATE_TEST_SUITE_P(Groups, SrpSafePrime,
	testing::Combine(testing::Values(SRP_NG_1024, SRP_NG_2048, SRP_NG_4096, SRP_NG_8192),
		testing::Bool()));

TEST(Srp, BadCustomGroupsAreRefused)
{
	const std::pair<const char *, const char *> cases[] = {
		{nullptr, "2"}, {"FFFB", nullptr}, {"xyz", "2"}, {"FFFB", "g"},
		{"0", "2"}, {"1", "2"},
	};
	for (const auto &[n, g] : cases) {
		SCOPED_TRACE(std::string(n ? n : "(null)") + " " + (g ? g : "(null)"));
		EXPECT_EQ(srp_user_new(SRP_SHA256, SRP_NG_CUSTOM, "a", "a",
			ucp("p"), 1, n, g), nullptr);
		unsigned char *s = nullptr, *v = nullptr;
		size_t sl = 0, vl = 0;
		EXPECT_EQ(srp_create_salted_verification_key(SRP_SHA256, SRP_NG_CUSTOM, "a",
			ucp("p"), 1, &s, &sl, &v, &vl, n, g), SRP_ERR);
		std::free(s);
	}
	// Only SHA-256 is offered.
	EXPECT_EQ(srp_user_new((SRP_HashAlgorithm)1, SRP_NG_2048, "a", "a",
		ucp("p"), 1, nullptr, nullptr), nullptr);
}

TEST(Srp, NewSaltIsSixteenRandomBytes)
{
	std::string v1, s1, v2, s2;
	generate_srp_verifier_and_salt("alice", "pw", &v1, &s1);
	generate_srp_verifier_and_salt("alice", "pw", &v2, &s2);
	EXPECT_EQ(s1.size(), 16u);
	EXPECT_NE(s1, s2);
	EXPECT_NE(v1, v2);
	EXPECT_LE(v1.size(), 256u);
	EXPECT_EQ(generate_srp_verifier("alice", "pw", s1), v1);
}

namespace
{

// How the peer tampers with a value in flight.
enum class Tamper
{
	None,
	Zero,          // empty bytes
	N,
	TwoN,
	LongerThanN,   // the honest value plus 2^(8·len(N)): one byte longer
	FlipBit,
};

std::string tamper(const std::string &honest, Tamper t, const NGHolder &g)
{
	switch (t) {
	case Tamper::None:
		return honest;
	case Tamper::Zero:
		return "";
	case Tamper::N:
		return multiple_of_N(g, 1);
	case Tamper::TwoN:
		return multiple_of_N(g, 2);
	case Tamper::LongerThanN:
		return std::string(1, '\x01') +
			std::string(g.N_bytes().size() - honest.size(), '\0') + honest;
	case Tamper::FlipBit: {
		std::string s = honest;
		s[s.size() / 2] ^= 0x10;
		return s;
	}
	}
	return honest;
}

struct LoginCase
{
	const char *label;
	const char *registered_name, *registered_password;
	const char *server_name;   // the name the connecting client announced
	const char *typed_name, *typed_password;
	Tamper tamper_A, tamper_B, tamper_M;
	bool expect_B, expect_M, expect_login;
};

const LoginCase login_cases[] = {
	{"right password", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::None, Tamper::None, true, true, true},
	{"wrong password", "Alice", "secret", "Alice", "Alice", "Secret",
		Tamper::None, Tamper::None, Tamper::None, true, true, false},
	// The verifier is made from the lower-cased name, M from the typed one.
	{"registered in other case", "alice", "secret", "ALICE", "ALICE", "secret",
		Tamper::None, Tamper::None, Tamper::None, true, true, true},
	{"client name differs in case", "alice", "secret", "alice", "Alice", "secret",
		Tamper::None, Tamper::None, Tamper::None, true, true, false},
	{"empty password", "bob", "", "bob", "bob", "",
		Tamper::None, Tamper::None, Tamper::None, true, true, true},
	{"A = 0", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::Zero, Tamper::None, Tamper::None, false, false, false},
	{"A = N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::N, Tamper::None, Tamper::None, false, false, false},
	{"A = 2N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::TwoN, Tamper::None, Tamper::None, false, false, false},
	{"A longer than N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::LongerThanN, Tamper::None, Tamper::None, false, false, false},
	{"B = 0", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::Zero, Tamper::None, true, false, false},
	{"B = N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::N, Tamper::None, true, false, false},
	{"B = 2N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::TwoN, Tamper::None, true, false, false},
	{"B longer than N", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::LongerThanN, Tamper::None, true, false, false},
	{"B altered", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::FlipBit, Tamper::None, true, true, false},
	{"wrong M", "Alice", "secret", "Alice", "Alice", "secret",
		Tamper::None, Tamper::None, Tamper::FlipBit, true, true, false},
};

} // namespace

TEST(Srp, LoginRoundTrips)
{
	NGHolder g(SRP_NG_2048);
	for (const LoginCase &c : login_cases) {
		SCOPED_TRACE(c.label);
		std::string v, s;
		generate_srp_verifier_and_salt(c.registered_name, c.registered_password, &v, &s);

		const std::string typed = c.typed_name, typed_lower = lower(typed);
		const std::string pw = c.typed_password;
		UserPtr usr(srp_user_new(SRP_SHA256, SRP_NG_2048, typed.c_str(),
			typed_lower.c_str(), ucp(pw), pw.size(), nullptr, nullptr));
		ASSERT_TRUE(usr);
		unsigned char *A_ptr = nullptr;
		size_t A_len = 0;
		ASSERT_EQ(srp_user_start_authentication(usr.get(), nullptr, nullptr, 0,
				&A_ptr, &A_len), SRP_OK);
		const std::string A = tamper(bytes_of(A_ptr, A_len), c.tamper_A, g);

		unsigned char *B_ptr = (unsigned char *)1;
		size_t B_len = 99;
		VerifierPtr ver(srp_verifier_new(SRP_SHA256, SRP_NG_2048, c.server_name,
			ucp(s), s.size(), ucp(v), v.size(), ucp(A), A.size(), nullptr, 0,
			&B_ptr, &B_len, nullptr, nullptr));
		ASSERT_EQ(ver != nullptr, c.expect_B);
		if (!c.expect_B) {
			EXPECT_EQ(B_ptr, nullptr);
			EXPECT_EQ(B_len, 0u);
			continue;
		}
		const std::string B = tamper(bytes_of(B_ptr, B_len), c.tamper_B, g);

		unsigned char *M_ptr = (unsigned char *)1;
		size_t M_len = 99;
		srp_user_process_challenge(usr.get(), ucp(s), s.size(), ucp(B), B.size(),
			&M_ptr, &M_len);
		ASSERT_EQ(M_ptr != nullptr, c.expect_M);
		if (!c.expect_M) {
			EXPECT_EQ(M_len, 0u);
			continue;
		}
		ASSERT_EQ(M_len, srp_verifier_get_session_key_length(ver.get()));
		const std::string M = tamper(bytes_of(M_ptr, M_len), c.tamper_M, g);

		unsigned char *HAMK = (unsigned char *)1;
		srp_verifier_verify_session(ver.get(), ucp(M), &HAMK);
		EXPECT_EQ(HAMK != nullptr, c.expect_login);
		EXPECT_EQ(ver->authenticated, c.expect_login ? 1 : 0);
		if (c.expect_login) {
			EXPECT_EQ(bytes_of(HAMK, 32), bytes_of(usr->H_AMK, 32));
			EXPECT_EQ(bytes_of(ver->session_key, 32), bytes_of(usr->session_key, 32));
		}
	}
}

TEST(Srp, ChallengeBeforeStartGivesNoProof)
{
	UserPtr usr(srp_user_new(SRP_SHA256, SRP_NG_2048, "a", "a", ucp("p"), 1,
		nullptr, nullptr));
	unsigned char *M = (unsigned char *)1;
	size_t M_len = 9;
	srp_user_process_challenge(usr.get(), ucp("s"), 1, ucp("\x05"), 1, &M, &M_len);
	EXPECT_EQ(M, nullptr);
	EXPECT_EQ(M_len, 0u);
}

TEST(Srp, DeleteAcceptsNull)
{
	// Deleting null in the middle of a login leaves the live records alone:
	// the login still goes through.
	std::string v, s;
	generate_srp_verifier_and_salt("alice", "secret", &v, &s);
	UserPtr usr(srp_user_new(SRP_SHA256, SRP_NG_2048, "alice", "alice", ucp("secret"), 6,
		nullptr, nullptr));
	ASSERT_TRUE(usr);
	unsigned char *A = nullptr;
	size_t A_len = 0;
	ASSERT_EQ(srp_user_start_authentication(usr.get(), nullptr, nullptr, 0, &A, &A_len),
		SRP_OK);
	unsigned char *B = nullptr;
	size_t B_len = 0;
	VerifierPtr ver(srp_verifier_new(SRP_SHA256, SRP_NG_2048, "alice", ucp(s), s.size(),
		ucp(v), v.size(), A, A_len, nullptr, 0, &B, &B_len, nullptr, nullptr));
	ASSERT_TRUE(ver);

	srp_user_delete(nullptr);
	srp_verifier_delete(nullptr);

	unsigned char *M = nullptr;
	size_t M_len = 0;
	srp_user_process_challenge(usr.get(), ucp(s), s.size(), B, B_len, &M, &M_len);
	ASSERT_NE(M, nullptr);
	unsigned char *HAMK = nullptr;
	srp_verifier_verify_session(ver.get(), M, &HAMK);
	ASSERT_NE(HAMK, nullptr);
	EXPECT_EQ(bytes_of(HAMK, 32), bytes_of(usr->H_AMK, 32));
	EXPECT_EQ(bytes_of(ver->session_key, 32), bytes_of(usr->session_key, 32));
}

// The proof check must look at every byte of the proof: a proof altered
// at either end or in the middle, or one that lost or gained a byte on
// its way, is refused. The check reads exactly the digest length, so a
// short or long proof reaches it in a window of that length; refusing a
// proof whose length is wrong outright is the caller's task.
TEST(Srp, ProofAlteredAnywhereIsRefused)
{
	const std::string name = "Alice", pw = "secret";
	std::string v, s;
	generate_srp_verifier_and_salt(name, pw, &v, &s);
	const std::string a(32, '\x11'), b(32, '\x22');

	UserPtr usr(srp_user_new(SRP_SHA256, SRP_NG_2048, name.c_str(), lower(name).c_str(),
		ucp(pw), pw.size(), nullptr, nullptr));
	ASSERT_TRUE(usr);
	unsigned char *A_ptr = nullptr;
	size_t A_len = 0;
	ASSERT_EQ(srp_user_start_authentication(usr.get(), nullptr, ucp(a), a.size(),
			&A_ptr, &A_len), SRP_OK);
	const std::string A = bytes_of(A_ptr, A_len);
	auto new_verifier = [&] {
		unsigned char *B_ptr = nullptr;
		size_t B_len = 0;
		VerifierPtr ver(srp_verifier_new(SRP_SHA256, SRP_NG_2048, name.c_str(),
			ucp(s), s.size(), ucp(v), v.size(), ucp(A), A.size(), ucp(b), b.size(),
			&B_ptr, &B_len, nullptr, nullptr));
		return std::make_pair(std::move(ver), bytes_of(B_ptr, B_len));
	};
	const std::string B = new_verifier().second;
	unsigned char *M_ptr = nullptr;
	size_t M_len = 0;
	srp_user_process_challenge(usr.get(), ucp(s), s.size(), ucp(B), B.size(), &M_ptr, &M_len);
	ASSERT_EQ(M_len, 32u);
	const std::string M = bytes_of(M_ptr, M_len);

	auto flip = [](std::string m, size_t i) {
		m[i] ^= 0x01;
		return m;
	};
	const struct
	{
		const char *what;
		std::string sent; // at least the digest length; the rest is never read
		bool accepted;
	} cases[] = {
		{"honest", M, true},
		{"first byte altered", flip(M, 0), false},
		{"middle byte altered", flip(M, 16), false},
		{"last byte altered", flip(M, 31), false},
		{"last byte lost", M.substr(0, 31) + std::string(1, (char)~M[31]), false},
		{"first byte lost", M.substr(1) + std::string(1, (char)~M[0]), false},
		{"a byte put in front", std::string(1, (char)~M[0]) + M, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto [ver, B_again] = new_verifier();
		ASSERT_TRUE(ver);
		ASSERT_EQ(B_again, B);
		unsigned char *HAMK = (unsigned char *)1;
		srp_verifier_verify_session(ver.get(), ucp(c.sent), &HAMK);
		EXPECT_EQ(HAMK != nullptr, c.accepted);
		EXPECT_EQ(ver->authenticated, c.accepted ? 1 : 0);
	}
}
