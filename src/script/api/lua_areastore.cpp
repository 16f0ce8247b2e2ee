#include "script/api/lua_areastore.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/math/areastore.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"

namespace
{

// Truncated toward zero into the unsigned 32-bit range; NaN is 0 and
// values beyond the range keep their low 32 bits, as an integer would.
u32 to_area_id(lua_Number n)
{
	if (std::isnan(n))
		return 0;
	n = std::trunc(n);
	if (n >= 0x1p63)
		n = 0x1p63 - 1024;
	else if (n < -0x1p63)
		n = -0x1p63;
	return (u32)(u64)(s64)n;
}

u32 check_area_id(lua_State *L, int index)
{
	return to_area_id(luaL_checknumber(L, index));
}

void sort_corners(v3s16 &a, v3s16 &b)
{
	if (a.X > b.X)
		std::swap(a.X, b.X);
	if (a.Y > b.Y)
		std::swap(a.Y, b.Y);
	if (a.Z > b.Z)
		std::swap(a.Z, b.Z);
}

void push_area(lua_State *L, const Area &a, bool include_corners, bool include_data)
{
	if (!include_corners && !include_data) {
		lua_pushboolean(L, true);
		return;
	}
	lua_newtable(L);
	if (include_corners) {
		push_v3s16(L, a.minedge);
		lua_setfield(L, -2, "min");
		push_v3s16(L, a.maxedge);
		lua_setfield(L, -2, "max");
	}
	if (include_data) {
		lua_pushlstring(L, a.data.data(), a.data.size());
		lua_setfield(L, -2, "data");
	}
}

void push_areas(lua_State *L, const std::vector<Area *> &areas, bool include_corners,
		bool include_data)
{
	lua_createtable(L, 0, (int)areas.size());
	for (const Area *a : areas) {
		// As a number: ids above 2^31 would turn negative as int keys.
		lua_pushnumber(L, a->id);
		push_area(L, *a, include_corners, include_data);
		lua_rawset(L, -3);
	}
}

// The optional booleans from `first` on: each one counts only while every
// one before it was given as a boolean.
void read_flags(lua_State *L, int first, bool *const flags[], int count)
{
	for (int i = 0; i < count; ++i) {
		if (!lua_isboolean(L, first + i))
			return;
		*flags[i] = lua_toboolean(L, first + i);
	}
}

// true, or false and the reason; the store keeps what deserialize added.
int deserialize_into(lua_State *L, AreaStore &store, std::istream &is)
{
	try {
		store.deserialize(is);
	} catch (const SerializationError &e) {
		lua_pushboolean(L, false);
		lua_pushstring(L, e.what());
		return 2;
	}
	lua_pushboolean(L, true);
	return 1;
}

} // namespace

LuaAreaStore::LuaAreaStore() : m_store(AreaStore::getOptimalImplementation()) {}

LuaAreaStore::~LuaAreaStore() = default;

LuaAreaStore *LuaAreaStore::checkObject(lua_State *L, int narg)
{
	auto **block = static_cast<LuaAreaStore **>(luaL_checkudata(L, narg, className));
	if (!*block)
		luaL_error(L, "Object of type %s has been deleted already", className);
	return *block;
}

int LuaAreaStore::gc_object(lua_State *L)
{
	auto **block = static_cast<LuaAreaStore **>(luaL_checkudata(L, 1, className));
	LuaAreaStore *object = *block;
	*block = nullptr;
	delete object;
	return 0;
}

int LuaAreaStore::create_object(lua_State *L)
{
	// The type is read but every name gives the one implementation.
	if (lua_isstring(L, 1))
		lua_tostring(L, 1);
	auto **block = static_cast<LuaAreaStore **>(lua_newuserdata(L, sizeof(LuaAreaStore *)));
	*block = nullptr;
	luaL_getmetatable(L, className);
	lua_setmetatable(L, -2);
	*block = new LuaAreaStore();
	return 1;
}

int LuaAreaStore::l_get_area(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	const u32 id = check_area_id(L, 2);
	bool include_corners = true, include_data = false;
	bool *const flags[] = {&include_corners, &include_data};
	read_flags(L, 3, flags, 2);

	const Area *a = o->m_store->getArea(id);
	if (!a)
		return 0;
	push_area(L, *a, include_corners, include_data);
	return 1;
}

int LuaAreaStore::l_get_areas_for_pos(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	const v3s16 pos = check_v3s16(L, 2);
	bool include_corners = true, include_data = false;
	bool *const flags[] = {&include_corners, &include_data};
	read_flags(L, 3, flags, 2);

	std::vector<Area *> found;
	o->m_store->getAreasForPos(&found, pos);
	push_areas(L, found, include_corners, include_data);
	return 1;
}

