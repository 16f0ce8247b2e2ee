#include "gui/menus/mod_api_mainmenu.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <zip.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/colorstring.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "client/core/client_dynamic_info.h"
#include "client/render/rendering_engine.h"
#include "client/sound/sound_manager.h"
#include "client/textures/texture_paths.h"
#include "content/content_info.h"
#include "content/mod_configuration.h"
#include "content/mods.h"
#include "content/subgames.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IVideoDriver.h"
#include "gui/menus/gui_engine.h"
#include "gui/menus/main_menu_scripting.h"
#include "gui/menus/menu_download.h"
#include "mapgen/mapgen.h"
#include "net/protocol/networkprotocol.h"
#include "script/convert/record_converters.h"
#include "script/convert/sound_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "script/lua/script_api_security.h"
#include "script/lua/script_errors.h"
#include "world/common/sound_spec.h"

namespace
{

MainMenuEngineState *menuState(lua_State *L)
{
	return ModApiBase::getScriptApi<MainMenuScripting>(L)->getEngineState();
}

std::string checkString(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}

// The read or write check of a path argument. A path with a zero byte can
// name no file; it is refused like any other blocked path rather than
// silently shortened.
void checkMenuPath(lua_State *L, const std::string &path, bool write)
{
	if (!ScriptApiSecurity::isSecure(L))
		return;
	if (path.find('\0') == std::string::npos &&
			ScriptApiSecurity::checkPath(L, path.c_str(), write, nullptr))
		return;
	throw LuaError(std::string("Mod security: Blocked attempted ") +
			(write ? "write to " : "read from ") + path);
}

void pushString(lua_State *L, const std::string &s)
{
	lua_pushlstring(L, s.data(), s.size());
}

void setStringField(lua_State *L, const char *key, const std::string &value)
{
	pushString(L, value);
	lua_setfield(L, -2, key);
}

void pushStringArray(lua_State *L, const std::unordered_set<std::string> &values)
{
	lua_createtable(L, static_cast<int>(values.size()), 0);
	int i = 1;
	for (const std::string &v : values) {
		pushString(L, v);
		lua_rawseti(L, -2, i++);
	}
}

// Games, worlds, content.

int l_get_worlds(lua_State *L)
{
	const std::vector<WorldSpec> worlds = getAvailableWorlds();
	lua_createtable(L, static_cast<int>(worlds.size()), 0);
	int i = 1;
	for (const WorldSpec &world : worlds) {
		lua_createtable(L, 0, 3);
		setStringField(L, "path", world.path);
		setStringField(L, "name", world.name);
		setStringField(L, "gameid", world.gameid);
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int l_get_games(lua_State *L)
{
	const std::vector<SubgameSpec> games = getAvailableGames();
	lua_createtable(L, static_cast<int>(games.size()), 0);
	int i = 1;
	for (const SubgameSpec &game : games) {
		lua_createtable(L, 0, 11);
		setStringField(L, "id", game.id);
		setStringField(L, "path", game.path);
		setStringField(L, "type", "game");
		setStringField(L, "gamemods_path", game.gamemods_path);
		setStringField(L, "name", game.title);
		setStringField(L, "title", game.title);
		setStringField(L, "author", game.author);
		lua_pushinteger(L, game.release);
		lua_setfield(L, -2, "release");
		setStringField(L, "menuicon_path", getImagePath(game.path + "/menu/icon.png"));
		lua_newtable(L);
		for (const std::string &alias : game.aliases) {
			lua_pushboolean(L, true);
			lua_setfield(L, -2, alias.c_str());
		}
		lua_setfield(L, -2, "aliases");
		lua_createtable(L, static_cast<int>(game.addon_mods_paths.size()), 0);
		int j = 1;
		for (const auto &entry : game.addon_mods_paths) {
			pushString(L, entry.second);
			lua_rawseti(L, -2, j++);
		}
		lua_setfield(L, -2, "addon_mods_paths");
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int l_get_content_info(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, false);
	ContentSpec spec;
	spec.path = path;
	parseContentInfo(spec);
	if (spec.type == "unknown")
		warningstream << "Requested content info has type \"unknown\" (at " << path << ")" << std::endl;
	lua_createtable(L, 0, 10);
	setStringField(L, "name", spec.name);
	setStringField(L, "title", spec.title);
	setStringField(L, "type", spec.type);
	setStringField(L, "author", spec.author);
	lua_pushinteger(L, spec.release);
	lua_setfield(L, -2, "release");
	setStringField(L, "description", spec.description);
	setStringField(L, "path", spec.path);
	setStringField(L, "textdomain", spec.textdomain);
	if (spec.type == "mod") {
		ModSpec mod;
		mod.path = path;
		parseModContents(mod);
		pushStringArray(L, mod.depends);
		lua_setfield(L, -2, "depends");
		pushStringArray(L, mod.optional_depends);
		lua_setfield(L, -2, "optional_depends");
	}
	return 1;
}

int l_get_mod_list(lua_State *L)
{
	const std::string path = checkString(L, 1);
	const std::string virtual_path = checkString(L, 2);
	checkMenuPath(L, path, false);
	const std::vector<ModSpec> mods = flattenMods(getModsInPath(path, virtual_path, 0), false);
	lua_createtable(L, static_cast<int>(mods.size()), 0);
	int i = 1;
	for (const ModSpec &mod : mods) {
		push_mod_spec(L, mod, false);
		lua_pushboolean(L, mod.is_name_explicit);
		lua_setfield(L, -2, "is_name_explicit");
		lua_pushboolean(L, mod.is_modpack);
		lua_setfield(L, -2, "is_modpack");
		lua_pushinteger(L, mod.modpack_depth);
		lua_setfield(L, -2, "modpack_depth");
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int l_get_content_translation(lua_State *L)
{
	const std::string path = checkString(L, 1);
	const std::string domain = checkString(L, 2);
	const std::string text = checkString(L, 3);
	MainMenuEngineState *state = menuState(L);
	Translations *translations = state->content_translations
			? state->content_translations(path, domain, gettext_get_lang_code())
			: nullptr;
	pushString(L, wide_to_utf8(translate_string(utf8_to_wide(text), translations)));
	return 1;
}

int l_delete_world(lua_State *L)
{
	const lua_Integer index = luaL_checkinteger(L, 1) - 1;
	const std::vector<WorldSpec> worlds = getAvailableWorlds();
	if (index < 0 || index >= static_cast<lua_Integer>(worlds.size())) {
		lua_pushliteral(L, "Invalid world index");
		return 1;
	}
	// A world listed from the world path variable can lie anywhere on disk:
	// it is only removed where the menu may write.
	const std::string &path = worlds[static_cast<size_t>(index)].path;
	checkMenuPath(L, path, true);
	if (!fs::RecursiveDelete(path)) {
		lua_pushliteral(L, "Failed to delete world");
		return 1;
	}
	return 0;
}

int l_get_mapgen_names(lua_State *L)
{
	const bool include_hidden = lua_isboolean(L, 1) && lua_toboolean(L, 1);
	std::vector<const char *> names;
	Mapgen::getMapgenNames(&names, include_hidden);
	lua_createtable(L, static_cast<int>(names.size()), 0);
	for (size_t i = 0; i < names.size(); ++i) {
		lua_pushstring(L, names[i]);
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
	return 1;
}

int l_get_table_index(lua_State *L)
{
	const std::string name = checkString(L, 1);
	MainMenuEngineState *state = menuState(L);
	const int row = state->table_index ? state->table_index(name) : 0;
	if (row <= 0)
		lua_pushnil(L);
	else
		lua_pushinteger(L, row);
	return 1;
}

// Mod configuration and world creation.

int l_check_mod_configuration(lua_State *L)
{
	const std::string world_path = checkString(L, 1);
	checkMenuPath(L, world_path, false);
	luaL_checktype(L, 2, LUA_TTABLE);

	ModConfiguration config;
	config.addGameMods(findWorldSubgame(world_path));
	config.addModsInPath(world_path + DIR_DELIM + "worldmods", "worldmods");

	std::vector<ModSpec> selected;
	lua_pushnil(L);
	while (lua_next(L, 2) != 0) {
		if (lua_type(L, -2) != LUA_TSTRING)
			throw LuaError("Unexpected non-string key in table passed to core.check_mod_configuration");
		const std::string virtual_path = lua_tostring(L, -2);
		const std::string mod_path = checkString(L, -1);
		lua_pop(L, 1);
		const size_t cut = mod_path.find_last_of("/\\");
		ModSpec spec(cut == std::string::npos ? mod_path : mod_path.substr(cut + 1), mod_path);
		spec.virtual_path = virtual_path;
		if (!parseModContents(spec))
			throw LuaError("Not a mod!");
		selected.push_back(std::move(spec));
	}
	config.addMods(std::move(selected));

	lua_newtable(L);
	try {
		config.checkConflictsAndDeps();
	} catch (const ModError &e) {
		errorstream << e.what() << std::endl;
		lua_pushboolean(L, false);
		lua_setfield(L, -2, "is_consistent");
		lua_newtable(L);
		lua_setfield(L, -2, "unsatisfied_mods");
		lua_newtable(L);
		lua_setfield(L, -2, "satisfied_mods");
		lua_pushstring(L, e.what());
		lua_setfield(L, -2, "error_message");
		return 1;
	}
	lua_pushboolean(L, config.isConsistent());
	lua_setfield(L, -2, "is_consistent");
	const auto push_list = [L](const std::vector<ModSpec> &mods, bool unsatisfied) {
		lua_createtable(L, static_cast<int>(mods.size()), 0);
		int i = 1;
		for (const ModSpec &mod : mods) {
			push_mod_spec(L, mod, unsatisfied);
			lua_rawseti(L, -2, i++);
		}
	};
	push_list(config.getUnsatisfiedMods(), true);
	lua_setfield(L, -2, "unsatisfied_mods");
	push_list(config.getMods(), false);
	lua_setfield(L, -2, "satisfied_mods");
	return 1;
}

int l_create_world(lua_State *L)
{
	const std::string name = checkString(L, 1);
	const std::string gameid = checkString(L, 2);
	luaL_checktype(L, 3, LUA_TTABLE);
	std::vector<std::pair<std::string, std::string>> settings;
	lua_pushnil(L);
	while (lua_next(L, 3) != 0) {
		// The key is read through a copy: lua_tolstring on a number key
		// would turn it into a string and break lua_next.
		lua_pushvalue(L, -2);
		if (lua_type(L, -1) != LUA_TSTRING)
			return luaL_error(L, "create_world: setting names must be strings");
		std::string key = checkString(L, -1);
		lua_pop(L, 1);
		if (!lua_isstring(L, -1))
			return luaL_error(L, "create_world: the value of \"%s\" must be a string", key.c_str());
		settings.emplace_back(std::move(key), checkString(L, -1));
		lua_pop(L, 1);
	}

	const std::string path = porting::path_user + DIR_DELIM + "worlds" + DIR_DELIM +
			sanitizeDirName(name, "world_");
	const std::vector<SubgameSpec> games = getAvailableGames();
	const auto game = std::find_if(games.begin(), games.end(),
			[&](const SubgameSpec &g) { return g.id == gameid; });
	if (game == games.end()) {
		lua_pushliteral(L, "Game ID not found");
		return 1;
	}

	// The given settings are in force only while the world's files are
	// written; afterwards the layer holds exactly what it held before.
	std::vector<std::pair<std::string, std::optional<std::string>>> saved;
	for (const auto &[key, value] : settings) {
		std::optional<std::string> before;
		if (g_settings->existsLocal(key))
			before = g_settings->get(key);
		saved.emplace_back(key, std::move(before));
		g_settings->set(key, value);
	}
	std::string error;
	try {
		loadGameConfAndInitWorld(path, name, *game, true);
	} catch (const BaseException &e) {
		error = std::string("Failed to initialize world: ") + e.what();
	}
	for (const auto &[key, before] : saved) {
		if (before)
			g_settings->set(key, *before);
		else if (g_settings->existsLocal(key))
			g_settings->remove(key);
	}
	if (error.empty())
		return 0;
	pushString(L, error);
	return 1;
}

// Folders.

// "." and ".." folded away; a trailing separator the caller asked for is
// kept, so scripts can append a name directly.
std::string cleanPath(const std::string &path)
{
	std::string clean = fs::RemoveRelativePathComponents(path);
	if (!path.empty() && fs::IsDirDelimiter(path.back()) && !clean.empty() &&
			!fs::IsDirDelimiter(clean.back()))
		clean += DIR_DELIM;
	return clean;
}

int l_get_user_path(lua_State *L)
{
	pushString(L, cleanPath(porting::path_user));
	return 1;
}

int l_get_modpath(lua_State *L)
{
	pushString(L, cleanPath(porting::path_user + DIR_DELIM + "mods" + DIR_DELIM));
	return 1;
}

int l_get_modpaths(lua_State *L)
{
	lua_newtable(L);
	l_get_modpath(L);
	lua_setfield(L, -2, "mods");
	if (porting::path_share != porting::path_user) {
		pushString(L, cleanPath(porting::path_share + DIR_DELIM + "mods" + DIR_DELIM));
		lua_setfield(L, -2, "share");
	}
	for (const std::string &dir : getEnvModPaths()) {
		pushString(L, fs::AbsolutePath(dir));
		pushString(L, dir);
		lua_settable(L, -3);
	}
	return 1;
}

int l_get_clientmodpath(lua_State *L)
{
	pushString(L, cleanPath(porting::path_user + DIR_DELIM + "clientmods" + DIR_DELIM));
	return 1;
}

int l_get_gamepath(lua_State *L)
{
	pushString(L, cleanPath(porting::path_user + DIR_DELIM + "games" + DIR_DELIM));
	return 1;
}

int l_get_texturepath(lua_State *L)
{
	pushString(L, cleanPath(porting::path_user + DIR_DELIM + "textures"));
	return 1;
}

int l_get_texturepath_share(lua_State *L)
{
	pushString(L, cleanPath(porting::path_share + DIR_DELIM + "textures"));
	return 1;
}

int l_get_cache_path(lua_State *L)
{
	pushString(L, cleanPath(porting::path_cache));
	return 1;
}

int l_get_temp_path(lua_State *L)
{
	const bool is_file = !lua_isnoneornil(L, 1) && lua_toboolean(L, 1);
	pushString(L, is_file ? fs::CreateTempFile() : fs::CreateTempDir());
	return 1;
}

int l_create_dir(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, true);
	lua_pushboolean(L, fs::CreateAllDirs(path));
	return 1;
}

int l_delete_dir(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, true);
	lua_pushboolean(L, fs::RecursiveDelete(path));
	return 1;
}

int l_copy_dir(lua_State *L)
{
	const std::string source = checkString(L, 1);
	const std::string destination = checkString(L, 2);
	const bool keep = lua_isnoneornil(L, 3) || lua_toboolean(L, 3);
	// Moving deletes the source, so it needs the write check.
	checkMenuPath(L, source, !keep);
	checkMenuPath(L, destination, true);
	lua_pushboolean(L, keep ? fs::CopyDir(source, destination) : fs::MoveDir(source, destination));
	return 1;
}

int l_is_dir(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, false);
	lua_pushboolean(L, fs::IsDir(path));
	return 1;
}

// The archive as a whole is refused before anything is written when an
// entry could land outside the destination or is not a plain file or
// folder: "..", absolute or drive names, symbolic links, a name twice, or
// more declared content than any package needs.
constexpr zip_uint64_t k_menu_zip_max_bytes = 1ull << 30;

bool zipIsSafe(const std::string &archive)
{
	int error = 0;
	zip_t *za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
	if (!za)
		return true; // the extraction reports what is wrong with it
	std::set<std::string> names;
	zip_uint64_t total = 0;
	bool safe = true;
	const zip_int64_t count = zip_get_num_entries(za, 0);
	for (zip_int64_t i = 0; safe && i < count; ++i) {
		zip_stat_t st;
		zip_stat_init(&st);
		if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
			safe = false;
			break;
		}
		const std::string name = st.name;
		std::string clean = name;
		std::replace(clean.begin(), clean.end(), '\\', '/');
		const bool absolute = clean.empty() || clean[0] == '/' || (clean.size() > 1 && clean[1] == ':');
		const bool climbs = ("/" + clean + "/").find("/../") != std::string::npos;
		zip_uint8_t opsys = 0;
		zip_uint32_t attributes = 0;
		bool link = false;
		if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 &&
				opsys == ZIP_OPSYS_UNIX)
			link = ((attributes >> 16) & 0170000) == 0120000;
		if (st.valid & ZIP_STAT_SIZE)
			total += st.size;
		if (absolute || climbs || link || !names.insert(clean).second || total > k_menu_zip_max_bytes) {
			warningstream << "extract_zip: refusing archive " << archive << " because of entry \""
						  << name << "\"" << std::endl;
			safe = false;
		}
	}
	zip_discard(za);
	return safe;
}

int l_extract_zip(lua_State *L)
{
	const std::string archive = checkString(L, 1);
	const std::string destination = checkString(L, 2);
	checkMenuPath(L, archive, false);
	checkMenuPath(L, destination, true);
	lua_pushboolean(L, zipIsSafe(archive) && fs::extractZipFile(archive.c_str(), destination));
	return 1;
}

int l_may_modify_path(lua_State *L)
{
	const std::string path = checkString(L, 1);
	bool write_allowed = false;
	const bool ok = path.find('\0') == std::string::npos &&
			ScriptApiSecurity::checkPath(L, path.c_str(), false, &write_allowed);
	lua_pushboolean(L, ok && write_allowed);
	return 1;
}

int l_get_mainmenu_path(lua_State *L)
{
	pushString(L, menuState(L)->script_dir);
	return 1;
}

int l_show_path_select_dialog(lua_State *L)
{
	const std::string formname = checkString(L, 1);
	const std::string caption = checkString(L, 2);
	const bool is_file_select = lua_toboolean(L, 3);
	MainMenuEngineState *state = menuState(L);
	if (!state->show_path_select_dialog)
		return luaL_error(L, "show_path_select_dialog: this menu has no window to open the dialog in");
	state->show_path_select_dialog(formname, caption, is_file_select);
	return 0;
}

bool isWebUrl(const std::string &url)
{
	std::string lower = url.substr(0, 8);
	for (char &c : lower)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

int l_download_file(lua_State *L)
{
	const std::string url = checkString(L, 1);
	const std::string target = checkString(L, 2);
	checkMenuPath(L, target, true);
	// Only web addresses: a file:// or ftp:// URL would let a package list
	// read local files or reach other services.
	if (!isWebUrl(url)) {
		warningstream << "download_file: only http and https addresses are fetched" << std::endl;
		lua_pushboolean(L, false);
		return 1;
	}
	lua_pushboolean(L, GUIEngine::downloadFile(url, target));
	return 1;
}

int l_open_dir(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, false);
	lua_pushboolean(L, porting::open_directory(path));
	return 1;
}

int l_share_file(lua_State *L)
{
	const std::string path = checkString(L, 1);
	checkMenuPath(L, path, false);
	lua_pushboolean(L, false);
	return 1;
}

// Engine queries and requests.

int l_set_colour(lua_State *L, engine::video::SColor MainMenuEngineState::*member)
{
	const std::string text = checkString(L, 1);
	engine::video::SColor color(0);
	if (!parseColorString(text, color, false, 0xff)) {
		errorstream << "Invalid color: \"" << text << "\"" << std::endl;
		color = engine::video::SColor(0);
	}
	MainMenuEngineState *state = menuState(L);
	state->*member = color;
	(member == &MainMenuEngineState::sky_color ? state->sky_color_changed : state->clouds_color_changed) = true;
	return 0;
}

int l_set_sky_color(lua_State *L)
{
	return l_set_colour(L, &MainMenuEngineState::sky_color);
}

int l_set_clouds_color(lua_State *L)
{
	return l_set_colour(L, &MainMenuEngineState::clouds_color);
}

int l_get_language(lua_State *L)
{
	pushString(L, gettext_get_lang_code());
	return 1;
}

void requireDevice(lua_State *L)
{
	if (!RenderingEngine::exists() || !RenderingEngine::get_raw_device())
		luaL_error(L, "this menu has no window");
}

int l_get_window_info(lua_State *L)
{
	requireDevice(L);
	const ClientDynamicInfo info = currentClientDynamicInfo(false);
	lua_newtable(L);
	const int table = lua_gettop(L);
	const auto push_v2 = [L](lua_Number x, lua_Number y) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PUSH_VECTOR2);
		lua_pushnumber(L, x);
		lua_pushnumber(L, y);
		lua_call(L, 2, 1);
	};
	push_v2(info.render_target_width, info.render_target_height);
	lua_setfield(L, table, "size");
	push_v2(info.max_fs_width, info.max_fs_height);
	lua_setfield(L, table, "max_formspec_size");
	lua_pushnumber(L, info.real_gui_scaling);
	lua_setfield(L, table, "real_gui_scaling");
	lua_pushnumber(L, info.real_hud_scaling);
	lua_setfield(L, table, "real_hud_scaling");
	lua_pushboolean(L, info.touch_controls);
	lua_setfield(L, table, "touch_controls");
	return 1;
}

