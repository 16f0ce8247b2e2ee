// SRP-6a (RFC 5054 groups, SHA-256): the arithmetic of both sides of a
// login, so that the server stores only a salt and a verifier and the
// password never travels.
//
// A plain set of free functions over two heap records owned by the caller
// and freed with the matching delete function. Byte strings pass as pointer
// and length; every number crosses the interface as an unsigned big-endian
// byte string. Nothing here prints or throws: failures are a null record, a
// null buffer with length 0, or SRP_ERR.
#pragma once

#include <cstddef>

enum SRP_HashAlgorithm
{
	SRP_SHA256 = 0,  // the only hash offered
};

enum SRP_NGType
{
	SRP_NG_1024,
	SRP_NG_2048,  // what the engine uses
	SRP_NG_4096,
	SRP_NG_8192,
	SRP_NG_CUSTOM,  // N and g given by the caller as hexadecimal text
};

enum SRP_Result
{
	SRP_ERR = 0,
	SRP_OK = 1,
};

struct SRPVerifier;
struct SRPUser;

// A null *bytes_s asks for a new random 16-byte salt, handed out in
// *bytes_s (the caller frees it with free()); otherwise the given salt and
// its length are used as they are. *bytes_v is allocated here (free()).
// username_for_verifier is used exactly as given.
SRP_Result srp_create_salted_verification_key(SRP_HashAlgorithm alg,
		SRP_NGType ng_type, const char *username_for_verifier,
		const unsigned char *password, size_t len_password,
		unsigned char **bytes_s, size_t *len_s,
		unsigned char **bytes_v, size_t *len_v,
		const char *n_hex, const char *g_hex);

// The server's side of one login: answers the client's A with B, which
// stays owned by the returned record. bytes_b may give the secret b; null
// makes a random one. Null (and *bytes_B null, *len_B 0) on failure,
// including an A that is a multiple of N.
SRPVerifier *srp_verifier_new(SRP_HashAlgorithm alg, SRP_NGType ng_type,
		const char *username,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_v, size_t len_v,
		const unsigned char *bytes_A, size_t len_A,
		const unsigned char *bytes_b, size_t len_b,
		unsigned char **bytes_B, size_t *len_B,
		const char *n_hex, const char *g_hex);

void srp_verifier_delete(SRPVerifier *ver);

// The length of M, H_AMK and the session key: 32.
size_t srp_verifier_get_session_key_length(const SRPVerifier *ver);

// user_M must hold srp_verifier_get_session_key_length() bytes. On a match
// the record is authenticated and *bytes_HAMK addresses the server's proof;
// otherwise *bytes_HAMK is null.
void srp_verifier_verify_session(SRPVerifier *ver,
		const unsigned char *user_M, unsigned char **bytes_HAMK);

// The client's side of one login. username goes into the proof M and must
// equal, byte for byte, the name the server passes to srp_verifier_new;
// username_for_verifier (the lower-cased name) goes into x.
SRPUser *srp_user_new(SRP_HashAlgorithm alg, SRP_NGType ng_type,
		const char *username, const char *username_for_verifier,
		const unsigned char *bytes_password, size_t len_password,
		const char *n_hex, const char *g_hex);

// Wipes the password copy before freeing it.
void srp_user_delete(SRPUser *usr);

// A; its buffer stays owned by the record. bytes_a may give the secret a;
// null makes a random one. *username (when given) receives the record's
// user name on success and null on failure.
SRP_Result srp_user_start_authentication(SRPUser *usr, const char **username,
		const unsigned char *bytes_a, size_t len_a,
		unsigned char **bytes_A, size_t *len_A);

// M from the server's salt and B; *bytes_M addresses the record's M. On
// any failure (B a multiple of N, B longer than N, u = 0) *bytes_M is null
// and *len_M 0.
void srp_user_process_challenge(SRPUser *usr,
		const unsigned char *bytes_s, size_t len_s,
		const unsigned char *bytes_B, size_t len_B,
		unsigned char **bytes_M, size_t *len_M);
