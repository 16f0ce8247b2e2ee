// SRP-6a over GMP with OpenSSL's digests. Notation of the comments:
// bytes(n) is n's minimal unsigned big-endian form (no leading zero byte,
// nothing for 0); PAD(n) is n right-aligned in a field as long as
// bytes(N); H(...) is the digest of the concatenated byte strings.
#include "base/crypto/srp.h"
#include "base/crypto/srp_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/system/porting.h"

using namespace srp_internal;

namespace
{

struct NGHex
{
	const char *n_hex;
	const char *g_hex;
};

// The groups of RFC 5054, Appendix A, indexed by SRP_NGType.
const NGHex global_Ng_constants[] = {
	// 1024-bit group
	{
		"EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576"
		"D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD1"
		"5DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC"
		"68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3",
		"2",
	},
	// 2048-bit group
	{
		"AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050"
		"A37329CBB4A099ED8193E0757767A13DD52312AB4B03310DCD7F48A9DA04FD50"
		"E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
		"55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773B"
		"CA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748"
		"544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
		"AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
		"94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73",
		"2",
	},
	// 4096-bit group
	{
		"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
		"020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
		"4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
		"EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
		"98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
		"9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
		"E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
		"3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
		"A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
		"ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
		"D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
		"08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
		"88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
		"DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
		"233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
		"93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF",
		"5",
	},
	// 8192-bit group
	{
		"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
		"020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
		"4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
		"EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
		"98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
		"9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
		"E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
		"3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
		"A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
		"ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
		"D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
		"08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
		"88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
		"DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
		"233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
		"93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026"
		"C1D4DCB2602646DEC9751E763DBA37BDF8FF9406AD9E530EE5DB382F413001AE"
		"B06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBACED4BB1B"
		"DB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92EC"
		"F032EA15D1721D03F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E"
		"59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7FF585AC54BD407B22B4154AA"
		"CC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
		"F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468"
		"043E8F663F4860EE12BF2D5B0B7474D6E694F91E6DBE115974A3926F12FEE5E4"
		"38777CB6A932DF8CD8BEC4D073B931BA3BC832B68D9DD300741FA7BF8AFC47ED"
		"2576F6936BA424663AAB639C5AE4F5683423B4742BF1C978238F16CBE39D652D"
		"E3FDB8BEFC848AD922222E04A4037C0713EB57A81A23F0C73473FC646CEA306B"
		"4BCBC8862F8385DDFA9D4B7FA2C087E879683303ED5BDD3A062B3CF5B3A278A6"
		"6D2A13F83F44F82DDF310EE074AB6A364597E899A0255DC164F31CC50846851D"
		"F9AB48195DED7EA1B1D510BD7EE74D73FAF36BC31ECFA268359046F4EB879F92"
		"4009438B481C6CD7889A002ED5EE382BC9190DA6FC026E479558E4475677E9AA"
		"9E3050E2765694DFC81F56E880B96E7160C980DD98EDD3DFFFFFFFFFFFFFFFFF",
		"13",
	},
};

// Secrets a and b.
constexpr size_t SECRET_LENGTH = 32;
constexpr size_t SALT_LENGTH = 16;

const EVP_MD *evp_md(Digest digest)
{
	return digest == Digest::SHA1 ? EVP_sha1() : EVP_sha256();
}

// Incremental digest; a failed step (only an allocation inside OpenSSL)
// makes finish() report false.
class Hasher
{
public:
	explicit Hasher(Digest digest) : m_ctx(EVP_MD_CTX_new())
	{
		m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, evp_md(digest), nullptr) == 1;
	}
	~Hasher() { EVP_MD_CTX_free(m_ctx); }
	Hasher(const Hasher &) = delete;
	Hasher &operator=(const Hasher &) = delete;

	void add(const void *data, size_t len)
	{
		if (m_ok && len > 0)
			m_ok = EVP_DigestUpdate(m_ctx, data, len) == 1;
	}
	void add(const std::vector<unsigned char> &v) { add(v.data(), v.size()); }

