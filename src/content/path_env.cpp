#include "content/path_env.h"

#include <cstdlib>

#include "base/system/log.h"
#include "base/text/string.h"

std::string read_path_env(const char *new_name,
		std::initializer_list<const char *> old_names, std::atomic<bool> &has_warned)
{
	if (const char *value = getenv(new_name))
		return value;
	for (const char *old_name : old_names) {
		const char *value = getenv(old_name);
		if (!value)
			continue;
		if (!has_warned.exchange(true)) {
			warningstream << old_name << " is deprecated, use " << new_name
					<< " instead." << std::endl;
		}
		return value;
	}
	return "";
}

std::vector<std::string> split_path_list(const std::string &value)
{
	return str_split(value, ';');
}
