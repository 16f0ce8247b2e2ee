#include "script/api/mod_api_util.h"

#include <json/json.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "base/crypto/auth.h"
#include "base/crypto/hashing.h"
#include "base/encoding/base64.h"
#include "base/encoding/compression.h"
#include "base/encoding/hex.h"
#include "base/encoding/png.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/version.h"
#include "base/text/string.h"
#include "net/protocol/networkprotocol.h"
#include "script/api/lua_settings.h"
#include "script/convert/item_converters.h"
#include "script/convert/json_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "script/lua/script_errors.h"
#include "world/items/tool.h"
#include "world/objects/environment.h"

namespace
{

std::string check_bytes(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}

// Texts handed to the file system, the logger's level names and the
// password functions end at their first zero byte: the check and the
// operation then see the same path.
std::string check_text(lua_State *L, int index)
{
	return luaL_checkstring(L, index);
}

void check_path(lua_State *L, const std::string &path, bool write)
{
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, path.c_str(), write, nullptr)) {
		throw LuaError(std::string("Mod security: Blocked attempted ") +
				(write ? "write to " : "read from ") + path);
	}
}

void push_bytes(lua_State *L, const std::string &bytes)
{
	lua_pushlstring(L, bytes.data(), bytes.size());
}

} // namespace

std::string unescape_enriched(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	size_t i = 0;
	while (i < text.size()) {
		if (text[i] != '\x1b') {
			out += text[i++];
			continue;
		}
		i++;
		if (i >= text.size())
			break;
		if (text[i] != '(') {
			i++;
			continue;
		}
		i++;
		while (i < text.size() && text[i] != ')') {
			if (text[i] == '\\')
				i++;
			i++;
		}
		i++;
	}
	return out;
}

int ModApiUtil::l_log(lua_State *L)
{
	std::string text;
	LogLevel level = LL_NONE;
	if (lua_gettop(L) < 2 || lua_isnil(L, 2)) {
		text = check_bytes(L, 1);
	} else {
		const std::string name = check_text(L, 1);
		text = check_bytes(L, 2);
		if (name == "deprecated") {
			int stack_level = 2;
			if (!lua_isnoneornil(L, 3)) {
				stack_level = static_cast<int>(luaL_checkinteger(L, 3));
				if (stack_level < 1)
					throw LuaError("invalid stack level");
			}
			log_deprecated(L, text, stack_level, false);
			return 0;
		}
		level = Logger::stringToLevel(name);
		if (level == LL_MAX) {
			warningstream << "Tried to log at unknown level '" << name
					<< "'. Defaulting to \"none\"." << std::endl;
			level = LL_NONE;
		}
	}
	g_logger.log(level, text);
	return 0;
}

int ModApiUtil::l_get_us_time(lua_State *L)
{
	lua_pushnumber(L, static_cast<lua_Number>(porting::getTimeUs()));
	return 1;
}

int ModApiUtil::l_get_us_time_coarse(lua_State *L)
{
	// Server-sent mods get a clock too coarse to time the host's work.
	const u64 us = porting::getTimeUs();
	lua_pushnumber(L, static_cast<lua_Number>(us - us % 20));
	return 1;
}

int ModApiUtil::l_parse_json(lua_State *L)
{
	const std::string text = check_bytes(L, 1);
	int nullindex = 2;
	if (lua_isnone(L, 2)) {
		lua_pushnil(L);
		nullindex = lua_gettop(L);
	}
	const bool return_error = lua_toboolean(L, 3);

	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	builder["stackLimit"] = MAX_JSON_DEPTH;
	const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value root;
	std::string message;
	bool parsed = false;
	try {
		parsed = reader->parse(text.data(), text.data() + text.size(), &root, &message);
	} catch (const Json::Exception &e) {
		// Nesting past the limit is thrown, not reported.
		message = e.what();
	}
	if (parsed && !push_json_value(L, root, nullindex)) {
		parsed = false;
		message = "depth exceeds lua stack limit";
	}
	if (parsed)
		return 1;

	if (return_error) {
		lua_pushnil(L);
		push_bytes(L, message);
		return 2;
	}
	errorstream << "Failed to parse json data: " << (message.empty() ? "(null)" : message)
			<< std::endl;
	if (text.size() > 100)
		errorstream << "data: \"" << text.substr(0, 100) << "\"... (truncated)" << std::endl;
	else
		errorstream << "data: \"" << text << "\"" << std::endl;
	lua_pushnil(L);
	return 1;
}