	bool finish(unsigned char *out)
	{
		return m_ok && EVP_DigestFinal_ex(m_ctx, out, nullptr) == 1;
	}

private:
	EVP_MD_CTX *m_ctx;
	bool m_ok;
};

// RAII for the temporaries of one computation.
struct Mpz
{
	mpz_t v;
	Mpz() { mpz_init(v); }
	~Mpz() { mpz_clear(v); }
	Mpz(const Mpz &) = delete;
	Mpz &operator=(const Mpz &) = delete;
	operator mpz_ptr() { return v; }
	operator mpz_srcptr() const { return v; }
};

void mpz_from_bytes(mpz_t n, const unsigned char *bytes, size_t len)
{
	if (len == 0 || !bytes)
		mpz_set_ui(n, 0);
	else
		mpz_import(n, len, 1, 1, 1, 0, bytes);
}

size_t mpz_num_bytes(const mpz_t n)
{
	return mpz_sgn(n) == 0 ? 0 : (mpz_sizeinbase(n, 2) + 7) / 8;
}

// bytes(n)
std::vector<unsigned char> mpz_bytes(const mpz_t n)
{
	std::vector<unsigned char> out(mpz_num_bytes(n));
	if (!out.empty())
		mpz_export(out.data(), nullptr, 1, 1, 1, 0, n);
	return out;
}

// n right-aligned in `field` bytes; false when it does not fit.
bool mpz_pad(unsigned char *out, size_t field, const mpz_t n)
{
	const size_t len = mpz_num_bytes(n);
	if (len > field)
		return false;
	std::memset(out, 0, field - len);
	if (len > 0)
		mpz_export(out + field - len, nullptr, 1, 1, 1, 0, n);
	return true;
}

// A copy in malloc'd memory, as the interface hands buffers out.
unsigned char *malloc_copy(const std::vector<unsigned char> &v)
{
	auto *p = static_cast<unsigned char *>(std::malloc(v.empty() ? 1 : v.size()));
	if (p && !v.empty())
		std::memcpy(p, v.data(), v.size());
	return p;
}

char *strdup_or_null(const char *s)
{
	const size_t len = std::strlen(s) + 1;
	char *p = static_cast<char *>(std::malloc(len));
	if (p)
		std::memcpy(p, s, len);
	return p;
}

bool hash_number(Digest digest, unsigned char *out, const mpz_t n)
{
	Hasher h(digest);
	h.add(mpz_bytes(n));
	return h.finish(out);
}

// The secret a or b: the caller's bytes, or fresh ones from the system.
bool make_secret(mpz_t out, const unsigned char *given, size_t given_len)
{
	if (given) {
		mpz_from_bytes(out, given, given_len);
		return true;
	}
	unsigned char buf[SECRET_LENGTH];
	if (!porting::secure_rand_fill_buf(buf, sizeof(buf)))
		return false;
	mpz_from_bytes(out, buf, sizeof(buf));
	OPENSSL_cleanse(buf, sizeof(buf));
	return true;
}

// M = H(H(bytes(N)) XOR H(bytes(g)), H(I), salt, bytes(A), bytes(B), K)
bool calculate_M(Digest digest, const NGConstant *ng, unsigned char *out,
		const char *I, const unsigned char *s, size_t len_s,
		const mpz_t A, const mpz_t B, const unsigned char *K)
{
	const size_t hash_len = hash_length(digest);
	unsigned char H_N[MAX_HASH_LENGTH], H_g[MAX_HASH_LENGTH], H_I[MAX_HASH_LENGTH];
	unsigned char H_xor[MAX_HASH_LENGTH];
	if (!hash_number(digest, H_N, ng->N) || !hash_number(digest, H_g, ng->g))
		return false;
	Hasher hi(digest);
	hi.add(I, std::strlen(I));
	if (!hi.finish(H_I))
		return false;
	for (size_t i = 0; i < hash_len; i++)
		H_xor[i] = H_N[i] ^ H_g[i];

	Hasher h(digest);
	h.add(H_xor, hash_len);
	h.add(H_I, hash_len);
	h.add(s, len_s);
	h.add(mpz_bytes(A));
	h.add(mpz_bytes(B));
	h.add(K, hash_len);
	return h.finish(out);
}