int l_get_active_renderer(lua_State *L)
{
	requireDevice(L);
	lua_pushstring(L, RenderingEngine::get_video_driver()->getName());
	return 1;
}

int l_get_active_engine_device(lua_State *L)
{
	requireDevice(L);
	engine::EngineDevice *device = RenderingEngine::get_raw_device();
	std::string text;
	switch (static_cast<int>(device->getType())) {
	case 0: text = "WIN32"; break;
	case 1: text = "X11"; break;
	case 2: text = "OSX"; break;
	case 3: text = "SDL"; break;
	case 5: text = "ANDROID"; break;
	default: text = "Unknown"; break;
	}
	const std::string version = device->getVersionString();
	if (!version.empty())
		text += " " + version;
	pushString(L, text);
	return 1;
}

int l_get_min_supp_proto(lua_State *L)
{
	lua_pushinteger(L, OLDEST_PROTOCOL_VERSION);
	return 1;
}

int l_get_max_supp_proto(lua_State *L)
{
	lua_pushinteger(L, LATEST_PROTOCOL_VERSION);
	return 1;
}

int l_get_formspec_version(lua_State *L)
{
	lua_pushinteger(L, FORMSPEC_API_VERSION);
	return 1;
}

int l_is_debug_build(lua_State *L)
{
	lua_pushboolean(L, false);
	return 1;
}

