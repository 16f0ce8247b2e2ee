#include "content/deprecation.h"

#include <sstream>
#include <string>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"

DeprecatedHandlingMode get_deprecated_handling_mode()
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
	return static_cast<DeprecatedHandlingMode>(mode);
}

void report_deprecations(const char *kind, const std::string &name, const std::string &path,
		const std::vector<const char *> &messages)
{
	const int mode = get_deprecated_handling_mode();
	if (mode == DEPRECATED_IGNORE || messages.empty())
		return;

	std::ostringstream text;
	text << kind << " " << name << " at " << path << ":" << std::endl;
	for (const char *message : messages)
		text << "\t" << message << std::endl;

	if (mode == DEPRECATED_ERROR)
		throw ModError(text.str());
	warningstream << text.str();
}