// H_AMK = H(bytes(A), M, K)
bool calculate_H_AMK(Digest digest, unsigned char *out, const mpz_t A,
		const unsigned char *M, const unsigned char *K)
{
	const size_t hash_len = hash_length(digest);
	Hasher h(digest);
	h.add(mpz_bytes(A));
	h.add(M, hash_len);
	h.add(K, hash_len);
	return h.finish(out);
}

struct NGDeleter
{
	void operator()(NGConstant *ng) const { delete_ng(ng); }
};
using NGPtr = std::unique_ptr<NGConstant, NGDeleter>;

} // namespace

namespace srp_internal
{

size_t hash_length(Digest digest)
{
	return digest == Digest::SHA1 ? 20 : 32;
}

NGConstant *new_ng(SRP_NGType ng_type, const char *n_hex, const char *g_hex)
{
	if (ng_type == SRP_NG_CUSTOM) {
		if (!n_hex || !g_hex)
			return nullptr;
	} else if (ng_type >= SRP_NG_1024 && ng_type < SRP_NG_CUSTOM) {
		n_hex = global_Ng_constants[ng_type].n_hex;
		g_hex = global_Ng_constants[ng_type].g_hex;
	} else {
		return nullptr;
	}

	auto *ng = new NGConstant;
	mpz_init(ng->N);
	mpz_init(ng->g);
	// A modulus below 2 would make every later reduction divide by zero
	// or collapse to 0.
	if (mpz_set_str(ng->N, n_hex, 16) != 0 || mpz_set_str(ng->g, g_hex, 16) != 0 ||
			mpz_cmp_ui(ng->N, 2) < 0) {
		delete_ng(ng);
		return nullptr;
	}
	return ng;
}

void delete_ng(NGConstant *ng)
{
	if (!ng)
		return;
	mpz_clear(ng->N);
	mpz_clear(ng->g);
	delete ng;
}

void calculate_x(mpz_t result, Digest digest,
		const unsigned char *salt, size_t salt_len, const char *username,
		const unsigned char *password, size_t password_len)
{
	unsigned char ucp_hash[MAX_HASH_LENGTH];
	unsigned char x_hash[MAX_HASH_LENGTH];
	Hasher inner(digest);
	inner.add(username, std::strlen(username));
	inner.add(":", 1);
	inner.add(password, password_len);
	Hasher outer(digest);
	outer.add(salt, salt_len);
	// A digest can only fail on an allocation failure inside OpenSSL; x is
	// then 0 and every proof made from it fails to match.
	if (!inner.finish(ucp_hash)) {
		mpz_set_ui(result, 0);
		return;
	}
	outer.add(ucp_hash, hash_length(digest));
	if (!outer.finish(x_hash)) {
		mpz_set_ui(result, 0);
		return;
	}
	mpz_from_bytes(result, x_hash, hash_length(digest));
	OPENSSL_cleanse(ucp_hash, sizeof(ucp_hash));
	OPENSSL_cleanse(x_hash, sizeof(x_hash));
}

bool H_nn(mpz_t result, Digest digest, const mpz_t N, const mpz_t n1, const mpz_t n2)
{
	const size_t field = mpz_num_bytes(N);
	std::vector<unsigned char> buf(2 * field);
	if (!mpz_pad(buf.data(), field, n1) || !mpz_pad(buf.data() + field, field, n2))
		return false;
	unsigned char hash[MAX_HASH_LENGTH];
	Hasher h(digest);
	h.add(buf);
	if (!h.finish(hash))
		return false;
	mpz_from_bytes(result, hash, hash_length(digest));
	return true;
}

SRP_Result create_salted_verification_key(Digest digest,
		SRP_NGType ng_type, const char *username_for_verifier,
		const unsigned char *password, size_t len_password,
		unsigned char **bytes_s, size_t *len_s,
		unsigned char **bytes_v, size_t *len_v,
		const char *n_hex, const char *g_hex)
{
	NGPtr ng(new_ng(ng_type, n_hex, g_hex));
	if (!ng)
		return SRP_ERR;

	if (!*bytes_s) {
		*bytes_s = static_cast<unsigned char *>(std::malloc(SALT_LENGTH));
		if (!*bytes_s)
			return SRP_ERR;
		*len_s = SALT_LENGTH;
		// The salt buffer is the caller's from here on, even on failure.
		if (!porting::secure_rand_fill_buf(*bytes_s, SALT_LENGTH))
			return SRP_ERR;
	}

	Mpz x, v;
	calculate_x(x, digest, *bytes_s, *len_s, username_for_verifier,
			password, len_password);
	mpz_powm(v, ng->g, x, ng->N);

	std::vector<unsigned char> v_bytes = mpz_bytes(v);
	*bytes_v = malloc_copy(v_bytes);
	if (!*bytes_v)
		return SRP_ERR;
	*len_v = v_bytes.size();
	return SRP_OK;
}

SRPVerifier *verifier_new(Digest digest, SRP_NGType ng_type,
		const char *username,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_v, size_t len_v,
		const unsigned char *bytes_A, size_t len_A,
		const unsigned char *bytes_b, size_t len_b,
		unsigned char **bytes_B, size_t *len_B,
		const char *n_hex, const char *g_hex)
{
	*bytes_B = nullptr;
	*len_B = 0;

	Mpz v, A, b, B, k, u, S, tmp1, tmp2;
	mpz_from_bytes(v, bytes_v, len_v);
	mpz_from_bytes(A, bytes_A, len_A);

	NGPtr ng(new_ng(ng_type, n_hex, g_hex));
	if (!ng)
		return nullptr;

	// The host's safety check: an A that is a multiple of N would make S
	// known to anyone.
	mpz_mod(tmp1, A, ng->N);
	if (mpz_sgn(tmp1.v) == 0)
		return nullptr;

	if (!make_secret(b, bytes_b, len_b))
		return nullptr;

	// B = (k*v + g^b) mod N
	if (!H_nn(k, digest, ng->N, ng->N, ng->g))
		return nullptr;
	mpz_mul(tmp1, k, v);
	mpz_mod(tmp1, tmp1, ng->N);
	mpz_powm(tmp2, ng->g, b, ng->N);
	mpz_add(B, tmp1, tmp2);
	mpz_mod(B, B, ng->N);

	// S = (A * v^u) ^ b mod N; an A longer than N fails here.
	if (!H_nn(u, digest, ng->N, A, B))
		return nullptr;
	mpz_powm(tmp1, v, u, ng->N);
	mpz_mul(tmp2, A, tmp1);
	mpz_mod(tmp2, tmp2, ng->N);
	mpz_powm(S, tmp2, b, ng->N);

	auto *ver = static_cast<SRPVerifier *>(std::calloc(1, sizeof(SRPVerifier)));
	if (!ver)
		return nullptr;
	ver->hash = digest;
	ver->authenticated = 0;
	ver->username = strdup_or_null(username);
	std::vector<unsigned char> B_bytes = mpz_bytes(B);
	ver->bytes_B = malloc_copy(B_bytes);
	bool ok = ver->username && ver->bytes_B &&
		hash_number(digest, ver->session_key, S) &&
		calculate_M(digest, ng.get(), ver->M, username, bytes_s, len_s, A, B,
			ver->session_key) &&
		calculate_H_AMK(digest, ver->H_AMK, A, ver->M, ver->session_key);
	mpz_set_ui(b, 0);
	mpz_set_ui(S, 0);
	if (!ok) {
		ver->ng = nullptr;
		srp_verifier_delete(ver);
		return nullptr;
	}
	ver->ng = ng.release();
	*bytes_B = ver->bytes_B;
	*len_B = B_bytes.size();
	return ver;
}

SRPUser *user_new(Digest digest, SRP_NGType ng_type,
		const char *username, const char *username_for_verifier,
		const unsigned char *bytes_password, size_t len_password,
		const char *n_hex, const char *g_hex)
{
	NGConstant *ng = new_ng(ng_type, n_hex, g_hex);
	if (!ng)
		return nullptr;
	auto *usr = static_cast<SRPUser *>(std::calloc(1, sizeof(SRPUser)));
	if (!usr) {
		delete_ng(ng);
		return nullptr;
	}
	usr->hash = digest;
	usr->ng = ng;
	mpz_init(usr->a);
	mpz_init(usr->A);
	mpz_init(usr->S);
	usr->username = strdup_or_null(username);
	usr->username_verifier = strdup_or_null(username_for_verifier);
	usr->password = static_cast<unsigned char *>(
		std::malloc(len_password ? len_password : 1));
	if (!usr->username || !usr->username_verifier || !usr->password) {
		srp_user_delete(usr);
		return nullptr;
	}
	if (len_password > 0)
		std::memcpy(usr->password, bytes_password, len_password);
	usr->password_len = len_password;
	return usr;
}

} // namespace srp_internal

