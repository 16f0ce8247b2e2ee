#include "base/text/gettext.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "base/system/log.h"
#include "base/text/string.h"

namespace
{

// The engine family's name, lowered: the catalogues are "voxara.mo".
const char *const TEXT_DOMAIN = "voxara";

const char *or_null(const char *s)
{
	return s ? s : "(null)";
}

bool is_plain_c_locale(const char *name)
{
	return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

} // namespace

void init_gettext(const char *path, const std::string &configured_language,
		int argc, char **argv)
{
	if (!configured_language.empty())
		setenv("LANGUAGE", configured_language.c_str(), 1);

	setlocale(LC_ALL, "");

	// A language name that is no installed locale leaves the user's
	// default in place; LANGUAGE still picks the catalogue.
	if (const char *language = getenv("LANGUAGE"))
		setlocale(LC_ALL, language);

	// GNU gettext ignores LANGUAGE while the message locale is "C", which is
	// what a process without any locale variables has. C.UTF-8 behaves like
	// "C" in every other respect and lets LANGUAGE choose the catalogue.
	if (is_plain_c_locale(setlocale(LC_MESSAGES, nullptr)))
		setlocale(LC_ALL, "C.UTF-8");

	infostream << "Gettext: domainname=\"" << TEXT_DOMAIN << "\" path=\""
			<< or_null(path) << "\"" << std::endl;

	bindtextdomain(TEXT_DOMAIN, path);
	textdomain(TEXT_DOMAIN);
	if (const char *domain = textdomain(nullptr))
		bind_textdomain_codeset(domain, "UTF-8");

	// Numbers in files, settings and the network are written and read with
	// a decimal point whatever the language.
	setlocale(LC_NUMERIC, "C");

	infostream << "Message locale is now set to: "
			<< or_null(setlocale(LC_ALL, nullptr)) << std::endl;
}

const char *gettext_lookup(const char *msg)
{
	// The empty message id is the catalogue header, not a text.
	if (!msg || msg[0] == '\0')
		return "";
	return gettext(msg);
}

std::string gettext_get_lang_code()
{
	static const char *const id = "LANG_CODE";
	const char *code = gettext(id);
	if (code == id || std::strcmp(code, id) == 0)
		return "en";
	return code;
}

std::string strgettext(const char *msg)
{
	return gettext_lookup(msg);
}

std::wstring wstrgettext(const char *msg)
{
	return utf8_to_wide(strgettext(msg));
}
