// How deprecated uses of content files and of the Lua API are handled, as
// the setting "deprecated_lua_api_handling" says. Games, mods and the
// scripting layer ask the same function, so one setting governs them all.
#pragma once

#include <string>
#include <vector>

enum DeprecatedHandlingMode
{
	DEPRECATED_IGNORE = 0,
	DEPRECATED_LOG = 1,
	DEPRECATED_ERROR = 2,
};

// 1 for "log", 2 for "error", 0 for anything else (or no setting). Read
// once per thread and kept: a change made while a thread runs does not
// reach it, so one mod load never sees two different answers.
DeprecatedHandlingMode get_deprecated_handling_mode();

// Reports a package's deprecated file uses as the mode says: nothing; one
// warning "<kind> <name> at <path>:" with a tab-indented line per message;
// or a ModError with the same text.
void report_deprecations(const char *kind, const std::string &name, const std::string &path,
		const std::vector<const char *> &messages);
