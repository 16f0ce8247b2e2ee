#include "base/crypto/auth.h"

#include <cstdlib>
#include <vector>

#include "base/crypto/hashing.h"
#include "base/crypto/srp.h"
#include "base/encoding/base64.h"
#include "base/system/debug.h"

namespace
{

// Only bytes below 0x80 fold, so that a UTF-8 name keeps its other
// characters exactly.
std::string lower_ascii(const std::string &s)
{
	std::string out = s;
	for (char &c : out) {
		if (c >= 'A' && c <= 'Z')
			c = (char)(c - 'A' + 'a');
	}
	return out;
}

// With *salt null a new salt is made and handed out. Both buffers are
// malloc'd.
void gen_srp_v(const std::string &name, const std::string &password,
		unsigned char **salt, size_t *salt_len,
		unsigned char **bytes_v, size_t *len_v)
{
	const std::string name_lower = lower_ascii(name);
	SRP_Result res = srp_create_salted_verification_key(SRP_SHA256, SRP_NG_2048,
			name_lower.c_str(),
			reinterpret_cast<const unsigned char *>(password.data()),
			password.size(), salt, salt_len, bytes_v, len_v, nullptr, nullptr);
	FATAL_ERROR_IF(res != SRP_OK, "Couldn't create salted SRP verifier");
}

std::string take_buffer(unsigned char *p, size_t len)
{
	std::string s(reinterpret_cast<const char *>(p), len);
	std::free(p);
	return s;
}

} // namespace

std::string translate_password(const std::string &name, const std::string &password)
{
	if (password.empty())
		return "";
	return base64_encode(hashing::sha1(name + password));
}

std::string generate_srp_verifier(const std::string &name,
		const std::string &password, const std::string &salt)
{
	// The salt buffer is ours and stays ours: it is given, so none is made.
	std::vector<unsigned char> salt_buf(salt.begin(), salt.end());
	unsigned char *salt_ptr = salt_buf.data();
	size_t salt_len = salt_buf.size();
	// An empty vector may have no storage, but a null salt would ask for a
	// new one.
	unsigned char empty = 0;
	if (!salt_ptr)
		salt_ptr = &empty;
	unsigned char *bytes_v = nullptr;
	size_t len_v = 0;
	gen_srp_v(name, password, &salt_ptr, &salt_len, &bytes_v, &len_v);
	return take_buffer(bytes_v, len_v);
}

void generate_srp_verifier_and_salt(const std::string &name,
		const std::string &password, std::string *verifier, std::string *salt)
{
	unsigned char *salt_ptr = nullptr;
	size_t salt_len = 0;
	unsigned char *bytes_v = nullptr;
	size_t len_v = 0;
	gen_srp_v(name, password, &salt_ptr, &salt_len, &bytes_v, &len_v);
	*verifier = take_buffer(bytes_v, len_v);
	*salt = take_buffer(salt_ptr, salt_len);
}

std::string get_encoded_srp_verifier(const std::string &name,
		const std::string &password)
{
	std::string verifier, salt;
	generate_srp_verifier_and_salt(name, password, &verifier, &salt);
	return encode_srp_verifier(verifier, salt);
}

std::string encode_srp_verifier(const std::string &verifier, const std::string &salt)
{
	return "#1#" + base64_encode(salt) + "#" + base64_encode(verifier);
}

bool decode_srp_verifier_and_salt(const std::string &encoded,
		std::string *verifier, std::string *salt)
{
	// Split at every "#"; a "#" at the very end adds no empty part.
	std::vector<std::string> parts;
	size_t start = 0;
	while (start < encoded.size()) {
		size_t hash = encoded.find('#', start);
		if (hash == std::string::npos) {
			parts.push_back(encoded.substr(start));
			break;
		}
		parts.push_back(encoded.substr(start, hash - start));
		start = hash + 1;
	}

	if (parts.size() != 4 || parts[1] != "1" ||
			!base64_is_valid(parts[2]) || !base64_is_valid(parts[3]))
		return false;
	*salt = base64_decode(parts[2]);
	*verifier = base64_decode(parts[3]);
	return true;
}
