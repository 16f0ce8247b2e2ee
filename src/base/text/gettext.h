// Translation of the engine's own user-visible texts through gettext.
//
// The texts are written in English in the code; init_gettext binds the
// "voxara" catalogues once at start-up, after which every lookup returns
// the configured language's text (or the English one when there is none).
// Text that mods and games supply goes through its own translation tables,
// not through here.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

void init_gettext(const char *path, const std::string &configured_language,
		int argc, char **argv);

// The catalogue's own "LANG_CODE" entry, or "en" without a catalogue.
std::string gettext_get_lang_code();

// The translation of msg; the text itself when there is none. libintl
// stays out of this header: it is included almost everywhere.
const char *gettext_lookup(const char *msg);

std::string strgettext(const char *msg);
std::wstring wstrgettext(const char *msg);

inline std::string strgettext(const std::string &msg)
{
	return strgettext(msg.c_str());
}

// Translates fmt and formats the arguments into it, printf-style; the
// arguments must match the translated format's conversions. Throws
// std::runtime_error when the format cannot be applied.
template <typename... Args>
std::string fmtgettext(const char *fmt, Args &&...args)
{
	const char *translated = gettext_lookup(fmt);
	const std::string tfmt(translated);
	std::string buf(std::max<size_t>(256, tfmt.size()), '\0');

	int len = std::snprintf(&buf[0], buf.size(), tfmt.c_str(), args...);
	// Only a negative result is a formatting error: an empty text is a
	// valid outcome (a "%s" given "").
	if (len < 0)
		throw std::runtime_error("gettext format error: " + tfmt);
	if ((size_t)len >= buf.size()) {
		buf.resize(len + 1);
		len = std::snprintf(&buf[0], buf.size(), tfmt.c_str(), args...);
		if (len < 0)
			throw std::runtime_error("gettext format error: " + tfmt);
	}
	buf.resize(len);
	return buf;
}

// Translates and widens fmt, then formats with swprintf into at most 254
// characters; longer results are cut.
template <typename... Args>
std::wstring fwgettext(const char *fmt, Args &&...args)
{
	const std::wstring wfmt = wstrgettext(fmt);
	wchar_t buf[255];
	buf[0] = L'\0';
	std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), wfmt.c_str(), args...);
	// A truncated swprintf reports failure; what it wrote is still the
	// text's beginning, so keep it and make sure it is terminated.
	buf[sizeof(buf) / sizeof(buf[0]) - 1] = L'\0';
	return std::wstring(buf);
}
