#include "content/content_info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/filesys.h"

namespace
{

bool has_file(const std::string &dir, const char *name)
{
	return fs::IsFile(dir + DIR_DELIM + name);
}

// The leading decimal integer of the text, 0 when there is none; clamped
// to the 32-bit range instead of wrapping.
s32 leading_integer(const std::string &text)
{
	errno = 0;
	const long long v = std::strtoll(text.c_str(), nullptr, 10);
	if (v > INT32_MAX)
		return INT32_MAX;
	if (v < INT32_MIN)
		return INT32_MIN;
	return (s32)v;
}

} // namespace

ContentType getContentType(const std::string &path)
{
	if (has_file(path, "modpack.txt") || has_file(path, "modpack.conf"))
		return CONTENT_TYPE_MODPACK;
	if (has_file(path, "init.lua"))
		return CONTENT_TYPE_MOD;
	if (has_file(path, "game.conf"))
		return CONTENT_TYPE_GAME;
	if (has_file(path, "texture_pack.conf"))
		return CONTENT_TYPE_TXP;
	return CONTENT_TYPE_UNKNOWN;
}

void parseContentInfo(ContentSpec &spec)
{
	// Type names and configuration files, in ContentType order.
	static const struct
	{
		const char *name;
		const char *conf;
	} kinds[] = {
		{"unknown", nullptr},
		{"mod", "mod.conf"},
		{"modpack", "modpack.conf"},
		{"game", "game.conf"},
		{"txp", "texture_pack.conf"},
	};
	const ContentType type = getContentType(spec.path);
	spec.type = kinds[type].name;
	const std::string conf_path =
			kinds[type].conf ? spec.path + DIR_DELIM + kinds[type].conf : "";

	Settings conf;
	if (!conf_path.empty() && conf.readConfigFile(conf_path.c_str())) {
		const bool game = type == CONTENT_TYPE_GAME;
		if (conf.exists("title"))
			spec.title = conf.get("title");
		else if (game && conf.exists("name"))
			spec.title = conf.get("name");
		if (!game && conf.exists("name"))
			spec.name = conf.get("name");
		if (game) {
			// A game's technical name is its folder's, whatever it says.
			if (spec.title.empty())
				spec.title = spec.name;
			spec.name.clear();
		}
		if (conf.exists("description"))
			spec.description = conf.get("description");
		if (conf.exists("author"))
			spec.author = conf.get("author");
		if (conf.exists("release"))
			spec.release = leading_integer(conf.get("release"));
		if (conf.exists("textdomain"))
			spec.textdomain = conf.get("textdomain");
	}

	if (spec.name.empty()) {
		const size_t sep = spec.path.find_last_of("\\/");
		spec.name = sep == std::string::npos ? spec.path : spec.path.substr(sep + 1);
	}
	if (spec.textdomain.empty())
		spec.textdomain = spec.name;
	if (spec.description.empty())
		fs::ReadFile(spec.path + DIR_DELIM + "description.txt", spec.description, false);
}
