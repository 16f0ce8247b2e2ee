#include "content/deprecation.h"

#include <string>

#include "base/settings/settings.h"

int get_deprecated_handling_mode()
{
	thread_local int mode = -1;
	if (mode < 0) {
		std::string value;
		if (g_settings)
			g_settings->getNoEx("deprecated_lua_api_handling", value);
		if (value == "log")
			mode = DEPRECATED_LOG;
		else if (value == "error")
			mode = DEPRECATED_ERROR;
		else
			mode = DEPRECATED_IGNORE;
	}
	return mode;
}