SRP_Result srp_create_salted_verification_key(SRP_HashAlgorithm alg,
		SRP_NGType ng_type, const char *username_for_verifier,
		const unsigned char *password, size_t len_password,
		unsigned char **bytes_s, size_t *len_s,
		unsigned char **bytes_v, size_t *len_v,
		const char *n_hex, const char *g_hex)
{
	if (alg != SRP_SHA256)
		return SRP_ERR;
	return create_salted_verification_key(Digest::SHA256, ng_type,
			username_for_verifier, password, len_password,
			bytes_s, len_s, bytes_v, len_v, n_hex, g_hex);
}

SRPVerifier *srp_verifier_new(SRP_HashAlgorithm alg, SRP_NGType ng_type,
		const char *username,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_v, size_t len_v,
		const unsigned char *bytes_A, size_t len_A,
		const unsigned char *bytes_b, size_t len_b,
		unsigned char **bytes_B, size_t *len_B,
		const char *n_hex, const char *g_hex)
{
	if (alg != SRP_SHA256) {
		*bytes_B = nullptr;
		*len_B = 0;
		return nullptr;
	}
	return verifier_new(Digest::SHA256, ng_type, username, bytes_s, len_s,
			bytes_v, len_v, bytes_A, len_A, bytes_b, len_b, bytes_B, len_B,
			n_hex, g_hex);
}