int ModApiUtil::l_write_json(lua_State *L)
{
	bool styled = false;
	if (lua_gettop(L) > 1)
		styled = lua_toboolean(L, 2);
	lua_settop(L, 1);

	Json::Value root;
	try {
		read_json_value(L, root, 1);
	} catch (const SerializationError &e) {
		lua_pushnil(L);
		lua_pushstring(L, e.what());
		return 2;
	}
	std::string out;
	if (styled) {
		out = root.toStyledString();
	} else {
		Json::StreamWriterBuilder builder;
		builder["indentation"] = "";
		builder["emitUTF8"] = true;
		out = Json::writeString(builder, root);
	}
	push_bytes(L, out);
	return 1;
}

int ModApiUtil::l_get_tool_wear_after_use(lua_State *L)
{
	const u32 uses = static_cast<u32>(luaL_checkinteger(L, 1));
	const u16 initial_wear = static_cast<u16>(luaL_optinteger(L, 2, 0));
	lua_pushnumber(L, calculateResultWear(uses, initial_wear));
	return 1;
}

int ModApiUtil::l_get_dig_params(lua_State *L)
{
	ItemGroupList groups;
	read_groups(L, 1, groups);
	const ToolCapabilities caps = read_tool_capabilities(L, 2);
	const u16 wear = static_cast<u16>(luaL_optinteger(L, 3, 0));
	push_dig_params(L, getDigParams(groups, &caps, wear));
	return 1;
}

int ModApiUtil::l_get_hit_params(lua_State *L)
{
	ItemGroupList groups;
	read_groups(L, 1, groups);
	const ToolCapabilities caps = read_tool_capabilities(L, 2);
	const float time_from_last_punch = static_cast<float>(luaL_optnumber(L, 3, 1000000));
	const u16 wear = static_cast<u16>(luaL_optinteger(L, 4, 0));
	push_hit_params(L, getHitParams(groups, caps, time_from_last_punch, wear));
	return 1;
}

int ModApiUtil::l_check_password_entry(lua_State *L)
{
	const std::string name = check_text(L, 1);
	const std::string entry = check_text(L, 2);
	const std::string password = check_text(L, 3);

	if (base64_is_valid(entry)) {
		lua_pushboolean(L, translate_password(name, password) == entry);
		return 1;
	}
	std::string salt;
	std::string verifier;
	if (!decode_srp_verifier_and_salt(entry, &verifier, &salt)) {
		warningstream << "Invalid password format for " << name << std::endl;
		lua_pushboolean(L, false);
		return 1;
	}
	lua_pushboolean(L, generate_srp_verifier(name, password, salt) == verifier);
	return 1;
}

int ModApiUtil::l_get_password_hash(lua_State *L)
{
	const std::string name = check_text(L, 1);
	const std::string password = check_text(L, 2);
	push_bytes(L, translate_password(name, password));
	return 1;
}

int ModApiUtil::l_is_yes(lua_State *L)
{
	lua_getglobal(L, "tostring");
	lua_pushvalue(L, 1);
	lua_call(L, 1, 1);
	size_t len = 0;
	const char *text = lua_tolstring(L, -1, &len);
	lua_pushboolean(L, text && is_yes(std::string_view(text, len)));
	return 1;
}

int ModApiUtil::l_get_version(lua_State *L)
{
	lua_createtable(L, 0, 6);
	lua_pushstring(L, PROJECT_NAME);
	lua_setfield(L, -2, "project");
	lua_pushstring(L, g_version_string);
	lua_setfield(L, -2, "string");
	lua_pushinteger(L, OLDEST_PROTOCOL_VERSION);
	lua_setfield(L, -2, "proto_min");
	lua_pushinteger(L, LATEST_PROTOCOL_VERSION);
	lua_setfield(L, -2, "proto_max");
	if (std::string_view(g_version_hash) != g_version_string) {
		lua_pushstring(L, g_version_hash);
		lua_setfield(L, -2, "hash");
	}
	lua_pushboolean(L, false);
	lua_setfield(L, -2, "is_dev");
	return 1;
}

int ModApiUtil::l_colorspec_to_colorstring(lua_State *L)
{
	video::SColor color(0);
	if (!read_color(L, 1, &color))
		return 0;
	char text[10];
	std::snprintf(text, sizeof(text), "#%02X%02X%02X%02X", color.getRed(), color.getGreen(),
			color.getBlue(), color.getAlpha());
	lua_pushstring(L, text);
	return 1;
}

