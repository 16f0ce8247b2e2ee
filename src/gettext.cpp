#include "gettext.h"

#include <libintl.h>

const char *gettext_lookup(const char *msg)
{
	// The empty message id is the catalogue header, not a text.
	if (!msg || msg[0] == '\0')
		return "";
	return gettext(msg);
}

std::string strgettext(const char *msg)
{
	return gettext_lookup(msg);
}
