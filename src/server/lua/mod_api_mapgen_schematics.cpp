// Schematics from Lua: the three forms a script may give one in (a file
// name, a schematic table, the handle or name of a registered one), and
// the functions that register, capture, place, write out and read back
// schematics.
#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "mapgen/decoration.h"
#include "mapgen/schematic.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "server/lua/mod_api_env.h"
#include "server/lua/mod_api_env_support.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr u8 TABLE_PROB_ALWAYS = 255;

enum SchematicFormat
{
	SCHEM_FMT_HANDLE = 0,
	SCHEM_FMT_ZMS = 1,
	SCHEM_FMT_LUA = 2,
};

// Index into the schematic of a position relative to its lowest corner.
u32 node_index(v3s16 size, s32 x, s32 y, s32 z)
{
	return (u32)((z * size.Y + y) * size.X + x);
}

// A number field as its low 8 bits; false when the field holds no number.
bool get_u8_number(lua_State *L, int table, const char *field, u8 &out)
{
	lua_getfield(L, table, field);
	const bool is_number = lua_type(L, -1) == LUA_TNUMBER;
	if (is_number)
		out = (u8)low_bits(lua_tonumber(L, -1), 8);
	lua_pop(L, 1);
	return is_number;
}

// A string or number at index as text; false for other values.
bool get_name_text(lua_State *L, int index, std::string &out)
{
	const int t = lua_type(L, index);
	if (t != LUA_TSTRING && t != LUA_TNUMBER)
		return false;
	// lua_tolstring converts a number in place: work on a copy, so a key
	// under lua_next stays as it was.
	lua_pushvalue(L, index);
	size_t len;
	const char *s = lua_tolstring(L, -1, &len);
	out.assign(s, len);
	lua_pop(L, 1);
	return true;
}

const NodeDefManager *game_nodedef(lua_State *L)
{
	IGameDef *gamedef = ModApiBase::getGameDef(L);
	return gamedef ? gamedef->getNodeDefManager() : nullptr;
}

// The file name as the sandbox and the loader see it: a relative name lies
// in the folder of the mod whose script runs.
std::string schematic_path(lua_State *L, const std::string &name)
{
	if (fs::IsPathAbsolute(name))
		return name;
	return ModApiBase::getCurrentModPath(L) + DIR_DELIM + name;
}

// Options table at idx: absent or nil gives the defaults, a table is read,
// anything else is the Lua type error.
bool options_table(lua_State *L, int idx)
{
	if (lua_isnoneornil(L, idx))
		return false;
	luaL_checktype(L, idx, LUA_TTABLE);
	return true;
}

// A schematic this call loaded for itself, freed when the call ends; a
// registered one is only borrowed.
struct SchematicForCall
{
	Schematic *schem = nullptr;
	std::unique_ptr<Schematic> owned;
};

SchematicForCall find_or_load(lua_State *L, int index, const SchematicManager *schemmgr)
{
	SchematicForCall result;
	result.schem = static_cast<Schematic *>(ModApiMapgen::get_objdef(L, index, schemmgr));
	if (!result.schem) {
		result.owned.reset(ModApiMapgen::load_schematic(L, index, nullptr, nullptr));
		result.schem = result.owned.get();
	}
	return result;
}

} // namespace