void srp_verifier_delete(SRPVerifier *ver)
{
	if (!ver)
		return;
	delete_ng(ver->ng);
	std::free(ver->username);
	std::free(ver->bytes_B);
	OPENSSL_cleanse(ver, sizeof(*ver));
	std::free(ver);
}

size_t srp_verifier_get_session_key_length(const SRPVerifier *ver)
{
	return hash_length(ver->hash);
}

void srp_verifier_verify_session(SRPVerifier *ver,
		const unsigned char *user_M, unsigned char **bytes_HAMK)
{
	// Constant time, so that the answer's timing tells nothing about how
	// many leading bytes of a guessed proof were right.
	if (CRYPTO_memcmp(ver->M, user_M, hash_length(ver->hash)) == 0) {
		ver->authenticated = 1;
		*bytes_HAMK = ver->H_AMK;
	} else {
		*bytes_HAMK = nullptr;
	}
}

SRPUser *srp_user_new(SRP_HashAlgorithm alg, SRP_NGType ng_type,
		const char *username, const char *username_for_verifier,
		const unsigned char *bytes_password, size_t len_password,
		const char *n_hex, const char *g_hex)
{
	if (alg != SRP_SHA256)
		return nullptr;
	return user_new(Digest::SHA256, ng_type, username, username_for_verifier,
			bytes_password, len_password, n_hex, g_hex);
}

