// The inside of srp.cpp, for its own tests only: the records, the group,
// the steps that compute x, k and u, and the session constructors with the
// digest as a parameter, so that the published SHA-1 test vectors can be
// checked against the same code the engine runs with SHA-256.
#pragma once

#include <cstddef>

#include <gmp.h>

#include "base/crypto/srp.h"

namespace srp_internal
{

enum class Digest
{
	SHA1,
	SHA256,
};

constexpr size_t MAX_HASH_LENGTH = 32;
size_t hash_length(Digest digest);

struct NGConstant
{
	mpz_t N;
	mpz_t g;
};

// Null when the custom texts are missing or not hexadecimal, or N < 2.
NGConstant *new_ng(SRP_NGType ng_type, const char *n_hex, const char *g_hex);
void delete_ng(NGConstant *ng);

// x = H(salt, H(I, ":", P)).
void calculate_x(mpz_t result, Digest digest,
		const unsigned char *salt, size_t salt_len, const char *username,
		const unsigned char *password, size_t password_len);
// H(PAD(n1), PAD(n2)) read as a number; false when either is longer
// than N. k = H_nn(N, g), u = H_nn(A, B).
bool H_nn(mpz_t result, Digest digest, const mpz_t N, const mpz_t n1, const mpz_t n2);

SRP_Result create_salted_verification_key(Digest digest,
		SRP_NGType ng_type, const char *username_for_verifier,
		const unsigned char *password, size_t len_password,
		unsigned char **bytes_s, size_t *len_s,
		unsigned char **bytes_v, size_t *len_v,
		const char *n_hex, const char *g_hex);

SRPVerifier *verifier_new(Digest digest, SRP_NGType ng_type,
		const char *username,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_v, size_t len_v,
		const unsigned char *bytes_A, size_t len_A,
		const unsigned char *bytes_b, size_t len_b,
		unsigned char **bytes_B, size_t *len_B,
		const char *n_hex, const char *g_hex);

SRPUser *user_new(Digest digest, SRP_NGType ng_type,
		const char *username, const char *username_for_verifier,
		const unsigned char *bytes_password, size_t len_password,
		const char *n_hex, const char *g_hex);

} // namespace srp_internal

struct SRPVerifier
{
	srp_internal::Digest hash;
	srp_internal::NGConstant *ng;
	char *username;
	unsigned char *bytes_B;
	int authenticated;
	unsigned char M[srp_internal::MAX_HASH_LENGTH];
	unsigned char H_AMK[srp_internal::MAX_HASH_LENGTH];
	unsigned char session_key[srp_internal::MAX_HASH_LENGTH];
};

struct SRPUser
{
	srp_internal::Digest hash;
	srp_internal::NGConstant *ng;
	mpz_t a;
	mpz_t A;
	mpz_t S;
	unsigned char *bytes_A;
	int authenticated;
	char *username;
	char *username_verifier;
	unsigned char *password;
	size_t password_len;
	unsigned char M[srp_internal::MAX_HASH_LENGTH];
	unsigned char H_AMK[srp_internal::MAX_HASH_LENGTH];
	unsigned char session_key[srp_internal::MAX_HASH_LENGTH];
};