Schematic *ModApiMapgen::read_schematic_def(lua_State *L, int index,
		const NodeDefManager *ndef, StringMap *replacements)
{
	lua_getfield(L, index, "size");
	const v3s16 size = check_v3s16(L, -1);
	lua_pop(L, 1);
	if (size.X < 0 || size.Y < 0 || size.Z < 0)
		throw LuaError("Schematic has invalid size");

	lua_getfield(L, index, "data");
	luaL_checktype(L, -1, LUA_TTABLE);
	const int data_table = lua_gettop(L);

	// In 64 bits: three components up to 32767 must not wrap to a small
	// count that a short data table then satisfies.
	const u64 n = (u64)size.X * (u64)size.Y * (u64)size.Z;
	if (n > SCHEMATIC_MAX_NODES)
		throw LuaError("Schematic has invalid size");

	// Count the entries before allocating: a size the data cannot fill
	// costs no memory.
	u64 taken = 0;
	while (taken < n) {
		lua_rawgeti(L, data_table, (int)(taken + 1));
		const bool end = lua_isnil(L, -1);
		lua_pop(L, 1);
		if (end)
			break;
		taken++;
	}
	if (taken < n) {
		errorstream << "read_schematic_def: incorrect number of nodes provided in raw "
				"schematic data (got " << taken << ", expected " << n << ")." << std::endl;
		lua_pop(L, 1);
		return nullptr;
	}

	auto schem = std::make_unique<Schematic>();
	schem->size = size;
	schem->data = std::make_unique<MapNode[]>(n);
	std::unordered_map<std::string, content_t> name_index;
	for (u64 i = 0; i < n; i++) {
		lua_rawgeti(L, data_table, (int)(i + 1));
		const int entry = lua_gettop(L);
		std::string name;
		std::string_view name_view;
		if (!lua_istable(L, entry) || !getstringfield(L, entry, "name", name_view, name))
			throw LuaError("Schematic data definition with missing name field");
		name.assign(name_view);

		u8 prob = TABLE_PROB_ALWAYS;
		if (!get_u8_number(L, entry, "param1", prob))
			get_u8_number(L, entry, "prob", prob);
		u8 param2 = 0;
		get_u8_number(L, entry, "param2", param2);
		bool force_place = false;
		lua_getfield(L, entry, "force_place");
		if (lua_isboolean(L, -1))
			force_place = lua_toboolean(L, -1);
		lua_pop(L, 1);

		auto [it, added] = name_index.emplace(name, (content_t)name_index.size());
		if (added)
			schem->m_node_names.push_back(name);
		schem->data[i] = MapNode(it->second,
				(u8)((prob >> 1) | (force_place ? SCHEMATIC_FORCE_PLACE : 0)), param2);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);

	schem->yslice_prob = std::make_unique<u8[]>(size.Y);
	std::fill_n(schem->yslice_prob.get(), size.Y, SCHEMATIC_PROB_ALWAYS);
	lua_getfield(L, index, "yslice_prob");
	if (lua_istable(L, -1)) {
		forEachArrayEntry(L, lua_gettop(L), [&] {
			if (!lua_istable(L, -1))
				return;
			lua_getfield(L, -1, "ypos");
			const bool has_ypos = lua_type(L, -1) == LUA_TNUMBER;
			const lua_Number ypos = has_ypos ? lua_tonumber(L, -1) : -1;
			lua_pop(L, 1);
			u8 prob;
			if (has_ypos && ypos >= 0 && ypos < size.Y && get_u8_number(L, -1, "prob", prob))
				schem->yslice_prob[(u16)ypos] = prob >> 1;
		});
	}
	lua_pop(L, 1);

	schem->m_list_sizes.push_back(schem->m_node_names.size());
	if (replacements) {
		for (std::string &name : schem->m_node_names) {
			auto it = replacements->find(name);
			if (it != replacements->end())
				name = it->second;
		}
	}
	if (ndef)
		ndef->pendNodeResolve(schem.get());
	return schem.release();
}

Schematic *ModApiMapgen::load_schematic(lua_State *L, int index, const NodeDefManager *ndef,
		StringMap *replacements)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;

	if (lua_istable(L, index))
		return read_schematic_def(L, index, ndef, replacements);
	if (lua_type(L, index) != LUA_TSTRING || lua_isnumber(L, index))
		return nullptr;

	const std::string path = schematic_path(L, lua_tostring(L, index));
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, path.c_str(), false, nullptr))
		throw LuaError("Mod security: Blocked attempted read from " + path);

	auto schem = std::make_unique<Schematic>();
	try {
		if (!schem->loadSchematicFromFile(path, ndef, replacements))
			return nullptr;
	} catch (const SerializationError &e) {
		errorstream << e.what() << std::endl;
		return nullptr;
	}
	return schem.release();
}