int l_open_url(lua_State *L)
{
	const std::string url = checkString(L, 1);
	lua_pushboolean(L, url.find('\0') == std::string::npos && porting::open_url(url));
	return 1;
}

int l_open_url_dialog(lua_State *L)
{
	const std::string url = checkString(L, 1);
	MainMenuEngineState *state = menuState(L);
	if (!state->open_url_dialog)
		return luaL_error(L, "open_url_dialog: this menu has no window to open the dialog in");
	state->open_url_dialog(url);
	return 0;
}

int l_do_async_callback(lua_State *L)
{
	MainMenuScripting *script = ModApiBase::getScriptApi<MainMenuScripting>(L);
	luaL_checktype(L, 1, LUA_TFUNCTION);
	std::string function = dump_function_to_string(L, 1);
	std::string params = checkString(L, 2);
	lua_pushinteger(L, script->queueAsync(std::move(function), std::move(params)));
	return 1;
}

int l_copy_to_clipboard(lua_State *L)
{
	const std::string text = checkString(L, 1);
	MainMenuEngineState *state = menuState(L);
	if (!state->copy_to_clipboard)
		return luaL_error(L, "copy_to_clipboard: this menu has no window");
	state->copy_to_clipboard(text);
	return 0;
}

void registerAll(lua_State *L, int top, std::initializer_list<std::pair<const char *, lua_CFunction>> list)
{
	for (const auto &[name, function] : list)
		ModApiBase::registerFunction(L, name, function, top);
}

} // namespace

