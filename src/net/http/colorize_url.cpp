#include "net/http/colorize_url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace
{

const std::string ESC = "\x1b";
const std::string GREY = ESC + "(c@#aaa)";
const std::string WHITE = ESC + "(c@#fff)";
const std::string LIGHT_RED = ESC + "(c@#faa)";

struct UrlDeleter
{
	void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

// A part of the URL, empty when the library does not return it.
std::string get_part(CURLU *u, CURLUPart what)
{
	char *part = nullptr;
	if (curl_url_get(u, what, &part, 0) != CURLUE_OK || !part)
		return "";
	std::string result(part);
	curl_free(part);
	return result;
}

} // namespace

std::string colorize_url(const std::string &url)
{
	std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
	if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
		throw std::runtime_error("URL is not valid");

	const std::string scheme = get_part(u.get(), CURLUPART_SCHEME),
			user = get_part(u.get(), CURLUPART_USER),
			password = get_part(u.get(), CURLUPART_PASSWORD),
			host = get_part(u.get(), CURLUPART_HOST),
			port = get_part(u.get(), CURLUPART_PORT),
			path = get_part(u.get(), CURLUPART_PATH),
			query = get_part(u.get(), CURLUPART_QUERY),
			fragment = get_part(u.get(), CURLUPART_FRAGMENT),
			zone = get_part(u.get(), CURLUPART_ZONEID);

	std::string os = GREY + scheme + "://";
	if (!user.empty())
		os += user;
	if (!password.empty())
		os += ":" + password;
	if (!user.empty() || !password.empty())
		os += "@";

	os += WHITE;
	static const char hex[] = "0123456789abcdef";
	bool was_encoded = false;
	for (char c : host) {
		const unsigned char b = (unsigned char)c;
		// Byte tests in the C locale: anything but ASCII letters, digits
		// and punctuation is shown encoded.
		const bool plain = b < 0x80 && (std::isalnum(b) || std::ispunct(b));
		if (plain) {
			if (was_encoded)
				os += WHITE;
			os += c;
		} else {
			if (!was_encoded)
				os += LIGHT_RED;
			os += '%';
			os += hex[b >> 4];
			os += hex[b & 15];
		}
		was_encoded = !plain;
	}

	os += GREY;
	if (!zone.empty())
		os += "%" + zone;
	if (!port.empty())
		os += ":" + port;
	os += path;
	if (!query.empty())
		os += "?" + query;
	if (!fragment.empty())
		os += "#" + fragment;
	return os;
}

std::string colorize_url_or_raw(const std::string &url)
{
	try {
		return colorize_url(url);
	} catch (const std::runtime_error &) {
		return url;
	}
}