int ModApiUtil::l_colorspec_to_bytes(lua_State *L)
{
	video::SColor color(0);
	if (!read_color(L, 1, &color))
		return 0;
	const char bytes[4] = {static_cast<char>(color.getRed()), static_cast<char>(color.getGreen()),
			static_cast<char>(color.getBlue()), static_cast<char>(color.getAlpha())};
	lua_pushlstring(L, bytes, 4);
	return 1;
}

int ModApiUtil::l_colorspec_to_table(lua_State *L)
{
	video::SColor color(0);
	if (!read_color(L, 1, &color))
		return 0;
	push_ARGB8(L, color);
	return 1;
}

int ModApiUtil::l_time_to_day_night_ratio(lua_State *L)
{
	const f32 time_of_day = static_cast<f32>(luaL_checknumber(L, 1));
	lua_pushnumber(L, time_to_daynight_ratio(time_of_day * 24000.0f) / 1000.0);
	return 1;
}

int ModApiUtil::l_get_last_run_mod(lua_State *L)
{
	std::string name = ScriptApiBase::getCurrentModNameInsecure(L);
	if (name.empty())
		name = getScriptApiBase(L)->getOrigin();
	push_bytes(L, name);
	return 1;
}

int ModApiUtil::l_set_last_run_mod(lua_State *L)
{
	const std::string name = check_text(L, 1);
	getScriptApiBase(L)->setOriginDirect(name.c_str());
	return 0;
}

int ModApiUtil::l_is_valid_player_name(lua_State *L)
{
	static constexpr std::string_view allowed =
			"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
	const std::string name = check_bytes(L, 1);
	bool valid = !name.empty() && name.size() <= 20;
	for (char c : name)
		valid = valid && allowed.find(c) != std::string_view::npos;
	lua_pushboolean(L, valid);
	return 1;
}

int ModApiUtil::l_strip_escapes(lua_State *L)
{
	push_bytes(L, unescape_enriched(check_bytes(L, 1)));
	return 1;
}

int ModApiUtil::l_path_exists(lua_State *L)
{
	const std::string path = check_text(L, 1);
	check_path(L, path, false);
	lua_pushboolean(L, fs::PathExists(path));
	return 1;
}

int ModApiUtil::l_get_builtin_path(lua_State *L)
{
	push_bytes(L, porting::path_share + DIR_DELIM "builtin" DIR_DELIM);
	return 1;
}

int ModApiUtil::l_get_user_path(lua_State *L)
{
	push_bytes(L, porting::path_user);
	return 1;
}

int ModApiUtil::l_mkdir(lua_State *L)
{
	const std::string path = check_text(L, 1);
	check_path(L, path, true);
	lua_pushboolean(L, fs::CreateAllDirs(path));
	return 1;
}

int ModApiUtil::l_rmdir(lua_State *L)
{
	const std::string path = check_text(L, 1);
	check_path(L, path, true);
	if (lua_toboolean(L, 2))
		lua_pushboolean(L, fs::RecursiveDelete(path));
	else
		lua_pushboolean(L, fs::DeleteSingleFileOrEmptyDirectory(path, false));
	return 1;
}

int ModApiUtil::l_cpdir(lua_State *L)
{
	const std::string source = check_text(L, 1);
	const std::string destination = check_text(L, 2);
	check_path(L, source, false);
	check_path(L, destination, true);
	lua_pushboolean(L, fs::CopyDir(source, destination));
	return 1;
}

int ModApiUtil::l_mvdir(lua_State *L)
{
	const std::string source = check_text(L, 1);
	const std::string destination = check_text(L, 2);
	check_path(L, source, true);
	check_path(L, destination, true);
	lua_pushboolean(L, fs::MoveDir(source, destination));
	return 1;
}