Schematic *ModApiMapgen::get_or_load_schematic(lua_State *L, int index,
		SchematicManager *schemmgr, StringMap *replacements)
{
	if (index < 0)
		index = lua_gettop(L) + 1 + index;
	if (ObjDef *obj = get_objdef(L, index, schemmgr))
		return static_cast<Schematic *>(obj);
	// A file loaded before is registered under its full path.
	if (lua_type(L, index) == LUA_TSTRING && !lua_isnumber(L, index)) {
		const std::string path = schematic_path(L, lua_tostring(L, index));
		if (ObjDef *obj = schemmgr->getByName(path))
			return static_cast<Schematic *>(obj);
	}

	std::unique_ptr<Schematic> schem(
			load_schematic(L, index, schemmgr->getNodeDef(), replacements));
	if (!schem || schemmgr->add(schem.get()) == OBJDEF_INVALID_HANDLE)
		return nullptr;
	return schem.release();
}

void ModApiMapgen::read_schematic_replacements(lua_State *L, int index,
		StringMap *replacements)
{
	if (index < 0)
		index = lua_gettop(L);

	lua_pushnil(L);
	while (lua_next(L, index)) {
		std::string from, to;
		if (lua_istable(L, -1)) {
			lua_rawgeti(L, -1, 1);
			if (!get_name_text(L, -1, from))
				throw LuaError("schematics: replace_from field is not a string");
			lua_rawgeti(L, -2, 2);
			if (!get_name_text(L, -1, to))
				throw LuaError("schematics: replace_to field is not a string");
			lua_pop(L, 2);
		} else {
			if (!get_name_text(L, -2, from))
				throw LuaError("schematics: replace_from field is not a string");
			if (!get_name_text(L, -1, to))
				throw LuaError("schematics: replace_to field is not a string");
		}
		replacements->emplace(from, to);
		lua_pop(L, 1);
	}
}

int ModApiMapgen::l_register_schematic(lua_State *L)
{
	EmergeManager *emerge = getEmergeManager(L);
	// The threads work on clones made when the generators were: a later
	// registration would reach none of them.
	if (emerge->getBiomeGen())
		throw LuaError("register_schematic: schematics can only be registered while "
				"the mods load");
	SchematicManager *schemmgr = emerge->getWritableSchematicManager();

	StringMap replacements;
	if (lua_istable(L, 2))
		read_schematic_replacements(L, 2, &replacements);

	std::unique_ptr<Schematic> schem(
			load_schematic(L, 1, schemmgr->getNodeDef(), &replacements));
	if (!schem)
		return 0;
	const u32 handle = schemmgr->add(schem.get());
	if (handle == OBJDEF_INVALID_HANDLE)
		return 0;
	schem.release();
	lua_pushinteger(L, handle);
	return 1;
}

