#include "content/mods.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "content/deprecation.h"

namespace
{

const char MSG_NO_NAME[] = "Mods not having a mod.conf file with the name is deprecated.";
const char MSG_DESCRIPTION_TXT[] =
		"description.txt is deprecated, please use mod[pack].conf instead.";
const char MSG_DEPENDS_TXT[] = "depends.txt is deprecated, please use mod.conf instead.";

// Real folders already read in one discovery: links that lead back into a
// modpack (or anywhere already seen) are not followed again.
typedef std::set<std::string> VisitedFolders;

bool is_name_char(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

unsigned char fold_ascii(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// <0, 0, >0 like a case-insensitive strcmp over A-Z only.
int compare_names_folded(const std::string &a, const std::string &b)
{
	const size_t n = std::min(a.size(), b.size());
	for (size_t i = 0; i < n; i++) {
		const unsigned char ca = fold_ascii((unsigned char)a[i]);
		const unsigned char cb = fold_ascii((unsigned char)b[i]);
		if (ca != cb)
			return ca < cb ? -1 : 1;
	}
	if (a.size() == b.size())
		return 0;
	return a.size() < b.size() ? -1 : 1;
}

void record_once(ModSpec &spec, const char *message)
{
	for (const char *m : spec.deprecation_messages) {
		if (m == message)
			return;
	}
	spec.deprecation_messages.push_back(message);
}

std::unordered_set<std::string> parse_dependency_list(std::string value)
{
	value.erase(std::remove_if(value.begin(), value.end(),
			[](char c) { return std::isspace((unsigned char)c) != 0; }), value.end());
	std::unordered_set<std::string> names;
	for (std::string &piece : str_split(value, ','))
		names.insert(std::move(piece));
	return names;
}

// One line of depends.txt: a name, then modifier symbols ("?" makes the
// dependency optional). Everything outside [a-z0-9_] at the end counts as
// a symbol, upper-case letters included.
void parse_depends_line(ModSpec &spec, const std::string &raw)
{
	const std::string line = trim(raw);
	size_t end = line.size();
	bool optional = false;
	while (end > 0 && !is_name_char(line[end - 1])) {
		if (line[end - 1] == '?')
			optional = true;
		end--;
	}
	const std::string name = trim(std::string_view(line).substr(0, end));
	if (name.empty())
		return;
	if (optional)
		spec.optional_depends.insert(name);
	else
		spec.depends.insert(name);
}

ModSpecSet mods_in_path(const std::string &path, const std::string &virtual_path,
		int modpack_depth, VisitedFolders &visited);

bool parse_mod_contents(ModSpec &spec, VisitedFolders &visited)
{
	spec.depends.clear();
	spec.optional_depends.clear();
	spec.is_modpack = false;
	spec.modpack_content.clear();

	const std::string base = spec.path + DIR_DELIM;
	std::string conf_path;
	if (fs::IsFile(base + "modpack.conf")) {
		spec.is_modpack = true;
		conf_path = base + "modpack.conf";
	} else if (fs::IsFile(base + "modpack.txt")) {
		spec.is_modpack = true;
	} else if (fs::IsFile(base + "init.lua")) {
		conf_path = base + "mod.conf";
	} else {
		return false;
	}

	if (spec.is_modpack) {
		spec.modpack_content = mods_in_path(spec.path, spec.virtual_path,
				spec.modpack_depth + 1, visited);
	}

	Settings conf;
	// What a file that does not read to its end holds is not trusted.
	if (!conf_path.empty() && !conf.readConfigFile(conf_path.c_str()))
		conf = Settings();

	std::string value;
	if (conf.getNoEx("name", value)) {
		spec.name = value;
		spec.is_name_explicit = true;
	} else if (!spec.is_modpack) {
		record_once(spec, MSG_NO_NAME);
	}

	if (conf.getNoEx("description", value)) {
		spec.description = value;
	} else if (fs::ReadFile(base + "description.txt", spec.description, false)) {
		record_once(spec, MSG_DESCRIPTION_TXT);
	}

	if (conf.getNoEx("author", value))
		spec.author = value;
	if (conf.getNoEx("release", value))
		spec.release = leading_s32(value);

	if (spec.is_modpack)
		return true;

	const bool has_depends = conf.getNoEx("depends", value);
	if (has_depends)
		spec.depends = parse_dependency_list(value);
	const bool has_optional = conf.getNoEx("optional_depends", value);
	if (has_optional)
		spec.optional_depends = parse_dependency_list(value);

	if (!has_depends && !has_optional) {
		std::ifstream is(base + "depends.txt");
		if (is.is_open()) {
			record_once(spec, MSG_DEPENDS_TXT);
			std::string line;
			while (std::getline(is, line))
				parse_depends_line(spec, line);
		}
	}
	return true;
}

ModSpecSet mods_in_path(const std::string &path, const std::string &virtual_path,
		int modpack_depth, VisitedFolders &visited)
{
	ModSpecSet result;
	for (const fs::DirListNode &entry : fs::GetDirListing(path)) {
		if (!entry.dir || entry.name[0] == '.')
			continue;
		const std::string mod_path = fs::AbsolutePath(path + DIR_DELIM + entry.name);
		// Gone since the listing, or a link that leads back to a folder
		// this discovery has read already.
		if (mod_path.empty() || !visited.insert(mod_path).second)
			continue;

		ModSpec spec(entry.name, mod_path);
		spec.virtual_path = virtual_path + "/" + entry.name;
		spec.modpack_depth = modpack_depth;
		if (parse_mod_contents(spec, visited))
			result.insert(std::move(spec));
	}
	return result;
}

void flatten_into(const ModSpecSet &mods, bool mods_only, std::vector<ModSpec> &out)
{
	for (const ModSpec &mod : mods) {
		if (!mod.is_modpack || !mods_only)
			out.push_back(mod);
		if (mod.is_modpack)
			flatten_into(mod.modpack_content, mods_only, out);
	}
}

} // namespace

bool ModSpecCompare::operator()(const ModSpec &a, const ModSpec &b) const
{
	const int by_name = compare_names_folded(a.name, b.name);
	if (by_name != 0)
		return by_name < 0;
	return a.path < b.path;
}

bool modNameFollowsRules(const std::string &name)
{
	return std::all_of(name.begin(), name.end(), is_name_char);
}

bool parseModContents(ModSpec &spec)
{
	VisitedFolders visited;
	const std::string real = fs::AbsolutePath(spec.path);
	if (!real.empty())
		visited.insert(real);
	return parse_mod_contents(spec, visited);
}

ModSpecSet getModsInPath(const std::string &path, const std::string &virtual_path,
		int modpack_depth)
{
	VisitedFolders visited;
	const std::string real = fs::AbsolutePath(path);
	if (!real.empty())
		visited.insert(real);
	return mods_in_path(path, virtual_path, modpack_depth, visited);
}

std::vector<ModSpec> flattenMods(const ModSpecSet &mods, bool mods_only)
{
	std::vector<ModSpec> result;
	flatten_into(mods, mods_only, result);
	if (mods_only)
		std::sort(result.begin(), result.end(), ModSpecCompare());
	return result;
}

void ModSpec::checkAndLog() const
{
	if (!modNameFollowsRules(name)) {
		// The name may hold any byte; the message must stay readable.
		std::ostringstream shown;
		safe_print_string(shown, name);
		throw ModError("Error loading mod \"" + shown.str() + "\": Mod name does not "
				"follow naming conventions: Only characters [a-z0-9_] are allowed.");
	}

	report_deprecations("Mod", name, path, deprecation_messages);
}