// Sound.

namespace
{
ISoundManager *menuSound(lua_State *L)
{
	MainMenuEngineState *state = menuState(L);
	return state->sound;
}
} // namespace

int ModApiMainMenuSound::l_sound_play(lua_State *L)
{
	// Anything else would play nothing without a word: a script passing a
	// missing sound by mistake hears of it.
	const int kind = lua_type(L, 1);
	if (kind != LUA_TSTRING && kind != LUA_TNUMBER && kind != LUA_TTABLE)
		return luaL_error(L, "sound_play: the sound must be a name or a table, not %s", luaL_typename(L, 1));
	SoundSpec spec;
	read_simplesoundspec(L, 1, spec);
	spec.loop = lua_toboolean(L, 2);
	// Without a sound manager (a menu state driven alone) the handle is
	// silent, as with sound switched off.
	ISoundManager *sound = menuSound(L);
	s32 id = 0;
	if (sound) {
		id = sound->allocateId(2);
		sound->playSound(id, spec);
	}
	s32 **block = static_cast<s32 **>(lua_newuserdata(L, sizeof(s32 *)));
	*block = new s32(id);
	luaL_getmetatable(L, MainMenuSoundHandle::className);
	lua_setmetatable(L, -2);
	return 1;
}

int MainMenuSoundHandle::gc_object(lua_State *L)
{
	s32 **block = static_cast<s32 **>(lua_touserdata(L, 1));
	if (!block || !*block)
		return 0;
	s32 *id = *block;
	*block = nullptr;
	// The sound plays on; only the handle's share of the id is given up.
	ScriptApiBase *script = ModApiBase::getScriptApiBase(L);
	if (auto *menu = dynamic_cast<MainMenuScripting *>(script))
		if (ISoundManager *sound = menu->getEngineState()->sound)
			sound->freeId(*id, 1);
	delete id;
	return 0;
}