int ModApiMapgen::l_create_schematic(lua_State *L)
{
	ServerEnvironment *env = ModApiEnv::getServerEnvOrRefuse(L);
	if (!env)
		return 0;

	const char *filename = luaL_checkstring(L, 4);
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, filename, true, nullptr))
		throw LuaError(std::string("Mod security: Blocked attempted write to ") + filename);

	const v3s16 a = check_v3s16(L, 1);
	const v3s16 b = check_v3s16(L, 2);
	const v3s16 p1(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z));
	const v3s16 p2(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z));

	std::vector<std::pair<v3s16, u8>> prob_list;
	if (lua_istable(L, 3)) {
		forEachArrayEntry(L, 3, [&] {
			if (!lua_istable(L, -1))
				return;
			lua_getfield(L, -1, "pos");
			const v3s16 pos = check_v3s16(L, -1);
			lua_pop(L, 1);
			u8 prob = SCHEMATIC_PROB_ALWAYS;
			get_u8_number(L, -1, "prob", prob);
			prob_list.emplace_back(pos, prob);
		});
	}

	std::vector<std::pair<s16, u8>> slice_list;
	if (lua_istable(L, 5)) {
		forEachArrayEntry(L, 5, [&] {
			if (!lua_istable(L, -1))
				return;
			s16 ypos = 0;
			getintfield(L, -1, "ypos", ypos);
			u8 prob = SCHEMATIC_PROB_ALWAYS;
			get_u8_number(L, -1, "prob", prob);
			slice_list.emplace_back(ypos, prob);
		});
	}

	Schematic schem;
	if (!schem.getSchematicFromMap(&env->getServerMap(), p1, p2)) {
		errorstream << "create_schematic: failed to get schematic from map" << std::endl;
		return 0;
	}
	schem.applyProbabilities(p1, &prob_list, &slice_list);

	if (!schem.saveSchematicToFile(filename, game_nodedef(L))) {
		errorstream << "create_schematic: could not write schematic file '" << filename
				<< "'" << std::endl;
		return 0;
	}
	actionstream << "create_schematic: saved schematic file '" << filename << "'."
			<< std::endl;
	lua_pushboolean(L, true);
	return 1;
}

int ModApiMapgen::l_place_schematic(lua_State *L)
{
	ServerEnvironment *env = ModApiEnv::getServerEnvOrRefuse(L);
	if (!env)
		return 0;

	const v3s16 pos = check_v3s16(L, 1);
	int rotation = ROTATE_0;
	if (!lua_isnoneornil(L, 3)) {
		size_t len;
		const char *text = luaL_checklstring(L, 3, &len);
		if (len == 0 || !string_to_enum(es_Rotation, rotation, std::string_view(text, len)))
			rotation = ROTATE_0;
	}
	const bool force_placement = lua_isboolean(L, 5) ? (bool)lua_toboolean(L, 5) : true;

	StringMap replacements;
	if (lua_istable(L, 4))
		read_schematic_replacements(L, 4, &replacements);

	// A table names no schematic that a later call could find again:
	// registering each would fill the registry one placement at a time.
	std::unique_ptr<Schematic> from_table;
	Schematic *schem;
	if (lua_istable(L, 2)) {
		from_table.reset(load_schematic(L, 2, game_nodedef(L), &replacements));
		schem = from_table.get();
	} else {
		schem = get_or_load_schematic(L, 2, getSchematicManager(L), &replacements);
	}
	if (!schem) {
		errorstream << "place_schematic: failed to get schematic" << std::endl;
		return 0;
	}

	u32 flags = 0;
	read_flags(L, 6, flagdesc_deco, &flags, nullptr);

	schem->placeOnMap(&env->getServerMap(), pos, flags, (Rotation)rotation, force_placement);
	lua_pushboolean(L, true);
	return 1;
}

