// Translation of the engine's own user-visible texts through gettext.
// Until the catalogues are set up at start-up every lookup returns its
// English text.
#pragma once

#include <string>

// The translation of msg; the text itself when there is none.
const char *gettext_lookup(const char *msg);
std::string strgettext(const char *msg);