int MainMenuSoundHandle::l_stop(lua_State *L)
{
	s32 **block = static_cast<s32 **>(luaL_checkudata(L, 1, className));
	if (!*block)
		return 0;
	if (ISoundManager *sound = menuSound(L))
		sound->stopSound(**block);
	return 0;
}

void MainMenuSoundHandle::Register(lua_State *L)
{
	lua_newtable(L);
	const int methods = lua_gettop(L);
	luaL_newmetatable(L, className);
	const int metatable = lua_gettop(L);
	lua_pushvalue(L, methods);
	lua_setfield(L, metatable, "__metatable");
	lua_pushvalue(L, methods);
	lua_setfield(L, metatable, "__index");
	lua_pushcfunction(L, gc_object);
	lua_setfield(L, metatable, "__gc");
	lua_pushcfunction(L, l_stop);
	lua_setfield(L, methods, "stop");
	lua_pop(L, 2);
}

void ModApiMainMenu::Initialize(lua_State *L, int top)
{
	registerAll(L, top,
			{
					{"set_sky_color", l_set_sky_color},
					{"set_clouds_color", l_set_clouds_color},
					{"get_textlist_index", l_get_table_index},
					{"get_table_index", l_get_table_index},
					{"get_worlds", l_get_worlds},
					{"get_games", l_get_games},
					{"get_content_info", l_get_content_info},
					{"get_mod_list", l_get_mod_list},
					{"check_mod_configuration", l_check_mod_configuration},
					{"get_content_translation", l_get_content_translation},
					{"create_world", l_create_world},
					{"delete_world", l_delete_world},
					{"get_mapgen_names", l_get_mapgen_names},
					{"get_user_path", l_get_user_path},
					{"get_modpath", l_get_modpath},
					{"get_modpaths", l_get_modpaths},
					{"get_clientmodpath", l_get_clientmodpath},
					{"get_gamepath", l_get_gamepath},
					{"get_texturepath", l_get_texturepath},
					{"get_texturepath_share", l_get_texturepath_share},
					{"get_cache_path", l_get_cache_path},
					{"get_temp_path", l_get_temp_path},
					{"create_dir", l_create_dir},
					{"delete_dir", l_delete_dir},
					{"copy_dir", l_copy_dir},
					{"is_dir", l_is_dir},
					{"extract_zip", l_extract_zip},
					{"may_modify_path", l_may_modify_path},
					{"get_mainmenu_path", l_get_mainmenu_path},
					{"show_path_select_dialog", l_show_path_select_dialog},
					{"download_file", l_download_file},
					{"get_language", l_get_language},
					{"get_window_info", l_get_window_info},
					{"get_active_renderer", l_get_active_renderer},
					{"get_active_engine_device", l_get_active_engine_device},
					{"get_min_supp_proto", l_get_min_supp_proto},
					{"get_max_supp_proto", l_get_max_supp_proto},
					{"get_formspec_version", l_get_formspec_version},
					{"is_debug_build", l_is_debug_build},
					{"open_url", l_open_url},
					{"open_url_dialog", l_open_url_dialog},
					{"open_dir", l_open_dir},
					{"share_file", l_share_file},
					{"do_async_callback", l_do_async_callback},
					{"copy_to_clipboard", l_copy_to_clipboard},
			});
	lua_pushboolean(L, menuState(L)->first_run);
	lua_setfield(L, top, "is_first_run");
}

