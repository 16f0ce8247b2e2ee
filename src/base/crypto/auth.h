// What the engine stores and sends for a password: the legacy hash, and
// SRP-6a salts and verifiers (SHA-256, 2048-bit group) with their stored
// text form "#1#" base64(salt) "#" base64(verifier).
//
// A stored password field is empty (no password), a legacy hash (valid
// base64) or an encoded verifier (never valid base64, as it holds "#").
#pragma once

#include <string>

// base64 of SHA-1(name + password), 27 characters; empty for an empty
// password.
std::string translate_password(const std::string &name, const std::string &password);

// The verifier for the given salt. The name is lower-cased (ASCII letters
// only) first, so names differing in case share a verifier.
std::string generate_srp_verifier(const std::string &name,
		const std::string &password, const std::string &salt);

// A new random 16-byte salt and its verifier.
void generate_srp_verifier_and_salt(const std::string &name,
		const std::string &password, std::string *verifier, std::string *salt);

// The stored form for a new random salt.
std::string get_encoded_srp_verifier(const std::string &name,
		const std::string &password);

std::string encode_srp_verifier(const std::string &verifier, const std::string &salt);

// False, leaving both outputs unchanged, unless the text has exactly the
// four "#"-separated parts "", "1", salt, verifier with both in base64.
bool decode_srp_verifier_and_salt(const std::string &encoded,
		std::string *verifier, std::string *salt);