int ModApiMapgen::l_serialize_schematic(lua_State *L)
{
	const SchematicManager *schemmgr = getSchematicManager(L);

	bool use_comments = false;
	u32 indent_spaces = 0;
	if (options_table(L, 3)) {
		use_comments = getboolfield_default(L, 3, "lua_use_comments", false);
		getintfield(L, 3, "lua_num_indent_spaces", indent_spaces);
	}

	SchematicForCall found = find_or_load(L, 1, schemmgr);
	if (!found.schem) {
		errorstream << "serialize_schematic: failed to get schematic" << std::endl;
		return 0;
	}

	int format = SCHEM_FMT_ZMS;
	if (!lua_isnone(L, 2)) {
		size_t len;
		const char *text = luaL_checklstring(L, 2, &len);
		if (len == 0 || !string_to_enum(es_SchematicFormatType, format,
				std::string_view(text, len)))
			format = SCHEM_FMT_ZMS;
	}

	std::ostringstream os(std::ios_base::binary);
	switch (format) {
	case SCHEM_FMT_HANDLE:
		return 0;
	case SCHEM_FMT_ZMS:
		if (found.schem->isResolveDone()) {
			// The file form names nodes through a palette of its own.
			if (!found.schem->m_ndef)
				found.schem->m_ndef = game_nodedef(L);
			std::unique_ptr<Schematic> condensed(
					static_cast<Schematic *>(found.schem->clone()));
			condensed->condenseContentIds();
			condensed->serializeToZms(&os);
		} else {
			found.schem->serializeToZms(&os);
		}
		break;
	case SCHEM_FMT_LUA:
		if (!found.schem->serializeToLua(&os, use_comments, indent_spaces))
			return 0;
		break;
	}

	const std::string bytes = os.str();
	lua_pushlstring(L, bytes.data(), bytes.size());
	return 1;
}

int ModApiMapgen::l_read_schematic(lua_State *L)
{
	const SchematicManager *schemmgr = getSchematicManager(L);

	std::string write_yslice = "all";
	if (options_table(L, 2))
		write_yslice = getstringfield_default(L, 2, "write_yslice_prob", "all");

	SchematicForCall found = find_or_load(L, 1, schemmgr);
	if (!found.schem) {
		errorstream << "read_schematic: failed to get schematic" << std::endl;
		return 0;
	}
	const Schematic &schem = *found.schem;
	const NodeDefManager *ndef = schem.m_ndef ? schem.m_ndef : game_nodedef(L);
	const bool resolved = schem.isResolveDone() && ndef;

	// Built on top of whatever the caller passed: its values stay.
	lua_createtable(L, 0, 3);
	const int result = lua_gettop(L);

	push_v3s16(L, schem.size);
	lua_setfield(L, result, "size");

	if (write_yslice != "none") {
		lua_createtable(L, schem.size.Y, 0);
		for (s16 y = 0; y < schem.size.Y; y++) {
			const u8 prob = schem.yslice_prob[y] & 0x7F;
			if (write_yslice == "low" && prob == SCHEMATIC_PROB_ALWAYS)
				continue;
			lua_createtable(L, 0, 2);
			lua_pushinteger(L, y);
			lua_setfield(L, -2, "ypos");
			lua_pushinteger(L, prob * 2);
			lua_setfield(L, -2, "prob");
			lua_rawseti(L, -2, y + 1);
		}
		lua_setfield(L, result, "yslice_prob");
	}

	const u32 count = schem.nodeCount();
	lua_createtable(L, (int)count, 0);
	const int data_table = lua_gettop(L);
	u32 i = 0;
	for (s16 z = 0; z < schem.size.Z; z++)
	for (s16 y = 0; y < schem.size.Y; y++)
	for (s16 x = 0; x < schem.size.X; x++, i++) {
		const MapNode &n = schem.data[node_index(schem.size, x, y, z)];
		const content_t c = n.getContent();
		lua_createtable(L, 0, 4);
		if (resolved) {
			lua_pushstring(L, ndef->get(c).name.c_str());
		} else {
			if (c >= schem.m_node_names.size())
				throw LuaError("read_schematic: a node of the schematic has no name");
			lua_pushstring(L, schem.m_node_names[c].c_str());
		}
		lua_setfield(L, -2, "name");
		lua_pushinteger(L, (n.param1 & 0x7F) * 2);
		lua_setfield(L, -2, "prob");
		lua_pushinteger(L, n.param2);
		lua_setfield(L, -2, "param2");
		if (n.param1 & SCHEMATIC_FORCE_PLACE) {
			lua_pushboolean(L, true);
			lua_setfield(L, -2, "force_place");
		}
		lua_rawseti(L, data_table, (int)i + 1);
	}
	lua_setfield(L, result, "data");
	return 1;
}