void ModApiMainMenu::InitializeAsync(lua_State *L, int top)
{
	registerAll(L, top,
			{
					{"get_worlds", l_get_worlds},
					{"get_games", l_get_games},
					{"get_mapgen_names", l_get_mapgen_names},
					{"get_user_path", l_get_user_path},
					{"get_modpath", l_get_modpath},
					{"get_modpaths", l_get_modpaths},
					{"get_clientmodpath", l_get_clientmodpath},
					{"get_gamepath", l_get_gamepath},
					{"get_texturepath", l_get_texturepath},
					{"get_texturepath_share", l_get_texturepath_share},
					{"get_cache_path", l_get_cache_path},
					{"get_temp_path", l_get_temp_path},
					{"create_dir", l_create_dir},
					{"delete_dir", l_delete_dir},
					{"copy_dir", l_copy_dir},
					{"is_dir", l_is_dir},
					{"extract_zip", l_extract_zip},
					{"may_modify_path", l_may_modify_path},
					{"download_file", l_download_file},
					{"get_language", l_get_language},
					{"get_min_supp_proto", l_get_min_supp_proto},
					{"get_max_supp_proto", l_get_max_supp_proto},
					{"get_formspec_version", l_get_formspec_version},
					{"is_debug_build", l_is_debug_build},
			});
}