void srp_user_delete(SRPUser *usr)
{
	if (!usr)
		return;
	mpz_clear(usr->a);
	mpz_clear(usr->A);
	mpz_clear(usr->S);
	delete_ng(usr->ng);
	if (usr->password)
		OPENSSL_cleanse(usr->password, usr->password_len);
	std::free(usr->password);
	std::free(usr->username);
	std::free(usr->username_verifier);
	std::free(usr->bytes_A);
	OPENSSL_cleanse(usr, sizeof(*usr));
	std::free(usr);
}

SRP_Result srp_user_start_authentication(SRPUser *usr, const char **username,
		const unsigned char *bytes_a, size_t len_a,
		unsigned char **bytes_A, size_t *len_A)
{
	*bytes_A = nullptr;
	*len_A = 0;
	if (username)
		*username = nullptr;

	if (!make_secret(usr->a, bytes_a, len_a))
		return SRP_ERR;
	mpz_powm(usr->A, usr->ng->g, usr->a, usr->ng->N);

	std::vector<unsigned char> A_bytes = mpz_bytes(usr->A);
	std::free(usr->bytes_A);
	usr->bytes_A = malloc_copy(A_bytes);
	if (!usr->bytes_A)
		return SRP_ERR;
	*bytes_A = usr->bytes_A;
	*len_A = A_bytes.size();
	if (username)
		*username = usr->username;
	return SRP_OK;
}

void srp_user_process_challenge(SRPUser *usr,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_B, size_t len_B,
		unsigned char **bytes_M, size_t *len_M)
{
	*bytes_M = nullptr;
	*len_M = 0;
	// Without A there is no session to prove.
	if (!usr->bytes_A)
		return;

	const Digest digest = usr->hash;
	const NGConstant *ng = usr->ng;
	Mpz B, u, x, k, tmp1, tmp2, tmp3;
	mpz_from_bytes(B, bytes_B, len_B);

	// A B longer than N fails here.
	if (!H_nn(u, digest, ng->N, usr->A, B))
		return;
	calculate_x(x, digest, bytes_s, len_s, usr->username_verifier,
			usr->password, usr->password_len);
	if (!H_nn(k, digest, ng->N, ng->N, ng->g))
		return;

	// The client's safety check. A B that is a multiple of N, not only 0,
	// would let a false server fix S.
	mpz_mod(tmp1, B, ng->N);
	if (mpz_sgn(tmp1.v) == 0 || mpz_sgn(u.v) == 0)
		return;

	// S = (B - k * g^x) ^ (a + u * x) mod N
	mpz_powm(tmp1, ng->g, x, ng->N);
	mpz_mul(tmp2, k, tmp1);
	mpz_mod(tmp2, tmp2, ng->N);
	mpz_sub(tmp1, B, tmp2);
	mpz_mod(tmp1, tmp1, ng->N);
	mpz_mul(tmp3, u, x);
	mpz_add(tmp3, tmp3, usr->a);
	mpz_powm(usr->S, tmp1, tmp3, ng->N);
	mpz_set_ui(x, 0);
	mpz_set_ui(tmp3, 0);

	if (!hash_number(digest, usr->session_key, usr->S) ||
			!calculate_M(digest, ng, usr->M, usr->username, bytes_s, len_s,
				usr->A, B, usr->session_key) ||
			!calculate_H_AMK(digest, usr->H_AMK, usr->A, usr->M, usr->session_key))
		return;

	*bytes_M = usr->M;
	*len_M = hash_length(digest);
}