int ModApiUtil::l_get_dir_list(lua_State *L)
{
	const std::string path = check_text(L, 1);
	const bool filter = lua_isboolean(L, 2);
	const bool want_dirs = lua_toboolean(L, 2);
	check_path(L, path, false);
	lua_newtable(L);
	int i = 1;
	for (const fs::DirListNode &entry : fs::GetDirListing(path)) {
		if (filter && entry.dir != want_dirs)
			continue;
		push_bytes(L, entry.name);
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int ModApiUtil::l_safe_file_write(lua_State *L)
{
	const std::string path = check_text(L, 1);
	const std::string content = check_bytes(L, 2);
	check_path(L, path, true);
	lua_pushboolean(L, fs::safeWriteToFile(path, content));
	return 1;
}

int ModApiUtil::l_request_insecure_environment(lua_State *L)
{
	if (!ScriptApiSecurity::isSecure(L)) {
		lua_pushvalue(L, LUA_GLOBALSINDEX);
		return 1;
	}
	if (!ScriptApiSecurity::checkWhitelisted(L, "secure.trusted_mods"))
		return 0;
	ScriptApiSecurity::getGlobalsBackup(L);
	return 1;
}

namespace
{

CompressionMethod read_compression_method(lua_State *L, int index)
{
	if (lua_isnoneornil(L, index))
		return CompressionMethod::Zlib;
	const std::string name = check_text(L, index);
	if (name == "deflate")
		return CompressionMethod::Zlib;
	if (name == "raw_deflate")
		return CompressionMethod::RawDeflate;
	if (name == "zstd")
		return CompressionMethod::Zstd;
	log_deprecated(L, "Unknown compression method \"" + name +
			"\", defaulting to \"deflate\". You should pass a valid value.", 1, false);
	return CompressionMethod::Zlib;
}

} // namespace

int ModApiUtil::l_compress(lua_State *L)
{
	const std::string data = check_bytes(L, 1);
	const CompressionMethod method = read_compression_method(L, 2);
	std::ostringstream os(std::ios_base::binary);
	if (method == CompressionMethod::Zstd) {
		compressZstd(data, os, static_cast<int>(luaL_optinteger(L, 3, 3)));
	} else {
		compressZlib(data, os, static_cast<int>(luaL_optinteger(L, 3, -1)),
				method == CompressionMethod::RawDeflate);
	}
	push_bytes(L, os.str());
	return 1;
}

int ModApiUtil::l_decompress(lua_State *L)
{
	const std::string data = check_bytes(L, 1);
	const CompressionMethod method = read_compression_method(L, 2);
	// A few kilobytes may inflate to gigabytes, and the data may come from
	// anywhere (a server's client mods, a file, an HTTP answer): past the
	// limit the call is a Lua error instead of the process's memory.
	push_bytes(L, decompressBounded(data, method, k_decompress_limit, "Data given to decompress"));
	return 1;
}

int ModApiUtil::l_encode_base64(lua_State *L)
{
	push_bytes(L, base64_encode(check_bytes(L, 1)));
	return 1;
}

int ModApiUtil::l_decode_base64(lua_State *L)
{
	const std::string text = check_bytes(L, 1);
	if (!base64_is_valid(text)) {
		lua_pushnil(L);
		return 1;
	}
	push_bytes(L, base64_decode(text));
	return 1;
}

namespace
{

// The boolean true alone asks for raw bytes.
bool raw_requested(lua_State *L, int index)
{
	return lua_isboolean(L, index) && lua_toboolean(L, index);
}

} // namespace

int ModApiUtil::l_sha1(lua_State *L)
{
	const std::string digest = hashing::sha1(check_bytes(L, 1));
	push_bytes(L, raw_requested(L, 2) ? digest : hex_encode(digest));
	return 1;
}

int ModApiUtil::l_sha256(lua_State *L)
{
	const std::string digest = hashing::sha256(check_bytes(L, 1));
	push_bytes(L, raw_requested(L, 2) ? digest : hex_encode(digest));
	return 1;
}

int ModApiUtil::l_encode_png(lua_State *L)
{
	const lua_Integer width = luaL_checkinteger(L, 1);
	const lua_Integer height = luaL_checkinteger(L, 2);
	size_t size = 0;
	const char *data = luaL_checklstring(L, 3, &size);
	const lua_Integer compression = luaL_checkinteger(L, 4);

	// Sizes come from scripts: refused before a byte is read. PNG allows
	// 2^31 - 1 per side; the data must hold every pixel.
	if (width <= 0 || height <= 0)
		throw LuaError("encode_png: width and height must be positive");
	if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
		throw LuaError("encode_png: width and height must be below 2^31");
	const unsigned __int128 needed =
			static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) * 4;
	if (needed > size)
		throw LuaError("encode_png: data holds fewer than width x height x 4 bytes");
	if (compression < -1 || compression > 9)
		throw LuaError("encode_png: compression must be -1 to 9");

	push_bytes(L, encodePNG(reinterpret_cast<const u8 *>(data), static_cast<u32>(width),
			static_cast<u32>(height), static_cast<s32>(compression)));
	return 1;
}

int ModApiUtil::l_urlencode(lua_State *L)
{
	push_bytes(L, urlencode(check_bytes(L, 1)));
	return 1;
}

namespace
{

// core.settings: the user configuration with its file. A process without
// one (a tool, a test) gets no handle rather than one over nothing.
void push_settings_field(lua_State *L, int top)
{
	if (!g_settings)
		return;
	luaL_getmetatable(L, LuaSettings::className);
	const bool registered = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (!registered)
		LuaSettings::Register(L);
	LuaSettings::create(L, g_settings, g_settings_path);
	lua_setfield(L, top, "settings");
}

} // namespace

void ModApiUtil::registerFor(lua_State *L, int top, u8 kind)
{
	constexpr u8 S = STATE_SERVER, A = STATE_ASYNC, C = STATE_CLIENT, M = STATE_SSCSM;
	struct Entry
	{
		const char *name;
		lua_CFunction func;
		u8 kinds;
	};
	static const Entry entries[] = {
		{"log", l_log, S | A | C | M},
		{"get_us_time", l_get_us_time, S | A | C},
		{"get_us_time", l_get_us_time_coarse, M},
		{"parse_json", l_parse_json, S | A | C | M},
		{"write_json", l_write_json, S | A | C | M},
		{"get_tool_wear_after_use", l_get_tool_wear_after_use, S},
		{"get_dig_params", l_get_dig_params, S},
		{"get_hit_params", l_get_hit_params, S},
		{"check_password_entry", l_check_password_entry, S},
		{"get_password_hash", l_get_password_hash, S},
		{"is_yes", l_is_yes, S | A | C | M},
		{"path_exists", l_path_exists, S | A},
		{"get_builtin_path", l_get_builtin_path, S | A},
		{"get_user_path", l_get_user_path, S | A},
		{"compress", l_compress, S | A | C | M},
		{"decompress", l_decompress, S | A | C | M},
		{"mkdir", l_mkdir, S | A},
		{"rmdir", l_rmdir, S | A},
		{"cpdir", l_cpdir, S | A},
		{"mvdir", l_mvdir, S | A},
		{"get_dir_list", l_get_dir_list, S | A},
		{"safe_file_write", l_safe_file_write, S | A},
		{"request_insecure_environment", l_request_insecure_environment, S},
		{"encode_base64", l_encode_base64, S | A | C | M},
		{"decode_base64", l_decode_base64, S | A | C | M},
		{"get_version", l_get_version, S | A | C | M},
		{"sha1", l_sha1, S | A | C | M},
		{"sha256", l_sha256, S | A | C | M},
		{"colorspec_to_colorstring", l_colorspec_to_colorstring, S | A | C | M},
		{"colorspec_to_bytes", l_colorspec_to_bytes, S | A | C | M},
		{"colorspec_to_table", l_colorspec_to_table, S | A | C | M},
		{"time_to_day_night_ratio", l_time_to_day_night_ratio, S | A | C | M},
		{"encode_png", l_encode_png, S | A},
		{"get_last_run_mod", l_get_last_run_mod, S | A | C | M},
		{"set_last_run_mod", l_set_last_run_mod, S | A | C | M},
		{"urlencode", l_urlencode, S | A | C | M},
		{"is_valid_player_name", l_is_valid_player_name, S},
		{"strip_escapes", l_strip_escapes, S | A | C},
	};
	for (const Entry &e : entries) {
		if (e.kinds & kind)
			registerFunction(L, e.name, e.func, top);
	}
	if (kind != STATE_SSCSM)
		push_settings_field(L, top);
}

void ModApiUtil::Initialize(lua_State *L, int top)
{
	registerFor(L, top, STATE_SERVER);
}

void ModApiUtil::InitializeAsync(lua_State *L, int top)
{
	registerFor(L, top, STATE_ASYNC);
}

void ModApiUtil::InitializeClient(lua_State *L, int top)
{
	registerFor(L, top, STATE_CLIENT);
}

void ModApiUtil::InitializeSSCSM(lua_State *L, int top)
{
	registerFor(L, top, STATE_SSCSM);
}
