#include "script/convert/field_getters.h"

#include "base/text/string.h"
#include "script/convert/converter_support.h"
#include "script/convert/value_converters.h"

using namespace converter_support;

namespace
{

// A setter's table index once the value has been pushed above it.
int index_below_pushed(int table)
{
	return (table < 0 && table > LUA_REGISTRYINDEX) ? table - 1 : table;
}

} // namespace

bool getstringfield(lua_State *L, int table, const char *fieldname,
		std::string_view &result, std::string &storage)
{
	lua_getfield(L, table, fieldname);
	bool got = false;
	if (check_field_or_nil(L, -1, LUA_TSTRING, fieldname)) {
		if (lua_type(L, -1) == LUA_TSTRING) {
			size_t len = 0;
			// The table holds this very string, so the text outlives the pop.
			const char *s = lua_tolstring(L, -1, &len);
			result = std::string_view(s, len);
		} else {
			// A number's text would be a new string that nothing holds
			// once popped: it goes into the caller's storage.
			storage = copy_text(L, -1);
			result = storage;
		}
		got = true;
	}
	lua_pop(L, 1);
	return got;
}

bool getfloatfield(lua_State *L, int table, const char *fieldname, float &result)
{
	lua_getfield(L, table, fieldname);
	bool got = false;
	if (check_field_or_nil(L, -1, LUA_TNUMBER, fieldname)) {
		result = to_f32(lua_tonumber(L, -1));
		got = true;
	}
	lua_pop(L, 1);
	return got;
}

bool getboolfield(lua_State *L, int table, const char *fieldname, bool &result)
{
	lua_getfield(L, table, fieldname);
	bool got = false;
	if (check_field_or_nil(L, -1, LUA_TBOOLEAN, fieldname)) {
		result = lua_toboolean(L, -1) != 0;
		got = true;
	}
	lua_pop(L, 1);
	return got;
}

bool getintfield_s64(lua_State *L, int table, const char *fieldname, s64 &result)
{
	lua_getfield(L, table, fieldname);
	bool got = false;
	if (check_field_or_nil(L, -1, LUA_TNUMBER, fieldname)) {
		result = to_s64(lua_tonumber(L, -1));
		got = true;
	}
	lua_pop(L, 1);
	return got;
}

size_t getstringlistfield(lua_State *L, int table, const char *fieldname,
		std::vector<std::string> *result)
{
	lua_getfield(L, table, fieldname);
	const size_t appended = read_stringlist(L, -1, result);
	lua_pop(L, 1);
	return appended;
}

std::string getstringfield_default(lua_State *L, int table, const char *fieldname,
		const std::string &default_value)
{
	std::string result = default_value;
	getstringfield(L, table, fieldname, result);
	return result;
}

int getintfield_default(lua_State *L, int table, const char *fieldname, int default_value)
{
	int result = default_value;
	getintfield(L, table, fieldname, result);
	return result;
}

float getfloatfield_default(lua_State *L, int table, const char *fieldname,
		float default_value)
{
	float result = default_value;
	getfloatfield(L, table, fieldname, result);
	return result;
}

bool getboolfield_default(lua_State *L, int table, const char *fieldname,
		bool default_value)
{
	bool result = default_value;
	getboolfield(L, table, fieldname, result);
	return result;
}

v3s16 getv3s16field_default(lua_State *L, int table, const char *fieldname,
		v3s16 default_value)
{
	v3s16 result = default_value;
	lua_getfield(L, table, fieldname);
	if (lua_istable(L, -1)) {
		getintfield(L, -1, "x", result.X);
		getintfield(L, -1, "y", result.Y);
		getintfield(L, -1, "z", result.Z);
	}
	lua_pop(L, 1);
	return result;
}

void setstringfield(lua_State *L, int table, const char *fieldname, const std::string &value)
{
	lua_pushlstring(L, value.data(), value.size());
	lua_setfield(L, index_below_pushed(table), fieldname);
}

void setintfield(lua_State *L, int table, const char *fieldname, int value)
{
	lua_pushinteger(L, value);
	lua_setfield(L, index_below_pushed(table), fieldname);
}

void setfloatfield(lua_State *L, int table, const char *fieldname, float value)
{
	lua_pushnumber(L, value);
	lua_setfield(L, index_below_pushed(table), fieldname);
}

void setboolfield(lua_State *L, int table, const char *fieldname, bool value)
{
	lua_pushboolean(L, value);
	lua_setfield(L, index_below_pushed(table), fieldname);
}

int getenumfield(lua_State *L, int table, const char *fieldname, const EnumString *spec,
		int default_value)
{
	std::string name;
	if (!getstringfield(L, table, fieldname, name))
		return default_value;
	for (const EnumString *e = spec; e->str; e++) {
		if (name == e->str)
			return e->num;
	}
	return default_value;
}

bool read_flags(lua_State *L, int index, const FlagDesc *flagdesc, u32 *flags, u32 *flagmask)
{
	index = absolute_index(L, index);
	const int t = lua_type(L, index);
	if (t == LUA_TSTRING || t == LUA_TNUMBER) {
		*flags = readFlagString(copy_text(L, index), flagdesc, flagmask);
		return true;
	}
	if (t != LUA_TTABLE)
		return false;

	u32 set = 0, mask = 0;
	for (const FlagDesc *d = flagdesc; d->name; d++) {
		lua_getfield(L, index, d->name);
		if (lua_type(L, -1) == LUA_TBOOLEAN) {
			mask |= d->flag;
			if (lua_toboolean(L, -1))
				set |= d->flag;
		}
		lua_pop(L, 1);

		// "no" and the name, cut to 63 characters in all.
		const std::string no_key = ("no" + std::string(d->name)).substr(0, 63);
		lua_getfield(L, index, no_key.c_str());
		if (lua_type(L, -1) == LUA_TBOOLEAN)
			mask |= d->flag;
		lua_pop(L, 1);
	}
	if (flagmask)
		*flagmask = mask;
	*flags = set;
	return true;
}

bool getflagsfield(lua_State *L, int table, const char *fieldname, const FlagDesc *flagdesc,
		u32 *flags, u32 *flagmask)
{
	lua_getfield(L, table, fieldname);
	const bool got = read_flags(L, -1, flagdesc, flags, flagmask);
	lua_pop(L, 1);
	return got;
}

void push_flags_string(lua_State *L, const FlagDesc *flagdesc, u32 flags, u32 flagmask)
{
	const std::string text = writeFlagString(flags, flagdesc, flagmask);
	lua_pushlstring(L, text.data(), text.size());
}