int LuaAreaStore::l_get_areas_in_area(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	v3s16 minp = check_v3s16(L, 2);
	v3s16 maxp = check_v3s16(L, 3);
	sort_corners(minp, maxp);
	bool accept_overlap = false, include_corners = true, include_data = false;
	bool *const flags[] = {&accept_overlap, &include_corners, &include_data};
	read_flags(L, 4, flags, 3);

	std::vector<Area *> found;
	if (accept_overlap)
		o->m_store->getOverlappingAreas(&found, minp, maxp);
	else
		o->m_store->getContainingAreas(&found, minp, maxp);
	push_areas(L, found, include_corners, include_data);
	return 1;
}

int LuaAreaStore::l_insert_area(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	v3s16 minp = check_v3s16(L, 2);
	v3s16 maxp = check_v3s16(L, 3);
	sort_corners(minp, maxp);
	Area a(minp, maxp);
	size_t len;
	const char *data = luaL_checklstring(L, 4, &len);
	a.data.assign(data, len);
	if (lua_isnumber(L, 5))
		a.id = to_area_id(lua_tonumber(L, 5));

	if (!o->m_store->insertArea(&a))
		return 0;
	lua_pushnumber(L, a.id);
	return 1;
}

int LuaAreaStore::l_reserve(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	const lua_Number n = luaL_checknumber(L, 2);
	// Only a hint: nothing beyond what the store can ever hold is taken.
	const size_t count = std::isnan(n) || n <= 0 ? 0
			: n >= (lua_Number)AreaStore::MAX_AREAS ? AreaStore::MAX_AREAS
			: (size_t)n;
	o->m_store->reserve(count);
	return 0;
}

int LuaAreaStore::l_remove_area(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	lua_pushboolean(L, o->m_store->removeArea(check_area_id(L, 2)));
	return 1;
}

int LuaAreaStore::l_set_cache_params(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	luaL_checktype(L, 2, LUA_TTABLE);
	const bool enabled = getboolfield_default(L, 2, "enabled", true);
	u8 block_radius = 64;
	getintfield(L, 2, "block_radius", block_radius);
	// The entry limit has a field of its own: the radius is no count.
	s64 limit = 1000;
	getintfield_s64(L, 2, "limit", limit);
	o->m_store->setCacheParams(enabled, block_radius, limit < 0 ? 0 : (size_t)limit);
	return 0;
}

int LuaAreaStore::l_to_string(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	std::ostringstream os(std::ios_base::binary);
	o->m_store->serialize(os);
	const std::string s = os.str();
	lua_pushlstring(L, s.data(), s.size());
	return 1;
}

int LuaAreaStore::l_to_file(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	const char *filename = luaL_checkstring(L, 2);
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, filename, true, nullptr))
		throw LuaError(std::string("Mod security: Blocked attempted write to ") + filename);

	std::ostringstream os(std::ios_base::binary);
	o->m_store->serialize(os);
	lua_pushboolean(L, fs::safeWriteToFile(filename, os.str()));
	return 1;
}

int LuaAreaStore::l_from_string(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	size_t len;
	const char *data = luaL_checklstring(L, 2, &len);
	std::istringstream is(std::string(data, len), std::ios_base::binary);
	return deserialize_into(L, *o->m_store, is);
}

int LuaAreaStore::l_from_file(lua_State *L)
{
	LuaAreaStore *o = checkObject(L, 1);
	const char *filename = luaL_checkstring(L, 2);
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, filename, false, nullptr))
		throw LuaError(std::string("Mod security: Blocked attempted read from ") + filename);

	std::filebuf buf;
	errno = 0;
	if (!fs::OpenStream(buf, filename, std::ios_base::in | std::ios_base::binary, true, false)) {
		// An unreadable file is a failure, never an empty success.
		const std::string reason = errno ? std::strerror(errno) : "not a readable file";
		lua_pushboolean(L, false);
		lua_pushstring(L, (std::string("Failed to open \"") + filename + "\": " + reason).c_str());
		return 2;
	}
	std::istream is(&buf);
	return deserialize_into(L, *o->m_store, is);
}

void LuaAreaStore::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get_area", l_get_area},
		{"get_areas_for_pos", l_get_areas_for_pos},
		{"get_areas_in_area", l_get_areas_in_area},
		{"insert_area", l_insert_area},
		{"reserve", l_reserve},
		{"remove_area", l_remove_area},
		{"set_cache_params", l_set_cache_params},
		{"to_string", l_to_string},
		{"to_file", l_to_file},
		{"from_string", l_from_string},
		{"from_file", l_from_file},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaAreaStore>(L, methods, metamethods);

	lua_register(L, className, create_object);
}
